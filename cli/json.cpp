#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelvana {

std::string JsonNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2, min = 0x80, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, min = 0x800, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, min = 0x10000, cp = c & 0x07;
  else
    return 0;
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t len = Utf8Length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out += '"';
  return out;
}

namespace {

void AppendSeries(std::string& out, const ChartSeries& series) {
  out += "{\"active\":";
  out += series.active ? "true" : "false";
  out += ",\"points\":[";
  bool first = true;
  for (const ChartPoint& p : series.points) {
    if (!first) out += ',';
    first = false;
    out += '[';
    out += JsonNumber(p.x);
    out += ',';
    out += JsonNumber(p.y);
    out += ']';
  }
  out += "]}";
}

void AppendMarker(std::string& out, const char* name, const MarkerLine& line) {
  out += '"';
  out += name;
  out += "\":{\"active\":";
  out += line.active ? "true" : "false";
  out += ",\"position\":";
  out += JsonNumber(line.position);
  out += '}';
}

}  // namespace

std::string WindowToJson(const AnalysisWindow& window, int logFormat, const std::string* error) {
  std::string out = "{\"caption\":" + JsonString(window.caption);
  out += ",\"logFormat\":" + std::to_string(logFormat);
  out += ",\"protocol\":[";
  for (std::size_t i = 0; i < window.mmoProtocol.size(); ++i) {
    if (i) out += ',';
    out += JsonString(window.mmoProtocol[i]);
  }
  out += "],\"voltSeries\":";
  AppendSeries(out, window.Chart1.VoltSerie);
  out += ",\"capacitySeries\":";
  AppendSeries(out, window.Chart1.CapacitySerie);
  out += ",\"markers\":{";
  AppendMarker(out, "lineUmin", window.Chart1.lineUmin);
  out += ',';
  AppendMarker(out, "lineVW1", window.Chart1.lineVW1);
  out += ',';
  AppendMarker(out, "lineVW2", window.Chart1.lineVW2);
  out += "},\"lamp\":{\"color\":";
  if (window.Panel2.color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"#%06X\"", *window.Panel2.color & 0xFFFFFFu);
    out += buf;
  } else {
    out += "null";
  }
  out += ",\"caption\":" + JsonString(window.Panel2.caption) + "}";
  out += ",\"rgBattEnabled\":";
  out += window.rgBattEnabled ? "true" : "false";
  out += ",\"cbCapEnabled\":";
  out += window.cbCapEnabled ? "true" : "false";
  out += ",\"error\":";
  out += error ? JsonString(*error) : "null";
  out += '}';
  return out;
}

}  // namespace zelvana

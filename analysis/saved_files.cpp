#include "analysis/saved_files.h"

#include <cstdint>

namespace zelvana {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte starts none (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t ValidSequence(std::string_view text, char32_t& codePoint) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t value, minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

}  // namespace

std::string SaveBaseName(std::string_view logFile) {
  const std::size_t slash = logFile.find_last_of('/');
  const std::size_t point = logFile.find_last_of('.');
  const bool hasExtension =
      point != std::string_view::npos && (slash == std::string_view::npos || point > slash);
  return std::string(hasExtension ? logFile.substr(0, point) : logFile);
}

std::string SavedProtocolText(const AnalysisResult& result) {
  // Each line is read as UTF-8 on its own, as the window takes it over.
  std::string decoded;
  for (std::size_t i = 0; i < result.protocol.size(); ++i) {
    if (i > 0) decoded += '\n';
    std::string_view rest = result.protocol[i];
    bool lineStart = true;
    while (!rest.empty()) {
      char32_t c = 0;
      const std::size_t length = ValidSequence(rest, c);
      if (length == 0) {
        decoded += kReplacement;
        rest.remove_prefix(1);
      } else {
        if (!(lineStart && c == 0xFEFF)) decoded += rest.substr(0, length);
        rest.remove_prefix(length);
      }
      lineStart = false;
    }
  }
  // The text field's line breaks and blanks.
  std::string text;
  text.reserve(decoded.size() + 1);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    char32_t c = 0;
    const std::size_t length = ValidSequence(rest, c);
    const std::string_view sequence = rest.substr(0, length);
    rest.remove_prefix(length);
    if (c == '\r') {
      if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
      text += '\n';
    } else if (c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
      text += '\n';
    } else if (c == 0xA0) {
      text += ' ';
    } else {
      text += sequence;
    }
  }
  if (!text.empty()) text += '\n';
  return text;
}

}  // namespace zelvana

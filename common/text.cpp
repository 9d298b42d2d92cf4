#include "common/text.h"

#include "common/log_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zelvana {

bool LineReader::Next(std::string_view& line) {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  const char* base = text_.data();
  const char* start = base + pos_;
  const std::size_t rest = size - pos_;
  if (!lfKnown_ || nextLf_ < pos_) {
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', rest));
    nextLf_ = lf ? static_cast<std::size_t>(lf - base) : size;
    lfKnown_ = true;
  }
  const bool hasLf = nextLf_ < size;
  const std::size_t lineLen = nextLf_ - pos_;
  // A CR before the LF ends the line earlier (CR LF, or a CR-only break).
  const auto* cr = static_cast<const char*>(std::memchr(start, '\r', lineLen));
  if (cr) {
    const auto len = static_cast<std::size_t>(cr - start);
    line = std::string_view(start, len);
    pos_ += len + 1;
    if (pos_ < size && base[pos_] == '\n') ++pos_;
    ReleaseBehind();
    return true;
  }
  line = std::string_view(start, lineLen);
  pos_ += lineLen + (hasLf ? 1 : 0);
  ReleaseBehind();
  return true;
}

bool LineReader::NextFields(std::string_view& line, char separator,
                            std::vector<std::string_view>& fields, std::size_t maxFields) {
  fields.clear();
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  lfKnown_ = false;  // the cached LF position is not kept up to date here
  const char* const base = text_.data();
  const char* const start = base + pos_;
  const char* const end = base + size;
  const char* p = start;
  const char* fieldStart = start;
  const char* lineEnd = end;
  bool splitting = maxFields > 0;
#if defined(__GNUC__)
  // The hardware prefetcher stops at page ends; ask for the bytes a few lines ahead.
  if (end - start > 2048) __builtin_prefetch(start + 2048);
#endif
  // A separator before the line's end closes a field, while fields are still wanted.
  const auto separatorAt = [&](const char* at) {
    fields.emplace_back(fieldStart, static_cast<std::size_t>(at - fieldStart));
    fieldStart = at + 1;
    if (fields.size() >= maxFields) splitting = false;
  };
#if defined(__SSE2__)
  const __m128i sep = _mm_set1_epi8(separator);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - p >= 16 && lineEnd == end; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto breaks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
    // Only separators before the first break belong to this line.
    const unsigned before = breaks != 0 ? (breaks & (0u - breaks)) - 1 : 0xFFFFu;
    if (splitting) {
      auto seps = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, sep))) & before;
      while (seps != 0 && splitting) {
        separatorAt(p + __builtin_ctz(seps));
        seps &= seps - 1;
      }
    }
    if (breaks != 0) lineEnd = p + __builtin_ctz(breaks);
  }
#endif
  for (; p < end && lineEnd == end; ++p) {
    if (*p == '\n' || *p == '\r')
      lineEnd = p;
    else if (splitting && *p == separator)
      separatorAt(p);
  }
  if (maxFields > 0 && fields.size() < maxFields)
    fields.emplace_back(fieldStart, static_cast<std::size_t>(lineEnd - fieldStart));
  line = std::string_view(start, static_cast<std::size_t>(lineEnd - start));
  pos_ = static_cast<std::size_t>(lineEnd - base);
  if (pos_ < size) {
    // CR LF, a lone LF or a lone CR.
    const bool crlf = base[pos_] == '\r' && pos_ + 1 < size && base[pos_ + 1] == '\n';
    pos_ += crlf ? 2 : 1;
  }
  ReleaseBehind();
  return true;
}

void LineReader::ReleaseReadPagesOf(std::size_t from, std::size_t to) const {
  // The line just read stays: only what lies before its start is let go of.
  const std::size_t keep = std::min<std::size_t>(to, 65536);
  ReleaseReadPages(text_.data() + from, text_.data() + (to - keep));
}

std::size_t LineReader::Skip(std::size_t n) {
  std::string_view ignored;
  std::size_t done = 0;
  while (done < n && Next(ignored)) ++done;
  return done;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineReader reader(text);
  std::string_view line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

void SplitFields(std::string_view line, char separator, std::vector<std::string_view>& out,
                 std::size_t maxFields) {
  out.clear();
  if (maxFields == 0) return;
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* start = p;
#if defined(__SSE2__)
  // Sixteen bytes are compared at a time.
  const __m128i wanted = _mm_set1_epi8(separator);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      out.emplace_back(start, static_cast<std::size_t>(at - start));
      if (out.size() >= maxFields) return;
      start = at + 1;
      mask &= mask - 1;
    }
  }
#endif
  for (; p != end; ++p) {
    if (*p != separator) continue;
    out.emplace_back(start, static_cast<std::size_t>(p - start));
    if (out.size() >= maxFields) return;
    start = p + 1;
  }
  out.emplace_back(start, static_cast<std::size_t>(end - start));
}

std::string_view FieldAt(std::string_view line, char separator, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t pos = line.find(separator, start);
    if (pos == std::string_view::npos) return {};
    start = pos + 1;
  }
  const std::size_t end = line.find(separator, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string_view FieldOr(const std::vector<std::string_view>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string_view{};
}

std::string_view Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

std::optional<double> detail::ParseRealGeneral(std::string_view text, char decimalSeparator) {
  text = Trim(text);
  // Check the grammar and copy with '.' as the decimal point for from_chars.
  char small[64];
  std::string large;
  char* buf = small;
  if (text.size() >= sizeof small) {
    large.resize(text.size() + 1);
    buf = large.data();
  }
  std::size_t n = 0, i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') buf[n++] = '-';
    ++i;
  }
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') buf[n++] = text[i++], digits = true;
  if (i < text.size() && text[i] == decimalSeparator) {
    buf[n++] = '.';
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') buf[n++] = text[i++], digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    buf[n++] = 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) buf[n++] = text[i++];
    bool expDigits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      buf[n++] = text[i++], expDigits = true;
    if (!expDigits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0.0;
  const auto result = std::from_chars(buf, buf + n, value);
  if (result.ptr != buf + n) return std::nullopt;
  // Out of range: from_chars leaves the value; read it as the infinity or zero it names.
  if (result.ec == std::errc::result_out_of_range) {
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', n));
    const bool bigExponent = e && e[1] != '-';
    const double magnitude = bigExponent ? HUGE_VAL : 0.0;
    value = buf[0] == '-' ? -magnitude : magnitude;
  }
  return value;
}

std::string FormatOneDecimal(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Round on the value's 15 significant decimal digits, halves away from zero, so that a
  // double just below a written half (10.95 is 10.9499999...) rounds as the written number.
  // to_chars, not printf: the C library's locale may have a decimal point of another length.
  char sci[32] = {};
  std::to_chars(sci, sci + sizeof sci - 1, std::fabs(value), std::chars_format::scientific, 14);
  std::string digits;
  digits.reserve(16);
  digits += sci[0];
  digits.append(sci + 2, 14);
  const int exponent = std::atoi(sci + 17);
  const int keep = exponent + 2;  // digits before the point plus one decimal
  std::string kept;               // the kept digits, rounded
  if (keep <= 0) {
    kept.assign(1, (keep == 0 && digits[0] >= '5') ? '1' : '0');
  } else if (keep >= 15) {
    kept = digits;
    kept.append(static_cast<std::size_t>(keep - 15), '0');
  } else {
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (digits[static_cast<std::size_t>(keep)] >= '5') {
      std::size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0)
        kept.insert(kept.begin(), '1');
      else
        ++kept[i - 1];
    }
  }
  if (kept.size() < 2) kept.insert(0, 2 - kept.size(), '0');
  std::string text;
  const bool zero = kept.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) text += '-';
  text.append(kept, 0, kept.size() - 1);
  text += decimalSeparator;
  text += kept.back();
  return text;
}

}  // namespace zelvana

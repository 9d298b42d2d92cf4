// Line and field splitting over the log buffer, and number reading, without copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvana {

// Walks the lines of a text. A line ends at LF, CR LF or CR; a line break at the very end of
// the text starts no further line. Lines are views into the text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, or false at the end of the text.
  bool Next(std::string_view& line);
  // The next line as Next gives it, split as SplitFields(line, separator, fields, maxFields)
  // splits it. One pass finds the line's end and its separators together, sixteen bytes at a
  // time where the processor allows.
  bool NextFields(std::string_view& line, char separator, std::vector<std::string_view>& fields,
                  std::size_t maxFields = SIZE_MAX);
  // Skips n lines; returns how many were skipped.
  std::size_t Skip(std::size_t n);
  // Offset of the first byte not yet read.
  std::size_t Position() const { return pos_; }

  // Lines of a log file's mapping are let go of in steps of this many bytes once read (see
  // ReleaseReadPages). Views into them stay valid: their pages come back from the file.
  static constexpr std::size_t kReleaseStep = std::size_t{16} << 20;

 private:
  // Lets go of the pages before the current line, after every kReleaseStep bytes.
  void ReleaseBehind() {
    if (pos_ - released_ < kReleaseStep) return;
    ReleaseReadPagesOf(released_, pos_);
    released_ = pos_;
  }
  void ReleaseReadPagesOf(std::size_t from, std::size_t to) const;
  std::size_t released_ = 0;

  std::string_view text_;
  std::size_t pos_ = 0;
  // Offset of the first LF at or after pos_ (the text's size when there is none), kept across
  // lines so that a text with CR-only breaks is not searched to its end for every line.
  // Stale when below pos_.
  std::size_t nextLf_ = 0;
  bool lfKnown_ = false;
};

// All lines of a text (for small texts such as the definition file).
std::vector<std::string_view> SplitLines(std::string_view text);

// Splits a line at every separator: empty fields count, no quoting, a line without the
// separator is one field. `out` is reused so the hot path does not allocate. Splitting stops
// once `maxFields` fields are found, for readers that need none beyond them.
void SplitFields(std::string_view line, char separator, std::vector<std::string_view>& out,
                 std::size_t maxFields = SIZE_MAX);

// Field `index` of a line, or empty text when the line has fewer fields.
std::string_view FieldAt(std::string_view line, char separator, std::size_t index);

// Field `index` of a split line, or empty text when it is missing.
std::string_view FieldOr(const std::vector<std::string_view>& fields, std::size_t index);

// The texts joined, with one allocation (protocol lines: a padded label and its value).
template <typename... Parts>
std::string Concat(const Parts&... parts) {
  const std::string_view views[] = {std::string_view(parts)...};
  std::size_t size = 0;
  for (const std::string_view v : views) size += v.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view v : views) text.append(v);
  return text;
}

// Removes blanks and control characters (codes 0 to 32) at both ends.
std::string_view Trim(std::string_view text);

// A whole number in decimal notation: leading blanks, an optional sign, digits and nothing
// after them; it must fit 32 bits.
// Inline: the text readers call it for several fields of every line.
inline std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A real number with the given decimal separator: blanks and control characters around it are
// ignored, an optional sign, digits with at most one decimal separator, an optional exponent.
// No locale is consulted and nothing is allocated.
namespace detail {

// Plain decimals such as "16.42" (sign, at most 15 digits, one separator, nothing else), the
// bulk of every log, read without the general path and with the same result: their digits form
// an integer below 2^53, and one division by an exact power of ten rounds correctly.
inline bool ReadPlainDecimal(std::string_view text, char decimalSeparator, double& value) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
      decimals += point;
      if (++digits > 15) return false;
    } else if (*p == decimalSeparator && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  value = static_cast<double>(mantissa) / kPow10[decimals];
  if (negative) value = -value;
  return true;
}

// Everything else ParseReal reads.
std::optional<double> ParseRealGeneral(std::string_view text, char decimalSeparator);

}  // namespace detail

// Inline: the plain decimals of the text readers are read without a call.
inline std::optional<double> ParseReal(std::string_view text, char decimalSeparator) {
  if (double plain; detail::ReadPlainDecimal(text, decimalSeparator, plain)) return plain;
  return detail::ParseRealGeneral(text, decimalSeparator);
}

// Text of a real number with one decimal ("0.0" pattern), half away from zero, using the
// given decimal separator. NaN and infinities give "NaN", "INF" or "-INF".
std::string FormatOneDecimal(double value, char decimalSeparator);

}  // namespace zelvana

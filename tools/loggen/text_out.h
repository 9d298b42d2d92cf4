// Numbers written into generated logs without the C library's locale: a program that sets the
// locale from the environment (as a Qt application object does) would otherwise get "16,68" from
// printf under a German locale. std::to_chars writes what printf writes in the "C" locale.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvana::loggen {

// Appends text and numbers to a string.
class TextOut {
 public:
  explicit TextOut(std::string& out) : out_(out) {}

  // A whole number, zero-padded to `width` characters with the sign (as printf's "%0*lld").
  TextOut& Int(long long value, int width = 0) {
    char buf[24];
    const char* const end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string_view digits(buf, static_cast<std::size_t>(end - buf));
    if (value < 0) {
      out_ += '-';
      digits.remove_prefix(1);
      --width;
    }
    if (width > 0 && digits.size() < static_cast<std::size_t>(width))
      out_.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out_ += digits;
    return *this;
  }

  // A number with `decimals` (0 to 100) digits after a decimal point, as printf's "%.*f" in the
  // "C" locale.
  TextOut& Fixed(double value, int decimals) {
    char buf[512];  // the largest double has 309 digits before the point
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out_.append(buf, result.ptr);
    return *this;
  }

  // As Fixed, with a decimal comma.
  TextOut& FixedComma(double value, int decimals) {
    const std::size_t from = out_.size();
    Fixed(value, decimals);
    const std::size_t point = out_.find('.', from);
    if (point != std::string::npos) out_[point] = ',';
    return *this;
  }

  TextOut& Put(std::string_view text) {
    out_ += text;
    return *this;
  }
  TextOut& Put(char c) {
    out_ += c;
    return *this;
  }

 private:
  std::string& out_;
};

}  // namespace zelvana::loggen

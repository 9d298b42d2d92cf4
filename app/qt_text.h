// The core's texts (UTF-8 string views) as Qt strings.
#pragma once

#include <QString>
#include <string_view>

namespace zelvana {

inline QString QText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace zelvana

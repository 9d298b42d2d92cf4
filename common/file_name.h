// The parts of a file's name that captions and saved files are made of.
#pragma once

#include <string_view>

namespace zelvana {

// A file's own name: the text after the last folder separator ('/'), or all of it.
inline std::string_view OwnFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace zelvana

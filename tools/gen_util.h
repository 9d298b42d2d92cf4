// Small helpers shared by the generator programs.
#pragma once

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace zelvana::loggen {

// Writes `content` to `path` and names the file with its size on stdout; on failure says so on
// stderr, prefixed with `program`, and returns false.
inline bool WriteGeneratedFile(std::string_view program, const std::filesystem::path& path,
                               const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  out.close();
  if (!out) {
    std::cerr << program << ": cannot write " << path << '\n';
    return false;
  }
  std::cout << path.string() << " (" << std::to_string(content.size()) << " bytes)\n";
  return true;
}

}  // namespace zelvana::loggen

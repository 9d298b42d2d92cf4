// zelvana-cli-manual: writes zelvana-cli's manual page, the template (cli/zelvana-cli.1.in, its
// version filled in by CMake) with the list of options written from the option table, so the
// manual page and --help always name the same options.
// usage: zelvana-cli-manual TEMPLATE OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/options.h"

namespace {

// This line of the template stands for the options.
constexpr std::string_view kOptionsLine =
    ".\\\" The options: written here by zelvana-cli-manual from the option table in options.cpp.";

// Text for troff: a minus is "\-" (a hyphen would break lines and copy badly).
std::string Roff(std::string_view text) {
  std::string roff;
  for (const char c : text) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// ".TP" tag of a row: the names in bold, a value to fill in ("N") in italics, and the choices of a
// value ("csv|json") in bold, as typed.
std::string Tag(const zelvana::cli::OptionRow& row) {
  std::string tag;
  for (const std::string& name : zelvana::cli::OptionNames(row))
    tag += (tag.empty() ? "\\fB" : ", \\fB") + Roff(name) + "\\fR";
  if (row.value.empty()) return tag;
  if (row.value.find('|') == std::string_view::npos)
    return tag + " \\fI" + Roff(row.value) + "\\fR";
  tag += " \\fB";
  for (const char c : row.value) tag += c == '|' ? std::string("\\fR|\\fB") : Roff({&c, 1});
  return tag + "\\fR";
}

std::string OptionsText() {
  std::string text;
  for (const zelvana::cli::OptionSection section : zelvana::cli::kOptionSections) {
    const std::string_view title = zelvana::cli::SectionTitle(section);
    if (!title.empty()) text.append(".SS ").append(title) += '\n';
    for (const zelvana::cli::OptionRow& row : zelvana::cli::OptionTable()) {
      if (row.section != section) continue;
      text.append(".TP\n").append(Tag(row)).append("\n").append(row.manual) += '\n';
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zelvana-cli-manual TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream page;
  bool filled = false;
  for (std::string line; std::getline(in, line);) {
    if (line == kOptionsLine) {
      page << OptionsText();
      filled = true;
    } else {
      page << line << '\n';
    }
  }
  if (!in.eof() || !filled) {
    std::cerr << "zelvana-cli-manual: " << argv[1] << " is not a manual page template\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page.str();
  out.close();
  if (!out) {
    std::cerr << "zelvana-cli-manual: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}

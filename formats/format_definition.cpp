#include "formats/format_definition.h"

#include <sys/stat.h>

#include <vector>

#include "common/log_buffer.h"
#include "common/text.h"

namespace zelvana {
namespace {

constexpr std::size_t kDefinitionLines = 9;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::optional<char> FirstCharacter(std::string_view line) {
  if (line.empty()) return std::nullopt;
  return line.front();
}

}  // namespace

FormatDefinition ParseFormatDefinition(std::string_view text) {
  // Editors on Windows may start a UTF-8 file with a byte-order mark; it is no separator.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  const std::vector<std::string_view> lines = SplitLines(text);
  FormatDefinition def;
  def.lineCount = lines.size();
  if (lines.size() < kDefinitionLines) return def;
  def.fieldSeparator = FirstCharacter(lines[0]);
  def.decimalSeparator = FirstCharacter(lines[1]);
  def.firstLine = ParseInt(lines[2]);
  def.fieldFloor = ParseInt(lines[3]);
  def.timePattern = std::string(Trim(lines[4]));
  def.timeField = ParseInt(lines[5]);
  def.cells = ParseInt(lines[6]);
  def.factor = ParseInt(lines[7]);
  def.voltageField = ParseInt(lines[8]);
  return def;
}

bool FormatDefinition::PassesAcceptanceTest() const {
  if (lineCount < kDefinitionLines || timePattern.size() <= 4) return false;
  if (!firstLine || !fieldFloor || !timeField || !cells || !voltageField || !factor) return false;
  return *factor > 0;
}

bool AcceptsDefinitionFile(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links: a link to a file counts, a folder does not.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ParseFormatDefinition(ReadTextFile(path)).PassesAcceptanceTest();
}

}  // namespace zelvana

#include "analysis/analyse_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/messages.h"
#include "common/text.h"
#include "formats/analysers.h"

namespace zelvana {
namespace {

// The file's own name: the text after the last folder separator.
std::string_view OwnName(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

// Clean-up of every way out of a run once the file has passed the size test.
class RunCleanup {
 public:
  RunCleanup(AnalysisWindow& window, LogBuffer& buffer) : window_(window), buffer_(buffer) {}
  ~RunCleanup() {
    buffer_.Clear();
    window_.decimalSeparator = '.';
    window_.Chart1.ZoomToExtent(true);
  }
  RunCleanup(const RunCleanup&) = delete;
  RunCleanup& operator=(const RunCleanup&) = delete;

 private:
  AnalysisWindow& window_;
  LogBuffer& buffer_;
};

}  // namespace

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AnalysisError("Cannot open \"" + path.string() + "\": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw AnalysisError("Cannot read \"" + path.string() + "\"");
  return std::move(text).str();
}

bool AcceptsDefinitionFile(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links: a link to a file counts, a folder does not.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string text = ReadTextFile(path);
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() <= 8) return false;
  if (Trim(lines[4]).size() <= 4) return false;
  for (const int index : {2, 3, 5, 6, 8, 7})
    if (!ParseInt(lines[static_cast<std::size_t>(index)])) return false;
  return *ParseInt(lines[7]) > 0;
}

int AnalyseFile(AnalysisWindow& window, const std::string& fileName, int* formatOut) {
  ChartModel& chart = window.Chart1;
  chart.ZoomToExtent(true);
  window.rgBattEnabled = true;
  window.cbCapEnabled = true;
  window.caption = Concat(msg::rsappname, msg::tab2, OwnName(fileName));
  window.mmoProtocol.clear();
  window.Write(fileName);
  window.Write("");
  chart.SetSeriesActive(chart.VoltSerie, true);
  chart.SetSeriesActive(chart.CapacitySerie, window.cbCapChecked);
  window.Panel2.Reset();
  LogBuffer buffer;
  window.decimalSeparator = '.';

  if (FileSizeOrMinusOne(fileName) <= kMinLogSize) {
    window.Write(Concat(msg::rsfilesize, msg::tab1, msg::rsnodata));
    return kFormatUnknown;
  }

  chart.ClearSeries(chart.VoltSerie);
  chart.ClearSeries(chart.CapacitySerie);
  chart.SetMarkerActive(chart.lineUmin, false);
  chart.SetMarkerActive(chart.lineVW1, false);
  chart.SetMarkerActive(chart.lineVW2, false);
  int logFormat = kFormatUnknown;

  RunCleanup cleanup(window, buffer);
  if (AcceptsDefinitionFile(window.formatDefsPath)) logFormat = kFormatCustom;
  buffer.LoadFile(fileName);
  if (logFormat == kFormatUnknown) logFormat = DetectFormat(buffer);
  buffer.SetPosition(0);
  if (formatOut) *formatOut = logFormat;

  switch (logFormat) {
    case kFormatLegacy:
    case kFormatHPlus:
    case kFormatH920Old:
      AnalyseLegacy(window, buffer, logFormat);
      break;
    case kFormatBreeze:
      AnalyseBreeze(window, buffer);
      break;
    case kFormatMavlink:
      AnalyseMavlink(window, buffer);
      break;
    case kFormatSemicolon:
      AnalyseSemicolon(window, buffer);
      break;
    case kFormatCustom:
      AnalyseCustom(window, buffer);
      break;
    default:
      window.Write(Concat(msg::errunknown, msg::tab1, msg::rsnoanal));
      break;
  }
  if (logFormat > 0) chart.SetMarkerActive(chart.lineUmin, true);
  return logFormat;
}

}  // namespace zelvana

// Feeds arbitrary bytes to format detection and to every log reader, as a damaged or hostile
// log would: nothing may crash, read outside the buffer or hit undefined behaviour.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analyse_file.h"
#include "common/datetime.h"
#include "common/text.h"
#include "formats/analysers.h"
#include "formats/vehicles.h"

namespace {

char definitionFileName[512];  // plain storage, still valid when the exit handler runs

// A definition file for the custom reader, written once per fuzzing process.
const std::filesystem::path& DefinitionFile() {
  static const std::filesystem::path path = [] {
    auto file = std::filesystem::temp_directory_path() /
                ("zelvana-fuzz-defs-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << ";\n,\n1\n1\nhh:nn:ss\n0\n3\n1\n1\n";
    std::snprintf(definitionFileName, sizeof definitionFileName, "%s", file.c_str());
    std::atexit([] { std::remove(definitionFileName); });
    return file;
  }();
  return path;
}

template <typename Analyse>
void Run(const std::string& bytes, Analyse analyse) {
  zelvana::AnalysisWindow window;
  window.formatDefsPath = DefinitionFile();
  zelvana::LogBuffer buffer(bytes);
  try {
    analyse(window, buffer);
  } catch (const std::exception&) {
    // An error that leaves the run is a valid outcome.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zelvana::LogBuffer head(bytes);
  zelvana::DetectFormat(head);
  for (int format : {1, 2, 3})
    Run(bytes, [format](auto& w, auto& b) { zelvana::AnalyseLegacy(w, b, format); });
  Run(bytes, [](auto& w, auto& b) { zelvana::AnalyseBreeze(w, b); });
  Run(bytes, [](auto& w, auto& b) { zelvana::AnalyseSemicolon(w, b); });
  Run(bytes, [](auto& w, auto& b) { zelvana::AnalyseMavlink(w, b); });
  Run(bytes, [](auto& w, auto& b) { zelvana::AnalyseCustom(w, b); });

  zelvana::ParseReal(bytes, '.');
  zelvana::ParseInt(bytes);
  zelvana::ReadTimePattern(bytes, "yyyymmdd hh:nn:ss:zzz");
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    zelvana::FormatDateTime(value);
    zelvana::FormatOneDecimal(value, '.');
  }
  return 0;
}

// A folder of many logs of mixed families, for batch benchmarks and tests: the families in
// turn (legacy CSV, MAVLink, ULog, dataflash, legacy CSV, Breeze, Hubsan), most of a few MB,
// flight lengths and seeds varied by the log's number. Deterministic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zelvana::loggen {

struct MixedLog {
  std::string name;  // "0042-ulog.ulg"
  std::string bytes;
};

// The log number `index` of a mixed folder.
MixedLog MixedFolderLog(int index);

// Writes the logs 0 to count - 1 into `folder` (created if missing); returns their total size.
std::uint64_t WriteMixedLogFolder(const std::filesystem::path& folder, int count);

}  // namespace zelvana::loggen

// What the user chose for an analysis: read by the readers, never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "model/pack_health.h"

namespace zelvana {

// How the remaining capacity is derived from the pack voltage.
enum class ConversionRule : std::int8_t {
  kYuneec,    // piecewise-linear over the pack voltage (CapacityByCells)
  kRcGroups,  // 21-point table over the voltage per cell (CapacityByTable)
  kNone,      // no rule chosen: the capacity stays as it is
};

// A chemistry by the name the user gives it (--chemistry) and the history stores: "lipo",
// "lihv", "liion".
constexpr std::string_view ChemistryKey(Chemistry chemistry) {
  switch (chemistry) {
    case Chemistry::kLiHv:
      return "lihv";
    case Chemistry::kLiIon:
      return "liion";
    case Chemistry::kLiPo:
      break;
  }
  return "lipo";
}
constexpr std::optional<Chemistry> ChemistryFromKey(std::string_view key) {
  for (const Chemistry chemistry : {Chemistry::kLiPo, Chemistry::kLiHv, Chemistry::kLiIon})
    if (ChemistryKey(chemistry) == key) return chemistry;
  return std::nullopt;
}

struct AnalysisOptions {
  ConversionRule conversionRule = ConversionRule::kYuneec;
  bool showCapacity = false;  // the capacity series is shown
  // Battery state numbers instead of the capacity, discharge seconds in the protocol.
  bool diagnosticMode = false;
  // The user's format definition ("FormatDefs.txt" beside the program); while a valid one lies
  // there, every log is read as the format it describes.
  std::filesystem::path formatDefinitionPath;
  // The pack's cell count as the user sets it for autopilot logs (MAVLink, ULog, dataflash);
  // 0 lets the log give it or the reader estimate it.
  std::int32_t cellCount = 0;
  // The chart's series get their points. A run whose outputs draw no chart (a protocol, a
  // summary table) leaves them out: the protocol is the same, in less time and memory.
  bool chartPoints = true;
  // Threads that read one large text log: 0 takes two where the machine has two cores. Runs
  // of several logs at once give each one thread.
  unsigned readerThreads = 0;
  // The pack's chemistry as the user says it; none: LiPo, or LiHV where the pack is charged
  // above 4.25 V per cell.
  std::optional<Chemistry> chemistry;
  // Where the endurance figure ends.
  EnduranceReserve reserve;
  // The pack's rated capacity as the user (or the pack's record in the history) says it, mAh;
  // the log's own figure wins. NaN: unknown.
  double ratedCapacityMah = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace zelvana

// How an analysed log reaches the flight history, for the window and zelvana-cli alike: what
// of it is kept, keyed by the SHA-256 of the bytes that were analysed, and what the window
// reads back (the packs of the log's flights and their trends), names the pack of flights and
// each pack's trend. The calls that take a history throw HistoryError when it fails.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/flight_history.h"
#include "model/analysis_result.h"
#include "model/log_format.h"

namespace zelvana {

// The stored pack of one flight.
struct FlightPack {
  int segment = 1;
  std::string pack;
};

// A pack's trend over its recent flights.
struct PackFlag {
  std::string pack;
  bool flagged = false;
  std::string trend;  // the trend texts, one per line
};

// What the window knows of a log after recording it.
struct RecordedLog {
  std::vector<FlightPack> flights;
  std::vector<PackFlag> packs;  // the trend of every pack of those flights
};

// The name a log's flights are stored with.
enum class StoredName : bool {
  kFileName,      // the file's own name, without its folder (the window)
  kAbsolutePath,  // the path made absolute (zelvana-cli)
};

// What the history keeps of one analysed log: its content hash, its name, its family, the
// vehicle, time kind and flights of `result`, and `packSerial` (the pack of every flight; empty
// names none). Nothing when there is nothing to keep: the run `failed` (the log was not read to
// its end), `contentHash` is empty (the bytes were not hashed) or no flight was summarised.
// `contentHash` is the hash of the bytes the analysis read (AnalyseFile's contentHash, or the
// batch item's), never of the file read again. `packRatedMah` is the rated capacity the analysis
// took from the pack's record in the history (NaN: none): flights measured against it keep no
// rated capacity or state of health of their own, since the history measures them against the
// pack's when they are shown, and a corrected rated capacity then corrects them too.
std::optional<LogToRecord> LogForHistory(
    const std::string& contentHash, bool failed, const std::string& path, StoredName name,
    LogFormat family, const AnalysisResult& result, const std::string& packSerial = {},
    double packRatedMah = std::numeric_limits<double>::quiet_NaN());

// Records one log's flights and reads back the packs they are stored with.
RecordedLog RecordLog(FlightHistory& history, const LogToRecord& log);

// The trend of one pack; an empty name is never flagged.
PackFlag TrendOfPack(FlightHistory& history, const std::string& pack);

// One flight to name.
struct PackAssignment {
  std::string hash;
  int segment = 1;
};

// Names the pack of the flights and returns the trends of the packs concerned (the new one and
// the ones the flights had).
std::vector<PackFlag> AssignPack(FlightHistory& history, const std::vector<PackAssignment>& flights,
                                 const std::string& pack);

}  // namespace zelvana

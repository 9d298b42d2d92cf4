// The window's use of the flight history: record a log and read back its flights' packs, name
// the pack of flights, and each pack's trend. Every call opens its own connection, so the
// calls can run on any worker thread; they throw HistoryError when the history fails.
#pragma once

#include <memory>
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

// Opens the history behind `url` (empty: the default file).
std::unique_ptr<FlightHistory> OpenWindowHistory(const std::string& url);

// Records the log's flights (nothing for a result without flights) and reads back their packs.
RecordedLog RecordLog(FlightHistory& history, const std::string& hash, const std::string& path,
                      LogFormat family, const AnalysisResult& result);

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

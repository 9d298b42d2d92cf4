/*
 * Cuts an analysed log down to what the flight history stores, writes it there, and works out pack
 * trends from the stored flights. LogForHistory needs no history; RecordLog stores a log prepared
 * that way and reads its flights back. RecordLog and AssignPack both finish writing before they
 * compute trends, so the trends see the change, and both gather pack names in a set, so a pack
 * shared by several flights is evaluated once.
 */
#include "analysis/history_record.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "battery/pack_trend.h"

namespace zelvana {

std::optional<LogToRecord> LogForHistory(const std::string& contentHash, bool failed,
                                         const std::string& path, StoredName name, LogFormat family,
                                         const AnalysisResult& result,
                                         const std::string& packSerial, double packRatedMah) {
  if (failed || contentHash.empty() || result.flights.empty()) return std::nullopt;
  LogToRecord log;
  log.hash = contentHash;
  if (name == StoredName::kFileName) {
    log.fileName = std::filesystem::path(path).filename().string();
  } else {
    // With an error code the call does not throw; on failure the path is stored as it was given.
    // The normalising is purely textual: "/logs/a/../b.bin" becomes "/logs/b.bin", and symbolic
    // links are not resolved.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    log.fileName = ec ? path : file.lexically_normal().string();
  }
  log.family = family;
  // Only what the history stores: the protocol and the chart stay behind.
  log.result.vehicle = result.vehicle;
  log.result.timeKind = result.timeKind;
  log.result.flights = result.flights;
  for (FlightRecord& flight : log.result.flights) {
    // Exact equality, so the rated capacity must have come through the analysis unchanged. With
    // packRatedMah 5000, a flight rated 5000 loses both figures, while one rated 4500 keeps them.
    if (flight.ratedCapacityMah == packRatedMah) {  // never for NaN
      flight.ratedCapacityMah = FlightRecord::kNoValue;
      flight.stateOfHealthPercent = FlightRecord::kNoValue;
    }
  }
  log.packSerial = packSerial;
  return log;
}

PackFlag TrendOfPack(FlightHistory& history, const std::string& pack) {
  PackFlag flag;
  flag.pack = pack;
  if (pack.empty()) return flag;
  std::vector<FlightRecord> flights;
  for (const HistoryFlight& flight : history.PackFlights(pack)) flights.push_back(flight.flight);
  const PackTrendResult trend = PackTrend(flights);
  flag.flagged = trend.flagged;
  for (const std::string& line : trend.texts) {
    if (!flag.trend.empty()) flag.trend += '\n';
    flag.trend += line;
  }
  return flag;
}

RecordedLog RecordLog(FlightHistory& history, const LogToRecord& log) {
  RecordedLog recorded;
  history.Record(log.hash, log.fileName, log.family, log.result, log.packSerial);
  std::set<std::string> packs;
  for (const HistoryFlight& flight : history.LogFlights(log.hash)) {
    recorded.flights.push_back({flight.flight.segment, flight.pack});
    if (!flight.pack.empty()) packs.insert(flight.pack);
  }
  for (const std::string& pack : packs) recorded.packs.push_back(TrendOfPack(history, pack));
  return recorded;
}

std::vector<PackFlag> AssignPack(FlightHistory& history, const std::vector<PackAssignment>& flights,
                                 const std::string& pack) {
  std::set<std::string> packs;
  if (!pack.empty()) packs.insert(pack);
  for (const PackAssignment& flight : flights) {
    // The old pack has to be read before SetPack replaces it. Moving a flight from pack A to pack
    // B returns both trends, since A has lost a flight; with an empty new name only A is returned.
    for (const HistoryFlight& stored : history.LogFlights(flight.hash))
      if (stored.flight.segment == flight.segment && !stored.pack.empty())
        packs.insert(stored.pack);
    history.SetPack(flight.hash, flight.segment, pack);
  }
  std::vector<PackFlag> flags;
  for (const std::string& name : packs) flags.push_back(TrendOfPack(history, name));
  return flags;
}

}  // namespace zelvana

/*
 * Stores an analysed log's flights in the flight history, names the packs they flew with and works
 * out each pack's trend. RecordLog and AssignPack write first, then pass each pack concerned to
 * TrendOfPack, so the trends already include the change. The packs are gathered in a set, which
 * drops duplicates and empty names.
 */
#include "app/history_access.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "battery/pack_trend.h"

namespace zelvana {

std::unique_ptr<FlightHistory> OpenWindowHistory(const std::string& url) {
  return OpenFlightHistory(url);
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

RecordedLog RecordLog(FlightHistory& history, const std::string& hash, const std::string& path,
                      LogFormat family, const AnalysisResult& result) {
  RecordedLog recorded;
  // The hash is the key the flights are stored under, so without it, or without flights, the
  // history stays untouched and the result is empty.
  if (hash.empty() || result.flights.empty()) return recorded;
  history.Record(hash, std::filesystem::path(path).filename().string(), family, result);
  std::set<std::string> packs;
  for (const HistoryFlight& flight : history.LogFlights(hash)) {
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
    // The former pack must be read before SetPack replaces it. Moving a flight from pack A to pack
    // B returns the trends of both.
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

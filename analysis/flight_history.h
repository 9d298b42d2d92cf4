// The history of analysed flights: every segment of every analysed log, once, keyed by the log's
// content hash, with the pack it was flown with. SQLite (a file, the default) or PostgreSQL (a
// server shared by a team) hold it, with the same tables and migrations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/analysis_result.h"
#include "model/flight_record.h"
#include "model/log_format.h"
#include "model/pack_health.h"
#include "report/flight_figures.h"

namespace zelvana {

// A history that cannot be opened, migrated, read or written; the text says which and why
// (never with a password in it).
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Some logs of a RecordLogs call could not be recorded; the others were. The text is the reason
// for the first of them.
class HistoryLogsNotRecorded : public HistoryError {
 public:
  struct Refused {
    std::size_t log = 0;  // its index in the call's list
    std::string reason;
  };
  explicit HistoryLogsNotRecorded(std::vector<Refused> refused)
      : HistoryError(refused.at(0).reason), refused_(std::move(refused)) {}
  const std::vector<Refused>& Logs() const { return refused_; }

 private:
  std::vector<Refused> refused_;
};

// One stored flight.
struct HistoryFlight {
  std::string hash;  // SHA-256 of the log's content, 64 hex digits
  std::string fileName;
  int family = 0;  // LogFormat code
  std::string vehicle;
  TimeKind timeKind = TimeKind::kCalendar;
  FlightRecord flight;
  std::string pack;        // empty where no pack is known
  std::string flownAt;     // "yyyy-mm-dd hh:nn:ss": the flight's begin, else when it was recorded
  std::string recordedAt;  // UTC, same form
};

// What the history keeps of a pack itself, as the user gave it (NaN and none where unknown).
struct PackDetails {
  double ratedMah = FlightRecord::kNoValue;  // rated capacity, mAh
  std::optional<Chemistry> chemistry;
};

struct PackSummary {
  std::string pack;
  int flights = 0;
  double totalMah = FlightRecord::kNoValue;  // charge drawn over all flights that know it
  PackDetails details;
  // The capacity of the pack's latest flight that has one, and its state of health (the
  // flight's own, else against the pack's rated capacity).
  double latestCapacityMah = FlightRecord::kNoValue;
  double latestStateOfHealthPercent = FlightRecord::kNoValue;
};

// One log's flights as RecordLogs takes them.
struct LogToRecord {
  std::string hash;
  std::string fileName;
  LogFormat family = LogFormat::kUnknown;
  AnalysisResult result;  // its vehicle, time kind and flights are stored
  std::string packSerial;
};

class FlightHistory {
 public:
  virtual ~FlightHistory() = default;

  // Records every flight of `result` (one row per segment). A log recorded before (same hash)
  // has its rows updated, and segments it no longer has are dropped. `packSerial` is the pack
  // named by the log itself; it replaces the pack name, an empty one keeps the stored name.
  // A result without flights changes nothing.
  virtual void Record(const std::string& hash, const std::string& fileName, LogFormat family,
                      const AnalysisResult& result, const std::string& packSerial = {}) = 0;
  // Records several logs as Record does, in one transaction. A batch run saves a round trip to
  // the server per log this way. A log the database refuses does not keep the others from
  // being recorded: they are, and HistoryLogsNotRecorded names the ones that are not. Any other
  // error (the server went away) records none of them.
  virtual void RecordLogs(const std::vector<LogToRecord>& logs) = 0;
  // Names the pack of one flight; false when there is no such flight.
  virtual bool SetPack(const std::string& hash, int segment, const std::string& pack) = 0;

  // The pack's rated capacity (mAh; NaN forgets it) and chemistry (none forgets it); each
  // leaves the other as it is. A pack may have these before it has flights.
  virtual void SetPackRatedCapacity(const std::string& pack, double ratedMah) = 0;
  virtual void SetPackChemistry(const std::string& pack, std::optional<Chemistry> chemistry) = 0;
  virtual PackDetails Details(const std::string& pack) = 0;  // unknown where nothing is stored

  // A flight's figures as they were recorded.
  virtual std::vector<HistoryFlight> LogFlights(const std::string& hash) = 0;  // by segment
  // Oldest first. A flight whose log gave no rated capacity is measured against the pack's:
  // its ratedCapacityMah and stateOfHealthPercent are the pack's (see StateOfHealthPercent).
  virtual std::vector<HistoryFlight> PackFlights(const std::string& pack) = 0;
  virtual std::vector<PackSummary> Packs() = 0;  // by name
  virtual int FlightCount() = 0;
  virtual int SchemaVersion() = 0;
};

// The schema versions whose migrations are written out; each later one adds the columns of the
// figures of its version (kFlightFigures).
inline constexpr int kHistoryVersionsWrittenOut = 3;
// The schema version this program writes.
inline constexpr int kHistorySchemaVersion =
    std::max(kHistoryVersionsWrittenOut, NewestFigureColumnVersion());

// A flight's state of health, %: its own (from the log's rated capacity) where known, else its
// capacity against `packRatedMah` (by the rule of battery/pack_capacity.h); NaN where neither
// gives one.
double StateOfHealthPercent(const FlightRecord& flight, double packRatedMah);

// "~/.local/share/zelvana/history.sqlite", or under $XDG_DATA_HOME where that is set.
std::string DefaultHistoryPath();

// Opens (creating and migrating as needed) the history at `url`: empty for the default file, a
// path or "sqlite:path" for SQLite; "postgresql://..." or "postgres://..." (the scheme in any
// case) or a libpq "keyword=value ..." string for PostgreSQL. A "postgres...:" address of another
// form is an error (HistoryError), never taken for a file name.
std::unique_ptr<FlightHistory> OpenFlightHistory(const std::string& url);

// `url` with its password replaced by "***", for messages.
std::string MaskHistoryUrl(const std::string& url);

}  // namespace zelvana

#include "analysis/flight_history.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "analysis/history_connection.h"
#include "common/datetime.h"

namespace zelvana {
namespace {

using history::Connection;
using history::Row;
using history::Value;

// Migration n (from 1) brings a history of version n-1 to version n. The SQL is the common
// part of SQLite's and PostgreSQL's dialects: DOUBLE PRECISION is a REAL column in SQLite.
const std::vector<std::vector<std::string>> kMigrations = {
    {R"(CREATE TABLE flights (
          hash TEXT NOT NULL,
          segment INTEGER NOT NULL,
          file_name TEXT NOT NULL,
          family INTEGER NOT NULL,
          vehicle TEXT NOT NULL,
          time_kind INTEGER NOT NULL,
          begin_days DOUBLE PRECISION,
          end_days DOUBLE PRECISION,
          flown_at TEXT NOT NULL,
          flight_seconds DOUBLE PRECISION,
          cells INTEGER NOT NULL,
          minimum_voltage DOUBLE PRECISION,
          discharge_seconds INTEGER,
          verdict TEXT NOT NULL,
          resistance_mohm DOUBLE PRECISION,
          used_mah DOUBLE PRECISION,
          used_wh DOUBLE PRECISION,
          pack TEXT NOT NULL DEFAULT '',
          recorded_at TEXT NOT NULL,
          PRIMARY KEY (hash, segment)))"},
    {"CREATE INDEX flights_by_pack ON flights (pack, flown_at)"},
};

constexpr int kTransactionAttempts = 5;

const char* const kColumns =
    "hash, segment, file_name, family, vehicle, time_kind, begin_days, end_days, flown_at, "
    "flight_seconds, cells, minimum_voltage, discharge_seconds, verdict, resistance_mohm, "
    "used_mah, used_wh, pack, recorded_at";

Value Number(double value) {
  if (!std::isfinite(value)) return std::monostate{};
  return value;
}

// Both drivers' values as numbers and text: PostgreSQL gives text, SQLite typed values.
double AsDouble(const Value& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&value)) {
    // from_chars, unlike strtod, reads a decimal point whatever the locale.
    double parsed = 0;
    const auto [end, error] = std::from_chars(s->data(), s->data() + s->size(), parsed);
    if (error == std::errc() && end != s->data()) return parsed;
  }
  return FlightRecord::kNoValue;
}
std::optional<std::int64_t> AsInt(const Value& value) {
  const double d = AsDouble(value);
  if (!std::isfinite(d)) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(d));
}
std::string AsText(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

HistoryFlight ToFlight(const Row& row) {
  HistoryFlight f;
  f.hash = AsText(row[0]);
  f.flight.segment = static_cast<std::int32_t>(AsInt(row[1]).value_or(0));
  f.fileName = AsText(row[2]);
  f.family = static_cast<int>(AsInt(row[3]).value_or(0));
  f.vehicle = AsText(row[4]);
  f.timeKind = static_cast<TimeKind>(AsInt(row[5]).value_or(0));
  f.flight.begin = AsDouble(row[6]);
  f.flight.end = AsDouble(row[7]);
  f.flownAt = AsText(row[8]);
  f.flight.flightSeconds = AsDouble(row[9]);
  f.flight.cells = static_cast<std::int32_t>(AsInt(row[10]).value_or(0));
  f.flight.minimumVoltage = AsDouble(row[11]);
  if (const auto d = AsInt(row[12])) f.flight.dischargeSeconds = static_cast<std::int32_t>(*d);
  f.flight.verdict = AsText(row[13]);
  f.flight.resistanceMilliohm = AsDouble(row[14]);
  f.flight.usedMah = AsDouble(row[15]);
  f.flight.usedWh = AsDouble(row[16]);
  f.pack = AsText(row[17]);
  f.recordedAt = AsText(row[18]);
  return f;
}

std::string NowUtc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(now).count();
  // 1970-01-01 is day 25569 after 1899-12-30.
  return FormatDateTime(25569.0 + seconds / kSecondsPerDay);
}

class Store : public FlightHistory {
 public:
  explicit Store(std::unique_ptr<Connection> connection) : db_(std::move(connection)) {
    Transaction([&] { Migrate(); });
  }

  void Record(const std::string& hash, const std::string& fileName, LogFormat family,
              const AnalysisResult& result, const std::string& packSerial) override {
    if (result.flights.empty()) return;  // nothing was summarised: keep what is stored
    const std::string recordedAt = NowUtc();
    Transaction([&] { RecordRows(hash, fileName, family, result, packSerial, recordedAt); });
  }

  void RecordLogs(const std::vector<LogToRecord>& logs) override {
    if (std::none_of(logs.begin(), logs.end(),
                     [](const LogToRecord& log) { return !log.result.flights.empty(); }))
      return;
    const std::string recordedAt = NowUtc();
    Transaction([&] {
      for (const LogToRecord& log : logs) {
        if (log.result.flights.empty()) continue;
        RecordRows(log.hash, log.fileName, log.family, log.result, log.packSerial, recordedAt);
      }
    });
  }

  bool SetPack(const std::string& hash, int segment, const std::string& pack) override {
    bool found = false;
    Transaction([&] {
      found = !db_->Run(
                      "UPDATE flights SET pack = ? WHERE hash = ? AND segment = ? "
                      "RETURNING segment",
                      {pack, hash, std::int64_t{segment}})
                   .empty();
    });
    return found;
  }

  std::vector<HistoryFlight> LogFlights(const std::string& hash) override {
    return Flights(" WHERE hash = ? ORDER BY segment", {hash});
  }
  std::vector<HistoryFlight> PackFlights(const std::string& pack) override {
    return Flights(" WHERE pack = ? ORDER BY flown_at, file_name, segment, hash", {pack});
  }

  std::vector<PackSummary> Packs() override {
    std::vector<PackSummary> packs;
    for (const Row& row : db_->Run("SELECT pack, COUNT(*), SUM(used_mah) FROM flights "
                                   "WHERE pack <> '' GROUP BY pack ORDER BY pack")) {
      packs.push_back(
          {AsText(row[0]), static_cast<int>(AsInt(row[1]).value_or(0)), AsDouble(row[2])});
    }
    return packs;
  }

  int FlightCount() override {
    const auto rows = db_->Run("SELECT COUNT(*) FROM flights");
    return static_cast<int>(AsInt(rows.at(0).at(0)).value_or(0));
  }

  int SchemaVersion() override { return CurrentVersion(); }

 private:
  // The rows of one log, inside the caller's transaction.
  void RecordRows(const std::string& hash, const std::string& fileName, LogFormat family,
                  const AnalysisResult& result, const std::string& packSerial,
                  const std::string& recordedAt) {
    const std::string sql = std::string("INSERT INTO flights (") + kColumns +
                            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                            "ON CONFLICT (hash, segment) DO UPDATE SET "
                            "file_name = excluded.file_name, family = excluded.family, "
                            "vehicle = excluded.vehicle, time_kind = excluded.time_kind, "
                            "begin_days = excluded.begin_days, end_days = excluded.end_days, "
                            "flown_at = excluded.flown_at, "
                            "flight_seconds = excluded.flight_seconds, cells = excluded.cells, "
                            "minimum_voltage = excluded.minimum_voltage, "
                            "discharge_seconds = excluded.discharge_seconds, "
                            "verdict = excluded.verdict, "
                            "resistance_mohm = excluded.resistance_mohm, "
                            "used_mah = excluded.used_mah, used_wh = excluded.used_wh, "
                            "pack = CASE WHEN excluded.pack <> '' THEN excluded.pack "
                            "ELSE flights.pack END, "
                            "recorded_at = excluded.recorded_at";
    std::int64_t lastSegment = 0;
    for (const FlightRecord& f : result.flights) {
      const bool dated = result.timeKind == TimeKind::kCalendar && std::isfinite(f.begin);
      std::vector<Value> row = {hash,
                                std::int64_t{f.segment},
                                fileName,
                                std::int64_t{static_cast<int>(family)},
                                result.vehicle,
                                std::int64_t{static_cast<int>(result.timeKind)},
                                Number(f.begin),
                                Number(f.end),
                                dated ? FormatDateTime(f.begin) : recordedAt,
                                Number(f.flightSeconds),
                                std::int64_t{f.cells},
                                Number(f.minimumVoltage),
                                Number(f.dischargeSeconds ? *f.dischargeSeconds : NAN),
                                f.verdict,
                                Number(f.resistanceMilliohm),
                                Number(f.usedMah),
                                Number(f.usedWh),
                                packSerial,
                                recordedAt};
      db_->Run(sql, row);
      lastSegment = std::max<std::int64_t>(lastSegment, f.segment);
    }
    // Segments an earlier analysis found and this one does not.
    db_->Run("DELETE FROM flights WHERE hash = ? AND segment > ?", {hash, lastSegment});
  }

  std::vector<HistoryFlight> Flights(const std::string& where, const std::vector<Value>& params) {
    std::vector<HistoryFlight> flights;
    for (const Row& row :
         db_->Run(std::string("SELECT ") + kColumns + " FROM flights" + where, params)) {
      flights.push_back(ToFlight(row));
    }
    return flights;
  }

  int CurrentVersion() {
    const auto rows = db_->Run("SELECT MAX(version) FROM schema_version");
    return rows.empty() ? 0 : static_cast<int>(AsInt(rows[0][0]).value_or(0));
  }

  void Migrate() {
    db_->LockForMigration();
    db_->Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const int version = CurrentVersion();
    const int known = static_cast<int>(kMigrations.size());
    if (version > known) {
      throw HistoryError("Flight history " + db_->Where() + " has schema version " +
                         std::to_string(version) + ", newer than this program's " +
                         std::to_string(known));
    }
    if (version == known) return;
    for (int m = version; m < known; ++m) {
      for (const std::string& statement : kMigrations[m]) db_->Run(statement);
    }
    db_->Run("DELETE FROM schema_version");
    db_->Run("INSERT INTO schema_version (version) VALUES (?)", {std::int64_t{known}});
  }

  // Runs `work` in one write transaction, again when another writer held the database.
  void Transaction(const std::function<void()>& work) {
    for (int attempt = 1;; ++attempt) {
      try {
        db_->Begin();
        work();
        db_->Commit();
        return;
      } catch (const history::BusyError&) {
        db_->Rollback();
        if (attempt == kTransactionAttempts) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
      } catch (...) {
        db_->Rollback();
        throw;
      }
    }
  }

  std::unique_ptr<Connection> db_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string DefaultHistoryPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zelvana/history.sqlite";
  const char* home = std::getenv("HOME");
  if (!home || !home[0])
    throw HistoryError("Flight history: neither XDG_DATA_HOME nor HOME is set");
  return std::string(home) + "/.local/share/zelvana/history.sqlite";
}

std::unique_ptr<FlightHistory> OpenFlightHistory(const std::string& url) {
  if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) {
    return std::make_unique<Store>(history::OpenPostgres(url));
  }
  std::string path = StartsWith(url, "sqlite:") ? url.substr(7) : url;
  if (path.empty()) path = DefaultHistoryPath();
  return std::make_unique<Store>(history::OpenSqlite(path));
}

std::string MaskHistoryUrl(const std::string& url) {
  std::string masked = url;
  // user:password@ in the authority part
  const std::size_t scheme = masked.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t at = masked.find('@', start);
    const std::size_t slash = masked.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const std::size_t colon = masked.find(':', start);
      if (colon != std::string::npos && colon < at)
        masked.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... among the parameters
  for (std::size_t pos = masked.find("password="); pos != std::string::npos;
       pos = masked.find("password=", pos + 1)) {
    const std::size_t value = pos + 9;
    std::size_t end = masked.find_first_of("& ", value);
    if (end == std::string::npos) end = masked.size();
    masked.replace(value, end - value, "***");
  }
  return masked;
}

}  // namespace zelvana

#include "analysis/flight_history.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "analysis/history_connection.h"
#include "battery/pack_capacity.h"
#include "common/datetime.h"
#include "model/analysis_options.h"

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
    {"ALTER TABLE flights ADD COLUMN capacity_mah DOUBLE PRECISION",
     "ALTER TABLE flights ADD COLUMN rated_mah DOUBLE PRECISION",
     "ALTER TABLE flights ADD COLUMN state_of_health DOUBLE PRECISION",
     "CREATE TABLE packs (name TEXT PRIMARY KEY, rated_mah DOUBLE PRECISION, chemistry TEXT)"},
};

constexpr int kTransactionAttempts = 5;

// The columns of the flights table, in the order every statement below names them.
enum Column : std::size_t {
  kHash,
  kSegment,
  kFileName,
  kFamily,
  kVehicle,
  kTimeKind,
  kBeginDays,
  kEndDays,
  kFlownAt,
  kFlightSeconds,
  kCells,
  kMinimumVoltage,
  kDischargeSeconds,
  kVerdict,
  kResistanceMilliohm,
  kUsedMah,
  kUsedWh,
  kPack,
  kRecordedAt,
  kCapacityMah,
  kRatedMah,
  kStateOfHealth,
  kColumnCount,
};
constexpr std::array<std::string_view, kColumnCount> kColumnNames = {"hash",
                                                                     "segment",
                                                                     "file_name",
                                                                     "family",
                                                                     "vehicle",
                                                                     "time_kind",
                                                                     "begin_days",
                                                                     "end_days",
                                                                     "flown_at",
                                                                     "flight_seconds",
                                                                     "cells",
                                                                     "minimum_voltage",
                                                                     "discharge_seconds",
                                                                     "verdict",
                                                                     "resistance_mohm",
                                                                     "used_mah",
                                                                     "used_wh",
                                                                     "pack",
                                                                     "recorded_at",
                                                                     "capacity_mah",
                                                                     "rated_mah",
                                                                     "state_of_health"};

// "hash, segment, ..." for SELECT and INSERT.
std::string ColumnList() {
  std::string list;
  for (const std::string_view name : kColumnNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// Stores a log's rows: a row seen before (same log and segment) takes the new values, but keeps
// its pack name where the new row names none.
std::string UpsertStatement() {
  std::string sql = "INSERT INTO flights (" + ColumnList() + ") VALUES (";
  for (std::size_t i = 0; i < kColumnCount; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ") ON CONFLICT (hash, segment) DO UPDATE SET ";
  for (std::size_t i = kFileName; i < kColumnCount; ++i) {
    const std::string name(kColumnNames[i]);
    if (i != kFileName) sql += ", ";
    if (i == kPack)
      sql += "pack = CASE WHEN excluded.pack <> '' THEN excluded.pack ELSE flights.pack END";
    else
      sql += name + " = excluded." + name;
  }
  return sql;
}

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
  f.hash = AsText(row[kHash]);
  f.flight.segment = static_cast<std::int32_t>(AsInt(row[kSegment]).value_or(0));
  f.fileName = AsText(row[kFileName]);
  f.family = static_cast<int>(AsInt(row[kFamily]).value_or(0));
  f.vehicle = AsText(row[kVehicle]);
  f.timeKind = static_cast<TimeKind>(AsInt(row[kTimeKind]).value_or(0));
  f.flight.begin = AsDouble(row[kBeginDays]);
  f.flight.end = AsDouble(row[kEndDays]);
  f.flownAt = AsText(row[kFlownAt]);
  f.flight.flightSeconds = AsDouble(row[kFlightSeconds]);
  f.flight.cells = static_cast<std::int32_t>(AsInt(row[kCells]).value_or(0));
  f.flight.minimumVoltage = AsDouble(row[kMinimumVoltage]);
  if (const auto d = AsInt(row[kDischargeSeconds]))
    f.flight.dischargeSeconds = static_cast<std::int32_t>(*d);
  f.flight.verdict = FlightVerdictFromText(AsText(row[kVerdict]));
  f.flight.resistanceMilliohm = AsDouble(row[kResistanceMilliohm]);
  f.flight.usedMah = AsDouble(row[kUsedMah]);
  f.flight.usedWh = AsDouble(row[kUsedWh]);
  f.pack = AsText(row[kPack]);
  f.recordedAt = AsText(row[kRecordedAt]);
  f.flight.capacityMah = AsDouble(row[kCapacityMah]);
  f.flight.ratedCapacityMah = AsDouble(row[kRatedMah]);
  f.flight.stateOfHealthPercent = AsDouble(row[kStateOfHealth]);
  return f;
}

PackDetails DetailsOf(const Value& ratedMah, const Value& chemistry) {
  return {AsDouble(ratedMah), ChemistryFromKey(AsText(chemistry))};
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
    // Nothing of a database that is not a history of this program (another program's tables
    // in the way, a newer schema) is changed: the migration's transaction is rolled back.
    Transaction([&] { Migrate(); });
    db_->Ready();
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
    std::vector<HistoryLogsNotRecorded::Refused> failed;
    Transaction([&] {
      failed.clear();
      for (std::size_t i = 0; i < logs.size(); ++i) {
        const LogToRecord& log = logs[i];
        if (log.result.flights.empty()) continue;
        // A log the database refuses is left out; the others of the group are still recorded.
        db_->Run("SAVEPOINT one_log");
        try {
          RecordRows(log.hash, log.fileName, log.family, log.result, log.packSerial, recordedAt);
        } catch (const history::BusyError&) {
          throw;  // the whole transaction is tried again
        } catch (const HistoryError& e) {
          db_->Run("ROLLBACK TO SAVEPOINT one_log");
          failed.push_back({i, e.what()});
        }
        db_->Run("RELEASE SAVEPOINT one_log");
      }
    });
    if (!failed.empty()) throw HistoryLogsNotRecorded(std::move(failed));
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
    std::vector<HistoryFlight> flights =
        Flights(" WHERE pack = ? ORDER BY flown_at, file_name, segment, hash", {pack});
    const double rated = Details(pack).ratedMah;
    for (HistoryFlight& f : flights) {
      if (std::isfinite(f.flight.stateOfHealthPercent)) continue;
      f.flight.stateOfHealthPercent = StateOfHealthPercent(f.flight, rated);
      if (std::isfinite(f.flight.stateOfHealthPercent)) f.flight.ratedCapacityMah = rated;
    }
    return flights;
  }

  void SetPackRatedCapacity(const std::string& pack, double ratedMah) override {
    Transaction([&] {
      db_->Run(
          "INSERT INTO packs (name, rated_mah) VALUES (?, ?) "
          "ON CONFLICT (name) DO UPDATE SET rated_mah = excluded.rated_mah",
          {pack, Number(ratedMah)});
    });
  }

  void SetPackChemistry(const std::string& pack, std::optional<Chemistry> chemistry) override {
    const Value key =
        chemistry ? Value(std::string(ChemistryKey(*chemistry))) : Value(std::monostate{});
    Transaction([&] {
      db_->Run(
          "INSERT INTO packs (name, chemistry) VALUES (?, ?) "
          "ON CONFLICT (name) DO UPDATE SET chemistry = excluded.chemistry",
          {pack, key});
    });
  }

  PackDetails Details(const std::string& pack) override {
    const auto rows = db_->Run("SELECT rated_mah, chemistry FROM packs WHERE name = ?", {pack});
    if (rows.empty()) return {};
    return DetailsOf(rows[0][0], rows[0][1]);
  }

  std::vector<PackSummary> Packs() override {
    // The latest flight with a capacity: the last in PackFlights' order among them.
    static const std::string kLatest =
        "(SELECT %s FROM flights AS l WHERE l.pack = f.pack AND l.capacity_mah IS NOT NULL "
        "ORDER BY l.flown_at DESC, l.file_name DESC, l.segment DESC, l.hash DESC LIMIT 1)";
    const auto latest = [](const char* column) {
      std::string sql = kLatest;
      return sql.replace(sql.find("%s"), 2, column);
    };
    std::vector<PackSummary> packs;
    for (const Row& row :
         db_->Run("SELECT f.pack, COUNT(*), SUM(f.used_mah), p.rated_mah, p.chemistry, " +
                  latest("l.capacity_mah") + ", " + latest("l.state_of_health") +
                  " FROM flights AS f LEFT JOIN packs AS p ON p.name = f.pack "
                  "WHERE f.pack <> '' GROUP BY f.pack, p.rated_mah, p.chemistry "
                  "ORDER BY f.pack")) {
      PackSummary pack{AsText(row[0]), static_cast<int>(AsInt(row[1]).value_or(0)),
                       AsDouble(row[2]), DetailsOf(row[3], row[4])};
      FlightRecord latestFlight;
      latestFlight.capacityMah = AsDouble(row[5]);
      latestFlight.stateOfHealthPercent = AsDouble(row[6]);
      pack.latestCapacityMah = latestFlight.capacityMah;
      pack.latestStateOfHealthPercent = StateOfHealthPercent(latestFlight, pack.details.ratedMah);
      packs.push_back(std::move(pack));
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
    const std::string sql = UpsertStatement();
    std::int64_t lastSegment = 0;
    for (const FlightRecord& f : result.flights) {
      const bool dated = result.timeKind == TimeKind::kCalendar && std::isfinite(f.begin);
      std::vector<Value> row(kColumnCount);
      row[kHash] = hash;
      row[kSegment] = std::int64_t{f.segment};
      row[kFileName] = fileName;
      row[kFamily] = std::int64_t{static_cast<int>(family)};
      row[kVehicle] = result.vehicle;
      row[kTimeKind] = std::int64_t{static_cast<int>(result.timeKind)};
      row[kBeginDays] = Number(f.begin);
      row[kEndDays] = Number(f.end);
      row[kFlownAt] = dated ? FormatDateTime(f.begin) : recordedAt;
      row[kFlightSeconds] = Number(f.flightSeconds);
      row[kCells] = std::int64_t{f.cells};
      row[kMinimumVoltage] = Number(f.minimumVoltage);
      row[kDischargeSeconds] = Number(f.dischargeSeconds ? *f.dischargeSeconds : NAN);
      row[kVerdict] = std::string(f.verdict.Text());
      row[kResistanceMilliohm] = Number(f.resistanceMilliohm);
      row[kUsedMah] = Number(f.usedMah);
      row[kUsedWh] = Number(f.usedWh);
      // A pack the log changed from is not the named one: it keeps the name it had, if any.
      row[kPack] = f.packChangedAfter ? std::string() : packSerial;
      row[kRecordedAt] = recordedAt;
      row[kCapacityMah] = Number(f.capacityMah);
      row[kRatedMah] = Number(f.ratedCapacityMah);
      row[kStateOfHealth] = Number(f.stateOfHealthPercent);
      db_->Run(sql, row);
      lastSegment = std::max<std::int64_t>(lastSegment, f.segment);
    }
    // Segments an earlier analysis found and this one does not.
    db_->Run("DELETE FROM flights WHERE hash = ? AND segment > ?", {hash, lastSegment});
  }

  std::vector<HistoryFlight> Flights(const std::string& where, const std::vector<Value>& params) {
    std::vector<HistoryFlight> flights;
    for (const Row& row : db_->Run("SELECT " + ColumnList() + " FROM flights" + where, params)) {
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

}  // namespace

double StateOfHealthPercent(const FlightRecord& flight, double packRatedMah) {
  if (std::isfinite(flight.stateOfHealthPercent)) return flight.stateOfHealthPercent;
  // Values read from the history: an infinite one (a row not written here) gives no figure.
  if (!std::isfinite(flight.capacityMah) || !std::isfinite(packRatedMah))
    return FlightRecord::kNoValue;
  return StateOfHealthPercent(flight.capacityMah, packRatedMah);
}

std::string DefaultHistoryPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zelvana/history.sqlite";
  const char* home = std::getenv("HOME");
  if (!home || !home[0])
    throw HistoryError("Flight history: neither XDG_DATA_HOME nor HOME is set");
  return std::string(home) + "/.local/share/zelvana/history.sqlite";
}

std::unique_ptr<FlightHistory> OpenFlightHistory(const std::string& url) {
  const history::HistoryAddress address = history::ParseHistoryAddress(url);
  if (address.kind == history::HistoryAddress::Kind::kPostgres)
    return std::make_unique<Store>(history::OpenPostgres(address));
  return std::make_unique<Store>(history::OpenSqlite(address.target));
}

}  // namespace zelvana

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
#include "report/flight_figures.h"

namespace zelvana {
namespace {

using history::Connection;
using history::Row;
using history::Value;

// Migration n (from 1) brings a history of version n-1 to version n. The SQL is the common
// part of SQLite's and PostgreSQL's dialects: DOUBLE PRECISION is a REAL column in SQLite.
// The first migrations are written out: the database keeps their text (SQLite's schema, and
// so a dump, shows it). Later ones add the columns of the figures of their version.
const std::array<std::vector<std::string>, kHistoryVersionsWrittenOut> kWrittenMigrations = {{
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
}};

std::string_view SqlType(FigureKind kind) {
  switch (kind) {
    case FigureKind::kReal:
    case FigureKind::kTime:
      return "DOUBLE PRECISION";
    case FigureKind::kWhole:
    case FigureKind::kCount:
      return "INTEGER";
    case FigureKind::kCellsSource:
    case FigureKind::kVerdict:
      break;
  }
  return "TEXT";
}

// The statements of migration `version` (from 1).
std::vector<std::string> Migration(int version) {
  if (version <= kHistoryVersionsWrittenOut) return kWrittenMigrations[version - 1];
  std::vector<std::string> statements;
  for (const FlightFigure& figure : kFlightFigures)
    if (!figure.historyColumn.empty() && figure.historyVersion == version)
      statements.push_back("ALTER TABLE flights ADD COLUMN " + std::string(figure.historyColumn) +
                           " " + std::string(SqlType(figure.kind)));
  return statements;
}

constexpr int kTransactionAttempts = 5;

// The columns of the flights table that are no figures, in the order every statement below
// names them; the figures' columns (kFlightFigures) follow.
enum Column : std::size_t {
  kHash,
  kSegment,
  kFileName,
  kFamily,
  kVehicle,
  kTimeKind,
  kFlownAt,
  kPack,
  kRecordedAt,
  kFirstFigure,
};
constexpr std::array<std::string_view, kFirstFigure> kOwnColumns = {
    "hash",      "segment",  "file_name", "family",     "vehicle",
    "time_kind", "flown_at", "pack",      "recorded_at"};

// The figures the history keeps, in the order of their columns after the own ones.
std::vector<const FlightFigure*> StoredFigures() {
  std::vector<const FlightFigure*> figures;
  for (const FlightFigure& figure : kFlightFigures)
    if (!figure.historyColumn.empty()) figures.push_back(&figure);
  return figures;
}

std::vector<std::string_view> ColumnNames() {
  std::vector<std::string_view> names(kOwnColumns.begin(), kOwnColumns.end());
  for (const FlightFigure* figure : StoredFigures()) names.push_back(figure->historyColumn);
  return names;
}

// "hash, segment, ..." for SELECT and INSERT.
std::string ColumnList() {
  std::string list;
  for (const std::string_view name : ColumnNames()) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// Stores a log's rows: a row seen before (same log and segment) takes the new values, but keeps
// its pack name where the new row names none.
std::string UpsertStatement() {
  std::string sql = "INSERT INTO flights (" + ColumnList() + ") VALUES (";
  const std::vector<std::string_view> names = ColumnNames();
  for (std::size_t i = 0; i < names.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ") ON CONFLICT (hash, segment) DO UPDATE SET ";
  for (std::size_t i = kFileName; i < names.size(); ++i) {
    const std::string name(names[i]);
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

// A stored value as the figure's kind reads it.
FigureValue StoredValue(FigureKind kind, const Value& value) {
  switch (kind) {
    case FigureKind::kReal:
    case FigureKind::kTime:
      return AsDouble(value);
    case FigureKind::kWhole:
    case FigureKind::kCount:
      if (const auto whole = AsInt(value)) return *whole;
      return {};
    case FigureKind::kCellsSource:
    case FigureKind::kVerdict:
      break;
  }
  return AsText(value);
}

HistoryFlight ToFlight(const Row& row) {
  HistoryFlight f;
  f.hash = AsText(row[kHash]);
  f.flight.segment = static_cast<std::int32_t>(AsInt(row[kSegment]).value_or(0));
  f.fileName = AsText(row[kFileName]);
  f.family = static_cast<int>(AsInt(row[kFamily]).value_or(0));
  f.vehicle = AsText(row[kVehicle]);
  f.timeKind = static_cast<TimeKind>(AsInt(row[kTimeKind]).value_or(0));
  f.flownAt = AsText(row[kFlownAt]);
  f.pack = AsText(row[kPack]);
  f.recordedAt = AsText(row[kRecordedAt]);
  std::size_t column = kFirstFigure;
  for (const FlightFigure* figure : StoredFigures())
    SetValue(*figure, f.flight, StoredValue(figure->kind, row[column++]));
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
      std::vector<Value> row(kFirstFigure);
      row[kHash] = hash;
      row[kSegment] = std::int64_t{f.segment};
      row[kFileName] = fileName;
      row[kFamily] = std::int64_t{static_cast<int>(family)};
      row[kVehicle] = result.vehicle;
      row[kTimeKind] = std::int64_t{static_cast<int>(result.timeKind)};
      row[kFlownAt] = dated ? FormatDateTime(f.begin) : recordedAt;
      // A pack the log changed from is not the named one: it keeps the name it had, if any.
      row[kPack] = f.packChangedAfter ? std::string() : packSerial;
      row[kRecordedAt] = recordedAt;
      for (const FlightFigure* figure : StoredFigures()) {
        // A count's column is NOT NULL: the count is stored as it is, 0 where unknown.
        if (figure->kind == FigureKind::kCount)
          row.emplace_back(std::int64_t{f.*std::get<std::int32_t FlightRecord::*>(figure->field)});
        else
          row.push_back(ValueOf(*figure, f));
      }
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
    const int known = kHistorySchemaVersion;
    if (version > known) {
      throw HistoryError("Flight history " + db_->Where() + " has schema version " +
                         std::to_string(version) + ", newer than this program's " +
                         std::to_string(known));
    }
    if (version == known) return;
    for (int m = version; m < known; ++m) {
      for (const std::string& statement : Migration(m + 1)) db_->Run(statement);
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

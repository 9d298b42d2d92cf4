#include "analysis/flight_history.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analyse_file.h"
#include "analysis/history_connection.h"
#include "battery/pack_trend.h"
#include "common/sha256.h"

namespace zelvana {
namespace {

namespace fs = std::filesystem;

// A result of `segments` flights; the figures follow from `seed`.
AnalysisResult Result(int segments, double seed = 1.0) {
  AnalysisResult result;
  result.vehicle = "Test copter";
  result.timeKind = TimeKind::kCalendar;
  for (int s = 1; s <= segments; ++s) {
    FlightRecord f;
    f.segment = s;
    f.cells = 4;
    f.begin = 46000.0 + seed + s * 0.01;  // 2025-12-09 and on
    f.end = f.begin + 0.005;
    f.flightSeconds = 400 + seed;
    f.minimumVoltage = 14.0 + seed / 10;
    f.dischargeSeconds = 500 - static_cast<int>(seed) * 10;
    f.verdict = {Verdict::kGood};
    f.resistanceMilliohm = 20 + seed;
    f.usedMah = 1000 * seed;
    f.usedWh = 15 * seed;
    result.flights.push_back(f);
  }
  return result;
}

std::string Hash(const std::string& name) { return Sha256Hex(name); }

// The history as it was at schema version 1, written by hand for the migration test.
constexpr const char* kVersion1Schema =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version (version) VALUES (1);"
    "CREATE TABLE flights (hash TEXT NOT NULL, segment INTEGER NOT NULL, file_name TEXT NOT NULL,"
    " family INTEGER NOT NULL, vehicle TEXT NOT NULL, time_kind INTEGER NOT NULL,"
    " begin_days DOUBLE PRECISION, end_days DOUBLE PRECISION, flown_at TEXT NOT NULL,"
    " flight_seconds DOUBLE PRECISION, cells INTEGER NOT NULL, minimum_voltage DOUBLE PRECISION,"
    " discharge_seconds INTEGER, verdict TEXT NOT NULL, resistance_mohm DOUBLE PRECISION,"
    " used_mah DOUBLE PRECISION, used_wh DOUBLE PRECISION, pack TEXT NOT NULL DEFAULT '',"
    " recorded_at TEXT NOT NULL, PRIMARY KEY (hash, segment));"
    "INSERT INTO flights VALUES ('abc', 1, 'old.csv', 1, 'Q500', 0, 46000.5, 46000.6,"
    " '2025-12-09 12:00:00', 300, 3, 10.5, 450, 'Good', NULL, NULL, NULL, 'Blue',"
    " '2025-12-10 08:00:00');";

// The history as it was at schema version 2 (version 1 and the pack index), with two flights.
constexpr const char* kVersion2Schema =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version (version) VALUES (2);"
    "CREATE TABLE flights (hash TEXT NOT NULL, segment INTEGER NOT NULL, file_name TEXT NOT NULL,"
    " family INTEGER NOT NULL, vehicle TEXT NOT NULL, time_kind INTEGER NOT NULL,"
    " begin_days DOUBLE PRECISION, end_days DOUBLE PRECISION, flown_at TEXT NOT NULL,"
    " flight_seconds DOUBLE PRECISION, cells INTEGER NOT NULL, minimum_voltage DOUBLE PRECISION,"
    " discharge_seconds INTEGER, verdict TEXT NOT NULL, resistance_mohm DOUBLE PRECISION,"
    " used_mah DOUBLE PRECISION, used_wh DOUBLE PRECISION, pack TEXT NOT NULL DEFAULT '',"
    " recorded_at TEXT NOT NULL, PRIMARY KEY (hash, segment));"
    "CREATE INDEX flights_by_pack ON flights (pack, flown_at);"
    "INSERT INTO flights VALUES ('abc', 1, 'old.csv', 1, 'Q500', 0, 46000.5, 46000.6,"
    " '2025-12-09 12:00:00', 300, 3, 10.5, 450, 'Good', 21.5, 2500, 30, 'Blue',"
    " '2025-12-10 08:00:00');"
    "INSERT INTO flights VALUES ('def', 1, 'older.csv', 1, 'Q500', 0, 45990.5, 45990.6,"
    " '2025-11-29 12:00:00', 310, 3, 10.6, 460, 'Good', 20.5, 2400, 29, 'Blue',"
    " '2025-12-10 08:00:00');";

// Every test runs on SQLite, and on PostgreSQL where ZELVANA_TEST_PG_URL names a server (each
// test in a schema of its own, so tests may run side by side).
class History : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
    if (GetParam() == "postgres") {
      const char* base = std::getenv("ZELVANA_TEST_PG_URL");
      if (!base || !base[0]) GTEST_SKIP() << "ZELVANA_TEST_PG_URL is not set";
      const std::string schema = "zelvana_test_" + name;
      url_ = std::string(base) + (std::string(base).find('?') == std::string::npos ? "?" : "&") +
             "options=-csearch_path%3D" + schema;
      Admin("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    } else {
      const fs::path dir = fs::path(testing::TempDir()) / ("zelvana_history_" + name);
      fs::remove_all(dir);
      fs::create_directories(dir);
      url_ = (dir / "history.sqlite").string();
    }
  }

  // Runs SQL on the database directly, past the history's own code.
  void Admin(const std::string& sql) {
    if (GetParam() == "postgres") {
      std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(url_.c_str()), PQfinish);
      ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
      PQsetNoticeProcessor(
          c.get(), [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(c.get(), sql.c_str());
      const auto status = PQresultStatus(r);
      PQclear(r);
      ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
          << PQerrorMessage(c.get());
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(url_.c_str(), &db), SQLITE_OK);
      char* error = nullptr;
      const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
      const std::string message = error ? error : "";
      sqlite3_free(error);
      sqlite3_close(db);
      ASSERT_EQ(code, SQLITE_OK) << message;
    }
  }

  std::unique_ptr<FlightHistory> Open() { return OpenFlightHistory(url_); }

  std::string url_;
};

TEST_P(History, RecordsEverySegmentWithItsFigures) {
  auto history = Open();
  EXPECT_EQ(history->SchemaVersion(), kHistorySchemaVersion);
  AnalysisResult result = Result(2, 3.0);
  result.flights[1].dischargeSeconds.reset();
  result.flights[1].resistanceMilliohm = FlightRecord::kNoValue;
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, result);

  const auto flights = history->LogFlights(Hash("a"));
  ASSERT_EQ(flights.size(), 2u);
  const HistoryFlight& f = flights[0];
  EXPECT_EQ(f.hash, Hash("a"));
  EXPECT_EQ(f.fileName, "a.csv");
  EXPECT_EQ(f.family, static_cast<int>(LogFormat::kLegacyCsv));
  EXPECT_EQ(f.vehicle, "Test copter");
  EXPECT_EQ(f.timeKind, TimeKind::kCalendar);
  EXPECT_EQ(f.flight.segment, 1);
  EXPECT_EQ(f.flight.cells, 4);
  EXPECT_DOUBLE_EQ(f.flight.begin, result.flights[0].begin);
  EXPECT_DOUBLE_EQ(f.flight.end, result.flights[0].end);
  EXPECT_DOUBLE_EQ(f.flight.flightSeconds, 403);
  EXPECT_DOUBLE_EQ(f.flight.minimumVoltage, 14.3);
  EXPECT_EQ(f.flight.dischargeSeconds, 470);
  EXPECT_EQ(f.flight.verdict.Text(), "Good");
  EXPECT_DOUBLE_EQ(f.flight.resistanceMilliohm, 23);
  EXPECT_DOUBLE_EQ(f.flight.usedMah, 3000);
  EXPECT_DOUBLE_EQ(f.flight.usedWh, 45);
  EXPECT_EQ(f.flownAt, FormatDateTime(result.flights[0].begin));
  EXPECT_EQ(f.recordedAt.size(), 19u);
  EXPECT_EQ(f.pack, "");
  // Unknown figures stay unknown.
  EXPECT_EQ(flights[1].flight.dischargeSeconds, std::nullopt);
  EXPECT_TRUE(std::isnan(flights[1].flight.resistanceMilliohm));
  EXPECT_EQ(history->FlightCount(), 2);
}

TEST_P(History, KeepsEveryFigureOfTheFigureTable) {
  // Each figure with a history column, set to a value of its own, comes back as recorded: a
  // figure added to kFlightFigures is stored and read by its row alone.
  AnalysisResult result = Result(1);
  FlightRecord& recorded = result.flights[0];
  int n = 0;
  for (const FlightFigure& figure : kFlightFigures) {
    if (figure.historyColumn.empty()) continue;
    ++n;
    switch (figure.kind) {
      case FigureKind::kReal:
      case FigureKind::kTime:
        SetValue(figure, recorded, 1000.125 + n);
        break;
      case FigureKind::kWhole:
      case FigureKind::kCount:
        SetValue(figure, recorded, std::int64_t{100 + n});
        break;
      case FigureKind::kCellsSource:
      case FigureKind::kVerdict:
        break;  // texts of their own: Result's verdict
    }
  }
  auto history = Open();
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, result);
  const auto flights = history->LogFlights(Hash("a"));
  ASSERT_EQ(flights.size(), 1u);
  for (const FlightFigure& figure : kFlightFigures) {
    if (figure.historyColumn.empty()) continue;
    EXPECT_EQ(ValueOf(figure, flights[0].flight), ValueOf(figure, recorded))
        << figure.historyColumn;
  }
}

TEST_P(History, ReRecordingUpdatesTheRowsAndAddsNone) {
  auto history = Open();
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(3, 1.0));
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(3, 2.0));
  EXPECT_EQ(history->FlightCount(), 3);
  EXPECT_DOUBLE_EQ(history->LogFlights(Hash("a"))[2].flight.usedMah, 2000);
  // Other options found fewer segments: the ones that are gone leave the history.
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(1, 4.0));
  const auto flights = history->LogFlights(Hash("a"));
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_DOUBLE_EQ(flights[0].flight.usedMah, 4000);
  // A run that summarised nothing leaves the stored flights alone.
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(0));
  EXPECT_EQ(history->FlightCount(), 1);
}

// Several logs in one transaction store what recording them one by one stores: the same log twice
// in a group ends as its later self, a log without flights changes nothing, packs as Record.
TEST_P(History, RecordLogsStoresWhatRecordStores) {
  auto history = Open();
  history->Record(Hash("kept"), "kept.csv", LogFormat::kLegacyCsv, Result(2, 1.0), "Blue");
  std::vector<LogToRecord> group;
  const auto add = [&group](const std::string& name, AnalysisResult result, std::string pack) {
    group.push_back({Hash(name), name + ".csv", LogFormat::kUlog, std::move(result), pack});
  };
  add("a", Result(2, 1.0), "");
  add("b", Result(1, 2.0), "4711");
  add("kept", Result(0), "Red");  // no flights: the stored ones stay, with their pack
  add("a", Result(1, 3.0), "Green");
  history->RecordLogs(group);
  EXPECT_EQ(history->FlightCount(), 2 + 1 + 1);
  const auto a = history->LogFlights(Hash("a"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_DOUBLE_EQ(a[0].flight.usedMah, 3000);
  EXPECT_EQ(a[0].pack, "Green");
  EXPECT_EQ(a[0].family, static_cast<int>(LogFormat::kUlog));
  EXPECT_EQ(history->LogFlights(Hash("b")).at(0).pack, "4711");
  const auto kept = history->LogFlights(Hash("kept"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].pack, "Blue");
  history->RecordLogs({});
  EXPECT_EQ(history->FlightCount(), 4);
}

TEST_P(History, RenamedOrCopiedLogCountsOnce) {
  auto history = Open();
  history->Record(Hash("same content"), "flight.csv", LogFormat::kLegacyCsv, Result(1));
  history->Record(Hash("same content"), "copy of flight.csv", LogFormat::kLegacyCsv, Result(1));
  history->Record(Hash("other content"), "flight.csv", LogFormat::kLegacyCsv, Result(1));
  EXPECT_EQ(history->FlightCount(), 2);
  EXPECT_EQ(history->LogFlights(Hash("same content"))[0].fileName, "copy of flight.csv");
}

TEST_P(History, PacksNamedByTheUserAndByTheLog) {
  auto history = Open();
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(2, 1.0));
  history->Record(Hash("b"), "b.csv", LogFormat::kLegacyCsv, Result(1, 2.0));
  history->Record(Hash("c"), "c.ulg", LogFormat::kUlog, Result(1, 3.0), "SN-0042");
  EXPECT_TRUE(history->SetPack(Hash("a"), 2, "Red 5000"));
  EXPECT_TRUE(history->SetPack(Hash("b"), 1, "Red 5000"));
  EXPECT_FALSE(history->SetPack(Hash("b"), 7, "Red 5000"));
  EXPECT_FALSE(history->SetPack(Hash("none"), 1, "Red 5000"));

  // Re-analysing keeps the user's name; a serial from the log replaces it.
  history->Record(Hash("a"), "a.csv", LogFormat::kLegacyCsv, Result(2, 1.0));
  EXPECT_EQ(history->LogFlights(Hash("a"))[1].pack, "Red 5000");
  EXPECT_EQ(history->LogFlights(Hash("a"))[0].pack, "");

  const auto red = history->PackFlights("Red 5000");
  ASSERT_EQ(red.size(), 2u);  // oldest first
  EXPECT_EQ(red[0].hash, Hash("a"));
  EXPECT_EQ(red[1].hash, Hash("b"));

  const auto packs = history->Packs();
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0].pack, "Red 5000");
  EXPECT_EQ(packs[0].flights, 2);
  EXPECT_DOUBLE_EQ(packs[0].totalMah, 3000);
  EXPECT_EQ(packs[1].pack, "SN-0042");
  EXPECT_EQ(packs[1].flights, 1);

  // A log that changed packs: the name given for it is the last pack's; the pack flown before
  // the change keeps the name the user gave it.
  AnalysisResult changed = Result(2, 4.0);
  changed.flights[0].packChangedAfter = true;
  history->Record(Hash("d"), "d.csv", LogFormat::kLegacyCsv, changed, "Green");
  EXPECT_EQ(history->LogFlights(Hash("d"))[0].pack, "");
  EXPECT_EQ(history->LogFlights(Hash("d"))[1].pack, "Green");
  EXPECT_TRUE(history->SetPack(Hash("d"), 1, "Yellow"));
  history->Record(Hash("d"), "d.csv", LogFormat::kLegacyCsv, changed, "Green");
  EXPECT_EQ(history->LogFlights(Hash("d"))[0].pack, "Yellow");
}

TEST_P(History, PackFlightsFeedTheTrend) {
  auto history = Open();
  for (int i = 0; i < 4; ++i) {
    AnalysisResult result = Result(1, i);
    result.flights[0].resistanceMilliohm = 20 + 3 * i;
    result.flights[0].dischargeSeconds = 520 - 40 * i;
    const std::string hash = Hash("log " + std::to_string(i));
    history->Record(hash, "log.csv", LogFormat::kLegacyCsv, result);
    history->SetPack(hash, 1, "Blue");
  }
  std::vector<FlightRecord> flights;
  for (const HistoryFlight& f : history->PackFlights("Blue")) flights.push_back(f.flight);
  const PackTrendResult trend = PackTrend(flights);
  EXPECT_EQ(trend.texts,
            (std::vector<std::string>{"Resistance up 45 % over the last 4 flights",
                                      "Discharge time to threshold down from 520 s to 400 s"}));
  EXPECT_TRUE(trend.flagged);
}

TEST_P(History, FlightsOfTheSameTimeComeInTheOrderOfTheirFileNames) {
  auto history = Open();
  // Four logs of one begin time (a generated series, or a clock that was never set), recorded in
  // an order that neither their hashes nor their names follow.
  for (const char* name : {"r53.ulg", "r40.ulg", "r62.ulg", "r46.ulg"}) {
    const std::string hash = Hash(name);
    history->Record(hash, name, LogFormat::kUlog, Result(1, 1.0));
    history->SetPack(hash, 1, "Same day");
  }
  std::vector<std::string> names;
  for (const HistoryFlight& f : history->PackFlights("Same day")) names.push_back(f.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"r40.ulg", "r46.ulg", "r53.ulg", "r62.ulg"}));
}

TEST_P(History, MigratesAnOlderHistory) {
  Admin(kVersion1Schema);
  auto history = Open();
  EXPECT_EQ(history->SchemaVersion(), kHistorySchemaVersion);
  const auto flights = history->PackFlights("Blue");
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(flights[0].fileName, "old.csv");
  EXPECT_EQ(flights[0].flight.dischargeSeconds, 450);
  history.reset();
  // Migration 2 made the pack index (dropping it fails where it is missing).
  Admin("DROP INDEX flights_by_pack");
  // Opening again migrates nothing and keeps the rows.
  EXPECT_EQ(Open()->FlightCount(), 1);
}

TEST_P(History, MigratesAVersion2HistoryInPlace) {
  Admin(kVersion2Schema);
  auto history = Open();
  EXPECT_EQ(history->SchemaVersion(), kHistorySchemaVersion);
  const auto flights = history->PackFlights("Blue");
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(flights[0].fileName, "older.csv");
  EXPECT_DOUBLE_EQ(flights[1].flight.resistanceMilliohm, 21.5);
  EXPECT_DOUBLE_EQ(flights[1].flight.usedMah, 2500);
  // The new figures are unknown for the old flights.
  for (const HistoryFlight& f : flights) {
    EXPECT_TRUE(std::isnan(f.flight.capacityMah));
    EXPECT_TRUE(std::isnan(f.flight.ratedCapacityMah));
    EXPECT_TRUE(std::isnan(f.flight.stateOfHealthPercent));
  }
  // The packs table is there, and the old pack has no details yet.
  EXPECT_TRUE(std::isnan(history->Details("Blue").ratedMah));
  history->SetPackRatedCapacity("Blue", 2700);
  EXPECT_DOUBLE_EQ(history->Details("Blue").ratedMah, 2700);
  // An old flight takes a capacity when its log is analysed again.
  AnalysisResult again = Result(1, 2.0);
  again.flights[0].capacityMah = 2430;
  history->Record("abc", "old.csv", LogFormat::kLegacyCsv, again);
  const auto packs = history->Packs();
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].flights, 2);
  EXPECT_DOUBLE_EQ(packs[0].latestCapacityMah, 2430);
  EXPECT_DOUBLE_EQ(packs[0].latestStateOfHealthPercent, 90);
  history.reset();
  // Migration 3 added the columns (adding one again fails) and the packs table.
  Admin("ALTER TABLE flights DROP COLUMN state_of_health");
  Admin("DROP TABLE packs");
}

TEST_P(History, KeepsTheCapacityFiguresOfEachFlight) {
  auto history = Open();
  AnalysisResult result = Result(3, 1.0);
  result.flights[0].capacityMah = 4310.5;
  result.flights[0].ratedCapacityMah = 5000;
  result.flights[0].stateOfHealthPercent = 86.21;
  result.flights[1].capacityMah = 4200;  // no rated capacity in the log
  history->Record(Hash("a"), "a.ulg", LogFormat::kUlog, result, "SN-7");

  const auto stored = history->LogFlights(Hash("a"));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_DOUBLE_EQ(stored[0].flight.capacityMah, 4310.5);
  EXPECT_DOUBLE_EQ(stored[0].flight.ratedCapacityMah, 5000);
  EXPECT_DOUBLE_EQ(stored[0].flight.stateOfHealthPercent, 86.21);
  EXPECT_DOUBLE_EQ(stored[1].flight.capacityMah, 4200);
  EXPECT_TRUE(std::isnan(stored[1].flight.ratedCapacityMah));
  EXPECT_TRUE(std::isnan(stored[1].flight.stateOfHealthPercent));
  EXPECT_TRUE(std::isnan(stored[2].flight.capacityMah));

  // The pack's rated capacity measures the flights whose log gave none; the flight's own wins.
  history->SetPackRatedCapacity("SN-7", 6000);
  const auto pack = history->PackFlights("SN-7");
  ASSERT_EQ(pack.size(), 3u);
  EXPECT_DOUBLE_EQ(pack[0].flight.stateOfHealthPercent, 86.21);
  EXPECT_DOUBLE_EQ(pack[0].flight.ratedCapacityMah, 5000);
  EXPECT_DOUBLE_EQ(pack[1].flight.stateOfHealthPercent, 70);
  EXPECT_DOUBLE_EQ(pack[1].flight.ratedCapacityMah, 6000);
  EXPECT_TRUE(std::isnan(pack[2].flight.stateOfHealthPercent));  // no capacity
  // As recorded, the flight still has no state of health of its own.
  EXPECT_TRUE(std::isnan(history->LogFlights(Hash("a"))[1].flight.stateOfHealthPercent));
}

TEST_P(History, StoresEachPacksRatedCapacityAndChemistry) {
  auto history = Open();
  EXPECT_TRUE(std::isnan(history->Details("Red").ratedMah));
  EXPECT_EQ(history->Details("Red").chemistry, std::nullopt);
  // A pack may have its details before its first flight; each setter leaves the other figure.
  history->SetPackRatedCapacity("Red", 5000);
  history->SetPackChemistry("Red", Chemistry::kLiHv);
  history->SetPackChemistry("Green", Chemistry::kLiIon);
  EXPECT_DOUBLE_EQ(history->Details("Red").ratedMah, 5000);
  EXPECT_EQ(history->Details("Red").chemistry, Chemistry::kLiHv);
  EXPECT_TRUE(std::isnan(history->Details("Green").ratedMah));
  EXPECT_EQ(history->Details("Green").chemistry, Chemistry::kLiIon);
  history->SetPackRatedCapacity("Red", 4500.5);
  history->SetPackChemistry("Green", Chemistry::kLiPo);
  EXPECT_DOUBLE_EQ(history->Details("Red").ratedMah, 4500.5);
  EXPECT_EQ(history->Details("Red").chemistry, Chemistry::kLiHv);
  EXPECT_EQ(history->Details("Green").chemistry, Chemistry::kLiPo);
  // NaN and none forget them.
  history->SetPackRatedCapacity("Red", FlightRecord::kNoValue);
  history->SetPackChemistry("Red", std::nullopt);
  EXPECT_TRUE(std::isnan(history->Details("Red").ratedMah));
  EXPECT_EQ(history->Details("Red").chemistry, std::nullopt);
  // Another program's chemistry that this one does not know reads as none.
  Admin("UPDATE packs SET chemistry = 'nimh' WHERE name = 'Green'");
  EXPECT_EQ(history->Details("Green").chemistry, std::nullopt);
}

TEST_P(History, PackSummariesCarryTheDetailsAndTheLatestCapacity) {
  auto history = Open();
  // Three flights of "Blue", oldest first; the newest has no capacity figure.
  const double capacities[] = {4800, 4600, FlightRecord::kNoValue};
  for (int i = 0; i < 3; ++i) {
    AnalysisResult result = Result(1, i + 1.0);
    result.flights[0].capacityMah = capacities[i];
    history->Record(Hash("blue " + std::to_string(i)), "b.csv", LogFormat::kLegacyCsv, result,
                    "Blue");
  }
  history->Record(Hash("grey"), "g.csv", LogFormat::kLegacyCsv, Result(1, 1.0), "Grey");
  history->SetPackRatedCapacity("Blue", 5000);
  history->SetPackChemistry("Blue", Chemistry::kLiIon);
  history->SetPackRatedCapacity("Unflown", 1000);

  const auto packs = history->Packs();
  ASSERT_EQ(packs.size(), 2u);  // packs with flights
  EXPECT_EQ(packs[0].pack, "Blue");
  EXPECT_EQ(packs[0].flights, 3);
  EXPECT_DOUBLE_EQ(packs[0].totalMah, 6000);
  EXPECT_DOUBLE_EQ(packs[0].details.ratedMah, 5000);
  EXPECT_EQ(packs[0].details.chemistry, Chemistry::kLiIon);
  EXPECT_DOUBLE_EQ(packs[0].latestCapacityMah, 4600);
  EXPECT_DOUBLE_EQ(packs[0].latestStateOfHealthPercent, 92);
  EXPECT_EQ(packs[1].pack, "Grey");
  EXPECT_TRUE(std::isnan(packs[1].details.ratedMah));
  EXPECT_EQ(packs[1].details.chemistry, std::nullopt);
  EXPECT_TRUE(std::isnan(packs[1].latestCapacityMah));
  EXPECT_TRUE(std::isnan(packs[1].latestStateOfHealthPercent));
}

TEST(StateOfHealthPercent, TheFlightsOwnElseAgainstThePacksRatedCapacity) {
  const double none = FlightRecord::kNoValue;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double capacity, own, packRated, expected;
  };
  const Case cases[] = {
      {4300, 86, 5000, 86},      // the flight's own wins
      {4300, none, 5000, 86},    // computed
      {4300, none, none, none},  // no rated capacity
      {none, none, 5000, none},  // no capacity
      {4300, none, 0, none},     // no sensible rated capacity
      {none, 75, none, 75},
      // Stored values no flight of this program gives: infinities give no figure, a capacity
      // of 0 gives 0 %.
      {inf, none, 5000, none},
      {4300, none, inf, none},
      {0, none, 5000, 0},
  };
  for (const Case& c : cases) {
    FlightRecord f;
    f.capacityMah = c.capacity;
    f.stateOfHealthPercent = c.own;
    const double got = StateOfHealthPercent(f, c.packRated);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.capacity << " " << c.packRated;
    else
      EXPECT_DOUBLE_EQ(got, c.expected) << c.capacity << " " << c.packRated;
  }
}

TEST_P(History, AnEmptyDatabaseGetsTheWholeSchema) {
  Admin("CREATE TABLE unrelated (x INTEGER)");
  auto history = Open();
  EXPECT_EQ(history->SchemaVersion(), kHistorySchemaVersion);
  EXPECT_EQ(history->FlightCount(), 0);
}

TEST_P(History, ANewerSchemaIsRefused) {
  Admin(
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "INSERT INTO schema_version (version) VALUES (99)");
  try {
    Open();
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find("schema version 99, newer"), std::string::npos)
        << e.what();
  }
}

TEST_P(History, TwoProcessesWritingAtOnceLoseNothing) {
  // Both start on an empty database: they create the schema at the same time too.
  constexpr int kLogs = 40;
  const auto write = [&](const std::string& who) {
    auto history = Open();
    for (int i = 0; i < kLogs; ++i) {
      history->Record(Hash(who + std::to_string(i)), who + ".csv", LogFormat::kLegacyCsv,
                      Result(2, i));
      history->SetPack(Hash(who + std::to_string(i)), 1, who);
    }
  };
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    try {
      write("child");
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  write("parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  auto history = Open();
  EXPECT_EQ(history->FlightCount(), 4 * kLogs);
  EXPECT_EQ(history->PackFlights("child").size(), static_cast<std::size_t>(kLogs));
  EXPECT_EQ(history->PackFlights("parent").size(), static_cast<std::size_t>(kLogs));
  if (GetParam() == "sqlite") {
    Admin("PRAGMA integrity_check");
  }
}

// File and pack names are any bytes on Linux: a name that is not UTF-8 is recorded (on
// PostgreSQL with its stray bytes as \xHH), found again by the same name, and never keeps the
// other logs of its group from being recorded.
TEST_P(History, NamesThatAreNotUtf8AreRecordedWithTheOthers) {
  const std::string badName = "/logs/fl\xFFight\xC3.csv";
  const std::string badPack = "Pack \xFE";
  std::vector<LogToRecord> logs(3);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    logs[i].hash = Hash("log" + std::to_string(i));
    logs[i].fileName = i == 1 ? badName : "/logs/good" + std::to_string(i) + ".csv";
    logs[i].family = LogFormat::kLegacyCsv;
    logs[i].result = Result(1, static_cast<double>(i));
    logs[i].packSerial = badPack;
  }
  auto history = Open();
  history->RecordLogs(logs);
  EXPECT_EQ(history->FlightCount(), 3);
  const auto stored = history->LogFlights(logs[1].hash);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].fileName,
            GetParam() == "sqlite" ? badName : std::string("/logs/fl\\xFFight\\xC3.csv"));
  EXPECT_EQ(history->PackFlights(badPack).size(), 3u);
  EXPECT_TRUE(history->SetPack(logs[0].hash, 1, badPack + "2"));
  history->SetPackRatedCapacity(badPack, 5000);
  EXPECT_DOUBLE_EQ(history->Details(badPack).ratedMah, 5000);
  const auto packs = history->Packs();
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(history->PackFlights(packs[0].pack).size(), static_cast<std::size_t>(packs[0].flights));
}

// A log the database refuses is left out of its group; the logs before and after it in the
// group are recorded, and the error names it.
TEST_P(History, ALogTheDatabaseRefusesDoesNotLoseTheOthers) {
  Open();  // the tables
  if (GetParam() == "sqlite") {
    Admin(
        "CREATE TRIGGER refuse BEFORE INSERT ON flights WHEN NEW.file_name = 'refused.csv' "
        "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
  } else {
    Admin(
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.file_name = 'refused.csv' "
        "THEN RAISE EXCEPTION 'refused by a trigger'; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql;"
        "CREATE TRIGGER refuse BEFORE INSERT ON flights FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  std::vector<LogToRecord> logs(4);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    logs[i].hash = Hash("group" + std::to_string(i));
    logs[i].fileName = i == 1 ? "refused.csv" : "fine" + std::to_string(i) + ".csv";
    logs[i].family = LogFormat::kLegacyCsv;
    logs[i].result = Result(2, static_cast<double>(i));
  }
  auto history = Open();
  try {
    history->RecordLogs(logs);
    FAIL() << "no error";
  } catch (const HistoryLogsNotRecorded& e) {
    ASSERT_EQ(e.Logs().size(), 1u);
    EXPECT_EQ(e.Logs()[0].log, 1u);
    EXPECT_NE(e.Logs()[0].reason.find("refused by a trigger"), std::string::npos)
        << e.Logs()[0].reason;
  }
  EXPECT_EQ(history->FlightCount(), 6);
  for (const std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(history->LogFlights(logs[i].hash).size(), 2u);
  EXPECT_TRUE(history->LogFlights(logs[1].hash).empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, History, testing::Values("sqlite", "postgres"),
                         [](const auto& param) { return param.param; });

fs::path FreshDir(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(HistoryOpen, AFolderThatCannotBeMadeGivesAClearMessage) {
  const fs::path dir = FreshDir("zelvana_history_blocked");
  std::ofstream(dir / "file") << "not a folder";
  const std::string path = (dir / "file" / "history.sqlite").string();
  try {
    OpenFlightHistory(path);
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find("Flight history " + path + " cannot be opened"),
              std::string::npos)
        << e.what();
  }
}

TEST(HistoryOpen, AReadOnlyFolderGivesAClearMessageAndAnalysisStillWorks) {
  const fs::path dir = FreshDir("zelvana_history_read_only");
  chmod(dir.c_str(), 0500);
  const std::string path = (dir / "history.sqlite").string();
  if (geteuid() == 0) {
    // root writes anyway; a database file that is not one stands in for it.
    chmod(dir.c_str(), 0700);
    std::ofstream(path) << std::string(4096, 'x');
  }
  try {
    OpenFlightHistory(path);
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find("Flight history " + path), std::string::npos) << e.what();
  }
  chmod(dir.c_str(), 0700);
  AnalysisOptions options;
  AnalysisResult result;
  EXPECT_EQ(AnalyseFile(options, result, ZELVANA_EXAMPLES_DIR "/legacy_good.csv"),
            LogFormat::kLegacyCsv);
  EXPECT_FALSE(result.flights.empty());
}

TEST(HistoryOpen, AServerThatIsNotThereGivesAMessageWithoutThePassword) {
  try {
    OpenFlightHistory("postgresql://pilot:secret@127.0.0.1:1/history");
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("postgresql://pilot:***@127.0.0.1:1/history cannot be opened"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST(HistoryOpen, DefaultPathHonoursXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(DefaultHistoryPath(), "/data/home/zelvana/history.sqlite");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/pilot", 1);
  EXPECT_EQ(DefaultHistoryPath(),
            std::string(std::getenv("HOME")) + "/.local/share/zelvana/history.sqlite");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(HistoryOpen, MasksPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://u:pw@host/db", "postgresql://u:***@host/db"},
      {"postgresql://u@host/db", "postgresql://u@host/db"},
      {"postgresql://host/db?password=pw&sslmode=require",
       "postgresql://host/db?password=***&sslmode=require"},
      {"postgres://u:p%40ss@h:5432/db", "postgres://u:***@h:5432/db"},
      {"/home/u/history.sqlite", "/home/u/history.sqlite"},
      {"postgresql://u:pa/ss@host/db", "postgresql://u:***@host/db"},
      {"postgresql://u:p@ss@host/db", "postgresql://u:***@host/db"},
      {"postgresql://u:pw@[::1:1/db", "postgresql://u:***@[::1:1/db"},
      {"POSTGRESQL://u:pw@host/db", "POSTGRESQL://u:***@host/db"},
      {"postgresql:/u:pw@host/db", "postgresql:/u:***@host/db"},
      {"postgresql://host/db?sslmode=require&pass%77ord=pw",
       "postgresql://host/db?sslmode=require&pass%77ord=***"},
      {"host=h port=1 password=pw dbname=d", "host=h port=1 password=*** dbname=d"},
      {"host=h password = 'p w\\' x' dbname=d", "host=h password = *** dbname=d"},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(MaskHistoryUrl(url), masked) << url;
}

// Whatever form the password takes in the address, and whatever libpq makes of the address, no
// message shows it. Port 1 on this machine: nothing listens, the connection is refused at once.
TEST(HistoryOpen, NoMessageShowsThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"postgresql://u:S3cr/3tPw@127.0.0.1:1/db", "S3cr/3tPw"},
      {"postgresql://u:S3cr@3tPw@127.0.0.1:1/db", "S3cr@3tPw"},
      {"postgresql://u:S3cr%2F3tPw@127.0.0.1:1/db", "S3cr/3tPw"},
      {"postgresql://u@127.0.0.1:1/db?password=S3cr3tPw", "S3cr3tPw"},
      {"postgresql://u@127.0.0.1:1/db?sslmode=disable&password=S3cr%33tPw", "S3cr3tPw"},
      {"postgresql://u@127.0.0.1:1/db?pass%77ord=S3cr3tPw", "S3cr3tPw"},
      {"postgresql://u:S3cr3tPw@[::1:1/db", "S3cr3tPw"},
      {"postgresql://u:S3cr3tPw@127.0.0.1:port/db", "S3cr3tPw"},
      {"postgresql://u:S3cr3tPw@127.0.0.1:1/db?sslmode=bogus", "S3cr3tPw"},
      {"postgresql://u:S3cr3tPw@127.0.0.1:1/db?bogus=1", "S3cr3tPw"},
      {"postgresql://u:S3cr%ZZ3tPw@127.0.0.1:1/db", "S3cr%ZZ3tPw"},
      {"POSTGRESQL://u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"Postgres://u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"postgresql:/u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"postgres:u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"host=127.0.0.1 port=1 password=S3cr3tPw", "S3cr3tPw"},
      {"host=127.0.0.1 port=1 password = 'S3cr 3tPw'", "S3cr 3tPw"},
      {"host=127.0.0.1 port=abc password=S3cr3tPw", "S3cr3tPw"},
      {"host=127.0.0.1 password=S3cr3tPw port='1", "S3cr3tPw"},
  };
  for (const auto& [url, secret] : cases) {
    try {
      OpenFlightHistory(url);
      ADD_FAILURE() << url << " opened";
    } catch (const HistoryError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find(secret), std::string::npos) << url << ": " << text;
      EXPECT_EQ(text.find("S3cr"), std::string::npos) << url << ": " << text;
      EXPECT_NE(text.find("***"), std::string::npos) << url << ": " << text;
    }
  }
}

// PostgreSQL addresses in every spelling libpq takes are PostgreSQL addresses; a "postgres...:"
// address of another form is an error, never the name of a SQLite file (whose folder would hold
// the password).
TEST(HistoryOpen, PostgresAddressesAreNeverFileNames) {
  const fs::path dir = FreshDir("zelvana_history_addresses");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql:/u:pw@127.0.0.1/db", "is not a PostgreSQL address"},
      {"postgres:u:pw@127.0.0.1/db", "is not a PostgreSQL address"},
      {"postgresq://u:pw@127.0.0.1/db", "is not a PostgreSQL address"},
      {"POSTGRESQL://u:pw@127.0.0.1:1/db", "cannot be opened"},
      {"PostgreS://u:pw@127.0.0.1:1/db", "cannot be opened"},
      {"host=127.0.0.1 port=1 password=pw", "cannot be opened"},
      {" dbname = d host=127.0.0.1 port=1", "cannot be opened"},
  };
  for (const auto& [url, message] : cases) {
    try {
      OpenFlightHistory(url);
      ADD_FAILURE() << url << " opened";
    } catch (const HistoryError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << url << ": " << e.what();
    }
  }
  // "sqlite:" in any case is a file.
  OpenFlightHistory("SQLite:h.sqlite");
  EXPECT_TRUE(fs::exists(dir / "h.sqlite"));
  fs::remove(dir / "h.sqlite");
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_empty(dir)) << "a history file or folder was made";
}

// The stored text of a name on PostgreSQL: valid UTF-8 as it is, every other byte as \xHH.
TEST(HistoryOpen, PostgresTextKeepsUtf8AndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.csv", "plain.csv"},
      {"Flug \xC3\xBC \xE2\x82\xAC \xF0\x9F\x9A\x81.csv",
       "Flug \xC3\xBC \xE2\x82\xAC \xF0\x9F\x9A\x81.csv"},
      {"a\xFF"
       "b",
       "a\\xFFb"},
      {"a\xC3", "a\\xC3"},                           // cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, stored] : cases) EXPECT_EQ(history::PostgresText(text), stored) << text;
}

// A SQLite file that is not this program's history (its tables in the way, a newer schema) is
// refused and left exactly as it was: not even switched to WAL.
TEST(HistoryOpen, AFileThatIsNotOurHistoryIsLeftAsItWas) {
  const char* schemas[] = {
      "CREATE TABLE flights (id INTEGER PRIMARY KEY, pilot TEXT);"
      "INSERT INTO flights (pilot) VALUES ('someone')",
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "INSERT INTO schema_version (version) VALUES (99)",
  };
  const fs::path dir = FreshDir("zelvana_history_foreign");
  for (const char* schema : schemas) {
    const fs::path path = dir / "other.sqlite";
    fs::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::ifstream before(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(before), {}};
    EXPECT_THROW(OpenFlightHistory(path.string()), HistoryError) << schema;
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes) << schema;
    EXPECT_FALSE(fs::exists(path.string() + "-wal")) << schema;
    EXPECT_EQ(static_cast<int>(bytes.at(18)), 1) << "the file is in rollback-journal mode";
  }
  // Our own history is switched to WAL as before.
  const fs::path ours = dir / "ours.sqlite";
  OpenFlightHistory(ours.string());
  std::ifstream file(ours, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(static_cast<int>(bytes.at(18)), 2) << "WAL";
}

}  // namespace
}  // namespace zelvana

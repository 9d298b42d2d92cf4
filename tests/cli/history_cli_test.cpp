// zelvana-cli --history, --history-db and --pack: every analysed log recorded once (by the hash
// of its content), re-runs update, pack names from the command line and from the log, a history
// that cannot be opened, and output that stays what it was. On SQLite always, on PostgreSQL
// where ZELVANA_TEST_PG_URL names a server (scripts/test-postgres).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/flight_history.h"
#include "cli/command.h"
#include "cli_runner.h"
#include "common/sha256.h"
#include "test_util.h"
#include "tools/loggen/legacy.h"
#include "tools/loggen/mavlink.h"
#include "tools/loggen/ulog.h"

namespace zelvana::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test (and the programs it starts), and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string LegacyLog(std::size_t example) {
  return loggen::GenerateLegacyLog(loggen::LegacyExamples().at(example).scenario);
}

std::string UlogLog(std::uint16_t serial) {
  loggen::UlogFlightOptions o;
  o.flightSeconds = 180;
  o.serialNumber = serial;
  return loggen::UlogFlight(o);
}

std::string MavlinkLog(const std::string& serial) {
  loggen::MavlinkLogOptions o;
  o.flightSeconds = 300;
  o.attitudeHz = 4;
  o.serialMessage = loggen::MavSerialMessage::kBatteryInfo;
  o.serialNumber = serial;
  return loggen::GenerateMavlinkLog(o);
}

// A folder with logs and a data folder of its own: XDG_DATA_HOME points there, so that the
// default history of a test is never the user's.
class HistoryCliBase : public ::testing::Test {
 protected:
  HistoryCliBase() : data_("XDG_DATA_HOME", (dir_.path() / "data").string()) {
    fs::create_directories(dir_.path() / "logs");
  }

  std::string Write(const std::string& name, const std::string& content) {
    return dir_.Write("logs/" + name, content);
  }
  CliResult Run(const std::vector<std::string>& args) { return RunCli(args, dir_.path().string()); }
  fs::path DefaultHistory() const { return dir_.path() / "data/zelvana/history.sqlite"; }

  TempDir dir_;
  ScopedEnv data_;
};

// The key paths on both databases: the history is named with --history-db.
class HistoryCli : public HistoryCliBase, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      const char* base = std::getenv("ZELVANA_TEST_PG_URL");
      if (!base || !base[0]) GTEST_SKIP() << "ZELVANA_TEST_PG_URL is not set";
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
      const std::string schema = "zelvana_cli_" + name;
      url_ = std::string(base) + (std::string(base).find('?') == std::string::npos ? "?" : "&") +
             "options=-csearch_path%3D" + schema;
      std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(base), PQfinish);
      ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
      PQsetNoticeProcessor(
          c.get(), [](void*, const char*) {}, nullptr);
      PGresult* r =
          PQexec(c.get(),
                 ("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema).c_str());
      const auto status = PQresultStatus(r);
      PQclear(r);
      ASSERT_EQ(status, PGRES_COMMAND_OK) << PQerrorMessage(c.get());
    } else {
      url_ = "sqlite:" + (dir_.path() / "team.sqlite").string();
    }
  }

  std::unique_ptr<FlightHistory> Open() { return OpenFlightHistory(url_); }

  std::string url_;
};

TEST_P(HistoryCli, RecordsEachLogOnceAndARerunUpdatesIt) {
  const std::string good = LegacyLog(0);
  Write("good.csv", good);
  Write("change.csv", LegacyLog(4));  // a pack change: two segments
  Write("px4.ulg", UlogLog(4711));
  const CliResult first = Run({"-q", "--history-db", url_, "logs"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");

  auto history = Open();
  const int recorded = history->FlightCount();
  const auto flights = history->LogFlights(Sha256Hex(good));
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(flights[0].fileName, (dir_.path() / "logs/good.csv").string());
  EXPECT_EQ(flights[0].family, static_cast<int>(LogFormat::kLegacyCsv));
  EXPECT_FALSE(flights[0].flight.verdict.Text().empty());
  EXPECT_GE(recorded, 3);

  // Again, with other options: the same rows, their figures as this run found them.
  const CliResult again = Run({"-q", "--diagnostic", "--history-db", url_, "logs"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  history = Open();
  EXPECT_EQ(history->FlightCount(), recorded);
  EXPECT_EQ(history->LogFlights(Sha256Hex(good)).size(), 1u);
  EXPECT_FALSE(fs::exists(DefaultHistory())) << "--history-db wrote the default history";
}

TEST_P(HistoryCli, ACopiedOrRenamedLogIsCountedOnce) {
  const std::string log = LegacyLog(0);
  Write("a.csv", log);
  Write("b.csv", log);
  EXPECT_EQ(Run({"-q", "--history-db", url_, "logs"}).exitCode, 0);
  auto history = Open();
  EXPECT_EQ(history->FlightCount(), 1);
  fs::rename(dir_.path() / "logs/b.csv", dir_.path() / "logs/renamed.csv");
  fs::remove(dir_.path() / "logs/a.csv");
  EXPECT_EQ(Run({"-q", "--history-db", url_, "logs/renamed.csv"}).exitCode, 0);
  history = Open();
  EXPECT_EQ(history->FlightCount(), 1);
  // The row names the log where it was seen last.
  EXPECT_EQ(history->LogFlights(Sha256Hex(log)).at(0).fileName,
            (dir_.path() / "logs/renamed.csv").string());
}

TEST_P(HistoryCli, PackFromTheCommandLineUnlessTheLogNamesIt) {
  const std::string legacy = LegacyLog(0), px4 = UlogLog(4711), tlog = MavlinkLog("ZP-0042");
  Write("legacy.csv", legacy);
  Write("px4.ulg", px4);
  Write("flight.tlog", tlog);
  EXPECT_EQ(Run({"-q", "--history-db", url_, "--pack", "Blue 7", "logs"}).exitCode, 0);
  auto history = Open();
  EXPECT_EQ(history->LogFlights(Sha256Hex(legacy)).at(0).pack, "Blue 7");
  EXPECT_EQ(history->LogFlights(Sha256Hex(px4)).at(0).pack, "4711");
  EXPECT_EQ(history->LogFlights(Sha256Hex(tlog)).at(0).pack, "ZP-0042");
  EXPECT_EQ(history->PackFlights("Blue 7").size(), 1u);

  // A run without --pack keeps the name; another --pack renames.
  EXPECT_EQ(Run({"-q", "--history-db", url_, "logs/legacy.csv"}).exitCode, 0);
  EXPECT_EQ(Open()->LogFlights(Sha256Hex(legacy)).at(0).pack, "Blue 7");
  EXPECT_EQ(Run({"-q", "--history-db", url_, "--pack=Red 2", "logs/legacy.csv"}).exitCode, 0);
  EXPECT_EQ(Open()->LogFlights(Sha256Hex(legacy)).at(0).pack, "Red 2");
}

TEST_P(HistoryCli, RatedCapacityAndChemistryAreStoredForThePack) {
  Write("legacy.csv", LegacyLog(0));
  const auto run = [this](std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "--history-db", url_});
    args.push_back("logs");
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
  };
  run({"--pack", "Blue 7", "--rated-mah", "5000", "--chemistry", "lihv"});
  PackDetails blue = Open()->Details("Blue 7");
  EXPECT_DOUBLE_EQ(blue.ratedMah, 5000);
  EXPECT_EQ(blue.chemistry, Chemistry::kLiHv);
  // One of them given: the other stays.
  run({"--pack", "Blue 7", "--rated-mah=4800"});
  blue = Open()->Details("Blue 7");
  EXPECT_DOUBLE_EQ(blue.ratedMah, 4800);
  EXPECT_EQ(blue.chemistry, Chemistry::kLiHv);
  // Without --pack they are this run's only; the pack's summary carries them.
  run({"--rated-mah", "1000", "--chemistry", "liion"});
  blue = Open()->Details("Blue 7");
  EXPECT_DOUBLE_EQ(blue.ratedMah, 4800);
  EXPECT_EQ(blue.chemistry, Chemistry::kLiHv);
  const auto packs = Open()->Packs();
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_DOUBLE_EQ(packs[0].details.ratedMah, 4800);
}

TEST_P(HistoryCli, APacksStoredDetailsFeedTheAnalysisUnlessGiven) {
  Open()->SetPackRatedCapacity("Red", 2200);
  Open()->SetPackChemistry("Red", Chemistry::kLiIon);
  const auto options = [this](std::vector<std::string> args) {
    args.insert(args.begin(), {"--history-db", url_});
    args.push_back("logs");
    std::string problem;
    const std::optional<cli::CliOptions> parsed = cli::ParseCommandLine(args, problem);
    EXPECT_TRUE(parsed) << problem;
    auto history = Open();
    return cli::WithPackDetails(*parsed, *history);
  };
  const AnalysisOptions stored = options({"--pack", "Red"});
  EXPECT_DOUBLE_EQ(stored.ratedCapacityMah, 2200);
  EXPECT_EQ(stored.chemistry, Chemistry::kLiIon);
  const AnalysisOptions given = options({"--pack", "Red", "--rated-mah", "2000"});
  EXPECT_DOUBLE_EQ(given.ratedCapacityMah, 2000);
  EXPECT_EQ(given.chemistry, Chemistry::kLiIon);
  // A pack without details, and a run without --pack, leave the options as given.
  const AnalysisOptions unknown = options({"--pack", "Grey"});
  EXPECT_TRUE(std::isnan(unknown.ratedCapacityMah));
  EXPECT_EQ(unknown.chemistry, std::nullopt);
  const AnalysisOptions noPack = options({"--chemistry", "lipo"});
  EXPECT_TRUE(std::isnan(noPack.ratedCapacityMah));
  EXPECT_EQ(noPack.chemistry, Chemistry::kLiPo);
  // Looking a pack up stores nothing for it.
  EXPECT_TRUE(std::isnan(Open()->Details("Grey").ratedMah));
  EXPECT_DOUBLE_EQ(Open()->Details("Red").ratedMah, 2000);
}

TEST_P(HistoryCli, LogsWithoutFlightsOrWithErrorsAreNotRecorded) {
  Write("notes.txt", PadTo("Shopping list\n", 12000, "batteries, propellers\n"));
  Write("damaged.csv", loggen::LegacyHeader() + "\n" + std::string(20000, '7'));
  Write("small.csv", "tiny");
  const CliResult run = Run({"-q", "--history-db", url_, "logs"});
  EXPECT_EQ(run.exitCode, 1);  // the damaged log, as without --history
  EXPECT_EQ(Open()->FlightCount(), 0);
}

// More logs than one transaction takes: every one is recorded, once.
TEST_P(HistoryCli, ManyLogsAreRecordedInGroups) {
  loggen::LegacyScenario scenario = loggen::LegacyExamples().at(0).scenario;
  std::vector<std::string> logs;
  for (int i = 0; i < 70; ++i) {
    scenario.seed = 1000 + static_cast<std::uint64_t>(i);
    logs.push_back(loggen::GenerateLegacyLog(scenario));
    Write("log" + std::to_string(100 + i) + ".csv", logs.back());
  }
  const CliResult run = Run({"-q", "--history-db", url_, "--pack", "P", "logs"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto history = Open();
  EXPECT_EQ(history->FlightCount(), 70);
  EXPECT_EQ(history->PackFlights("P").size(), 70u);
  for (const std::string& log : logs) EXPECT_EQ(history->LogFlights(Sha256Hex(log)).size(), 1u);
}

// Two runs at once over the same logs into one history: both finish cleanly, and every flight is
// there once.
TEST_P(HistoryCli, TwoRunsAtOnceRecordEveryFlightOnce) {
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < loggen::LegacyExamples().size(); ++i) {
    logs.push_back(LegacyLog(i));
    Write("legacy" + std::to_string(i) + ".csv", logs.back());
  }
  Write("px4.ulg", UlogLog(4711));
  CliResult results[2];
  {
    std::vector<std::thread> runs;
    for (CliResult& result : results)
      runs.emplace_back([this, &result] {
        result = Run({"-q", "-j", "1", "--history-db", url_, "logs"});
      });
    for (std::thread& run : runs) run.join();
  }
  for (const CliResult& result : results) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  // One run alone into a fresh history gives the same count.
  auto history = Open();
  const int together = history->FlightCount();
  for (const std::string& log : logs) EXPECT_FALSE(history->LogFlights(Sha256Hex(log)).empty());
  const std::string alone = "sqlite:" + (dir_.path() / "alone.sqlite").string();
  EXPECT_EQ(Run({"-q", "--history-db", alone, "logs"}).exitCode, 0);
  EXPECT_EQ(OpenFlightHistory(alone)->FlightCount(), together);
}

// A file name that is not UTF-8, and a pack name that is not either: every log of the run is
// recorded, the one with that name too.
TEST_P(HistoryCli, NamesThatAreNotUtf8AreRecordedLikeAnyOther) {
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < 3; ++i) logs.push_back(LegacyLog(i));
  Write("a.csv", logs[0]);
  Write("b\xFF\xFE.csv", logs[1]);
  Write("c.csv", logs[2]);
  const std::string pack = "Pack \xE9t\xE9";  // Latin-1
  const CliResult run = Run({"-q", "--history-db", url_, "--pack", pack, "logs"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto history = Open();
  for (const std::string& log : logs) EXPECT_EQ(history->LogFlights(Sha256Hex(log)).size(), 1u);
  EXPECT_EQ(history->PackFlights(pack).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Databases, HistoryCli, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

using HistoryCliSqlite = HistoryCliBase;

TEST_F(HistoryCliSqlite, HistoryUsesTheDefaultFileUnderXdgDataHome) {
  const std::string log = LegacyLog(0);
  Write("good.csv", log);
  const CliResult run = Run({"--history", "logs/good.csv"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(fs::exists(DefaultHistory()));
  EXPECT_EQ(OpenFlightHistory(DefaultHistory().string())->LogFlights(Sha256Hex(log)).size(), 1u);
}

// Every output (protocol of one log and of several, JSON, summary table) is the same with and
// without the history, and nothing is recorded without it.
TEST_F(HistoryCliSqlite, OutputIsTheSameWithAndWithoutHistory) {
  Write("good.csv", LegacyLog(0));
  Write("px4.ulg", UlogLog(4711));
  const std::vector<std::vector<std::string>> runs = {{"logs/good.csv"},
                                                      {"logs/px4.ulg"},
                                                      {"-j", "2", "logs"},
                                                      {"--json", "logs"},
                                                      {"--summary", "csv", "logs"},
                                                      {"--summary", "json", "logs/px4.ulg"}};
  for (const auto& args : runs) {
    const CliResult plain = Run(args);
    ASSERT_FALSE(fs::exists(DefaultHistory())) << "recorded without --history";
    std::vector<std::string> withHistory = {"--history", "--pack", "P1"};
    withHistory.insert(withHistory.end(), args.begin(), args.end());
    const CliResult recorded = Run(withHistory);
    EXPECT_EQ(recorded.out, plain.out) << args.back();
    EXPECT_EQ(recorded.err, plain.err) << args.back();
    EXPECT_EQ(recorded.exitCode, plain.exitCode) << args.back();
    fs::remove_all(dir_.path() / "data");
  }
}

// A history in the way of a file, or in a folder without write permission: one message on
// standard error, the analysis as always, exit status 1 (3 when --fail-on matched).
TEST_F(HistoryCliSqlite, UnopenableHistoryGivesOneMessageAndTheAnalysis) {
  Write("good.csv", LegacyLog(0));
  Write("waste.csv", LegacyLog(3));
  dir_.Write("blocker", "a file where the history's folder should be");
  const CliResult plain = Run({"logs"});
  const CliResult run = Run({"--history-db", "blocker/history.sqlite", "logs"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, plain.out);
  EXPECT_EQ(run.err.rfind("zelvana-cli: error: no flights recorded: Flight history ", 0), 0u)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(Run({"--history-db", "blocker/h.sqlite", "--fail-on", "waste", "logs"}).exitCode, 3);
}

TEST_F(HistoryCliSqlite, ReadOnlyDataFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Write("good.csv", LegacyLog(0));
  fs::create_directories(dir_.path() / "data");
  ::chmod((dir_.path() / "data").c_str(), 0555);
  const CliResult plain = Run({"logs/good.csv"});
  const CliResult run = Run({"--history", "logs/good.csv"});
  ::chmod((dir_.path() / "data").c_str(), 0755);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, plain.out);
  EXPECT_NE(run.err.find("no flights recorded"), std::string::npos) << run.err;
}

TEST_F(HistoryCliSqlite, PasswordIsNeverShown) {
  Write("good.csv", LegacyLog(0));
  // Port 1 on this machine: nothing listens, the connection is refused at once.
  const CliResult run =
      Run({"--history-db", "postgresql://pilot:s3cret@127.0.0.1:1/flights", "logs/good.csv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("postgresql://pilot:***@127.0.0.1:1/flights"), std::string::npos)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Every form of PostgreSQL address: the password is never on standard error, and nothing is
// written beside the run (no SQLite file named after the address).
TEST_F(HistoryCliSqlite, NoAddressShowsItsPasswordOrBecomesAFile) {
  Write("good.csv", LegacyLog(0));
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://pilot:S3cr/3tPw@127.0.0.1:1/flights", "S3cr/3tPw"},
      {"postgresql://pilot:S3cr@3tPw@127.0.0.1:1/flights", "S3cr@3tPw"},
      {"postgresql://pilot@127.0.0.1:1/flights?password=S3cr3tPw", "S3cr3tPw"},
      {"postgresql://pilot@127.0.0.1:1/flights?password=S3cr%33tPw", "S3cr3tPw"},
      {"postgresql://u:S3cr3tPw@[::1:1/db", "S3cr3tPw"},
      {"postgresql:/u:S3cr3tPw@127.0.0.1/db", "S3cr3tPw"},
      {"POSTGRESQL://u:S3cr3tPw@127.0.0.1:1/db", "S3cr3tPw"},
      {"host=127.0.0.1 port=1 password=S3cr3tPw", "S3cr3tPw"},
  };
  const auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  for (const auto& [url, secret] : cases) {
    const CliResult run = Run({"--history-db", url, "logs/good.csv"});
    EXPECT_EQ(run.exitCode, 1) << url;
    EXPECT_EQ(run.err.find("S3cr"), std::string::npos) << url << ": " << run.err;
    EXPECT_EQ(run.err.rfind("zelvana-cli: error: no flights recorded: Flight history ", 0), 0u)
        << url << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(entries(), before) << url;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "data")) << "a history was made";
}

TEST_F(HistoryCliSqlite, UsageErrors) {
  Write("good.csv", LegacyLog(0));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--pack", "P1", "logs/good.csv"},
                                             {"--history-db", "", "logs/good.csv"},
                                             {"--history", "--pack", "", "logs/good.csv"},
                                             {"--history-db"}}) {
    const CliResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args.front();
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(DefaultHistory()));
}

}  // namespace
}  // namespace zelvana::testing

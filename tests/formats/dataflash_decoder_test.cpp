// The dataflash decoder on small logs built in code, and on whole generated flights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/dataflash_decoder.h"
#include "tools/loggen/dataflash.h"

namespace zelvana::testing {
namespace {

using loggen::DataflashFlight;
using loggen::DataflashFlightOptions;
using loggen::DataflashWriter;
using loggen::DfType;
using loggen::DfValue;
namespace df = loggen::df;

// Everything the decoder reports, in order.
struct Recorder : DataflashVisitor {
  // The lists stay in the order of the calls, so a test that compares a whole list also checks
  // order and missing or extra reports. Pairs hold the time first, in microseconds, then the
  // value.
  std::vector<DataflashBatterySample> battery;
  std::vector<std::pair<std::uint64_t, bool>> arming, landed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gps;
  std::vector<std::pair<std::uint64_t, std::string>> messages;
  std::vector<std::pair<std::string, double>> parameters;
  // Not set by a callback: Decode() fills it from the decoder's return value, so it holds nothing
  // useful while the walk is still running.
  DataflashInfo info;

  // One entry for each report, with as many voltages as the message has cell columns.
  std::vector<std::pair<std::uint64_t, std::vector<double>>> cells;

  void OnBattery(const DataflashBatterySample& s) override { battery.push_back(s); }
  // The span and the string views below are copied into owned containers, because Decode() returns
  // the recorder after the buffer it read from is gone.
  void OnCellVoltages(std::uint64_t t, std::span<const double> volts) override {
    cells.emplace_back(t, std::vector<double>(volts.begin(), volts.end()));
  }
  void OnArming(std::uint64_t t, bool armed) override { arming.emplace_back(t, armed); }
  void OnLanded(std::uint64_t t, bool l) override { landed.emplace_back(t, l); }
  void OnGpsUtc(std::uint64_t t, std::uint64_t unixUs) override { gps.emplace_back(t, unixUs); }
  void OnMessage(std::uint64_t t, std::string_view text) override {
    messages.emplace_back(t, std::string(text));
  }
  // The third argument, a second number that comes with the parameter, is not recorded.
  void OnParameter(std::string_view name, double value, double) override {
    parameters.emplace_back(std::string(name), value);
  }
  // Returns the first value recorded under this name. For an absent name it is NaN, which equals
  // nothing, so a comparison with it fails instead of passing by chance.
  double Parameter(const std::string& name) const {
    for (const auto& [n, v] : parameters)
      if (n == name) return v;
    return std::nan("");
  }
};

// Decodes a copy of exactly `bytes`, so that a read beyond its end hits the allocation's end.
Recorder Decode(std::string_view bytes) {
  // A std::string keeps a NUL behind its last byte, and a view of a cut log has the rest of the
  // log there. Either would hide a read past the end; the vector's allocation stops at the last
  // byte.
  const std::vector<char> copy(bytes.begin(), bytes.end());
  Recorder r;
  r.info = DecodeDataflash(std::string_view(copy.data(), copy.size()), r);
  return r;
}

// Type numbers are only labels that a FMT binds to a name and a layout. Several tests bind
// kOtherType to a second BAT, BCL or MSG instead of kPing, so the two numbers must differ.
constexpr std::uint8_t kBatType = 50, kOtherType = 51;
// A message of another type, to see that the walk goes on after damage.
constexpr DfType kPing{kOtherType, "PING", "QB", "TimeUS,N"};
// A minimal BAT.
constexpr DfType kSmallBat{kBatType, "BAT", "Qff", "TimeUS,Volt,Curr"};

// Just the voltages, in log order. Tests give each sample its own voltage, so one comparison shows
// which packets were read and which were not.
std::vector<double> Volts(const Recorder& r) {
  std::vector<double> v;
  for (const auto& s : r.battery) v.push_back(s.voltage);
  return v;
}

// ---- Recognising a log ----

TEST(DataflashDetect, RecognisesTheFmtOfFmtAtTheStart) {
  // The writer puts the FMT that describes FMT itself in front, without being asked. That packet
  // is 89 bytes long, so the FMT of BAT starts at offset 89.
  const std::string log = DataflashWriter().Define(kSmallBat).Take();
  EXPECT_TRUE(LooksLikeDataflash(log));
  // Nine bytes are the least that can be recognised: three of header, the described type, its
  // length and the four bytes of the name. With eight the name is incomplete.
  EXPECT_TRUE(LooksLikeDataflash(log.substr(0, 9)));
  EXPECT_FALSE(LooksLikeDataflash(log.substr(0, 8)));
  EXPECT_FALSE(LooksLikeDataflash(""));
  EXPECT_FALSE(LooksLikeDataflash(log.substr(89)));  // starts with the FMT of BAT
  // Offset 4 holds the length that FMT gives for itself, 89, and offset 7 the T of its name. Each
  // copy changes one byte only, so each check is tested by itself.
  std::string wrongLength = log;
  wrongLength[4] = 88;
  EXPECT_FALSE(LooksLikeDataflash(wrongLength));
  std::string wrongName = log;
  wrongName[7] = 'X';
  EXPECT_FALSE(LooksLikeDataflash(wrongName));
  // Long enough to be judged by its content and not by its size. The explicit 9 is needed because
  // the bytes contain NULs, at which a plain literal would end.
  EXPECT_FALSE(LooksLikeDataflash(std::string("\xFD\x09\x00\x00\x00\x01\x01\x00\x00", 9)));
}

// ---- Layouts ----

// The same BAT values under layouts of different column order, types and extra columns.
TEST(DataflashLayout, ColumnsAreFoundByNameInAnyOrder) {
  struct Layout {
    const char* format;
    const char* columns;
  };
  const Layout layouts[] = {
      {"QBfffffcfB", "TimeUS,Inst,Volt,VoltR,Curr,CurrTot,EnrgTot,Temp,Res,RemPct"},
      {"fBfQNfffdZB", "Res,RemPct,CurrTot,TimeUS,Label,Curr,Volt,EnrgTot,Extra,Note,Instance"},
      {"ddddddQ", "EnrgTot,Volt,Res,Curr,CurrTot,RemPct,TimeUS"},
  };
  // Values by column name, shared by the three layouts. The measured ones, such as 15.5 and 0.125,
  // are exact in a 32-bit float, so the exact comparisons below hold for f and d columns alike.
  // VoltR differs from Volt, so mixing them up would show.
  const std::vector<std::pair<std::string, double>> values = {
      {"TimeUS", 123456789}, {"Volt", 15.5}, {"Curr", 12.25}, {"CurrTot", 850.5},
      {"EnrgTot", 12.75},    {"RemPct", 77}, {"Res", 0.125},  {"Inst", 0},
      {"Instance", 0},       {"VoltR", 16},  {"Temp", 25},    {"Extra", 1e9}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.columns);
    DataflashWriter w;
    w.Define({kBatType, "BAT", l.format, l.columns});
    // The row is built in the order of this layout's columns by cutting one name after another off
    // the list.
    std::vector<DfValue> row;
    std::string_view cols = l.columns;
    while (!cols.empty()) {
      const std::size_t comma = cols.find(',');
      const std::string_view name = cols.substr(0, comma);
      // The last name has no comma: find() gives npos, substr(0, npos) takes all that is left, and
      // the list must then be emptied by hand or the loop would not end.
      cols = comma == std::string_view::npos ? "" : cols.substr(comma + 1);
      // Stays text for columns without a number in the table, Label and Note, whose format
      // characters N and Z are text.
      DfValue v("text");
      for (const auto& [n, x] : values)
        if (n == name) v = name == "TimeUS" ? DfValue(std::uint64_t{123456789}) : DfValue(x);
      row.push_back(v);
    }
    w.Write(kBatType, row.data(), row.size());
    const Recorder r = Decode(w.bytes());
    ASSERT_EQ(r.battery.size(), 1u);
    const DataflashBatterySample& s = r.battery[0];
    EXPECT_EQ(s.timeUs, 123456789u);
    EXPECT_DOUBLE_EQ(s.voltage, 15.5);
    EXPECT_DOUBLE_EQ(s.current, 12.25);
    EXPECT_DOUBLE_EQ(s.consumedMah, 850.5);
    EXPECT_DOUBLE_EQ(s.energyWh, 12.75);
    EXPECT_DOUBLE_EQ(s.remainingPercent, 77);
    EXPECT_DOUBLE_EQ(s.resistance, 0.125);
    EXPECT_FALSE(s.fromCurr);
    EXPECT_TRUE(r.info.problem.empty()) << r.info.problem;
  }
}

// Checks that messages which only describe others give no samples and no complaint, and that they
// are not counted as skipped bytes.
TEST(DataflashLayout, UnitsMultipliersAndEmptyMessagesArePassedOver) {
  DataflashWriter w;
  w.Define(df::kUnit).Define(df::kMult).Define(df::kFmtu).Define(kSmallBat);
  // Such a packet is three bytes long and has no payload. It is written singly and twice in a row
  // below, so the walk has to advance by the header alone and find the next packet right behind
  // it.
  w.Define({40, "STRT", "", ""});  // a message of the header alone
  w.Write(df::kUnit.type, {0, 'V', "V"}).Write(df::kMult.type, {0, '2', 0.01});
  w.Write(df::kFmtu.type, {0, kBatType, "svA", "F00"});
  w.Write(40, {}).Write(kBatType, {1000, 12.0, 1.0}).Write(40, {}).Write(40, {});
  w.Write(kBatType, {2000, 11.0, 1.0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), (std::vector<double>{12.0, 11.0}));
  EXPECT_EQ(r.info.skippedBytes, 0u);
  EXPECT_TRUE(r.info.problem.empty()) << r.info.problem;
}

TEST(DataflashLayout, ARedefinedTypeIsReadWithItsNewLayout) {
  DataflashWriter w;
  w.Define(kSmallBat).Write(kBatType, {1000, 12.0, 1.0});
  // Both layouts have 16 bytes of payload, so the length is 19 either way. With the old layout
  // kept, the walk would stay in step and only the values would be wrong: Volt moves from offset 8
  // of the payload to offset 12.
  w.Define({kBatType, "BAT", "fQf", "Curr,TimeUS,Volt"}).Write(kBatType, {2.0, 2000, 11.5});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.battery.size(), 2u);
  EXPECT_DOUBLE_EQ(r.battery[1].voltage, 11.5);
  EXPECT_DOUBLE_EQ(r.battery[1].current, 2.0);
  EXPECT_EQ(r.battery[1].timeUs, 2000u);
}

TEST(DataflashLayout, FmtCannotRedefineFmt) {
  DataflashWriter w;
  // If this took effect, the 89-byte FMT of BAT that follows would be stepped over as a packet of
  // 20 bytes, BAT would stay undefined and the list of voltages would be empty.
  w.DefineRaw(128, 20, "FMT", "BB", "Type,Length");
  w.Define(kSmallBat).Write(kBatType, {1000, 12.0, 1.0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), std::vector<double>{12.0});
}

// ---- Battery ----

TEST(DataflashBattery, AbsentColumnsAreNaN) {
  DataflashWriter w;
  // Only two of three values are given; the writer fills Curr with zero. A column that exists and
  // holds 0 must stay distinct from a column that the layout lacks.
  w.Define(kSmallBat).Write(kBatType, {5000, 16.2});
  // A second type number with the same name BAT. Both give samples, since the name decides what a
  // message is and not its number.
  w.Define({kOtherType, "BAT", "Qf", "TimeUS,Volt"}).Write(kOtherType, {6000, 16.1});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.battery.size(), 2u);
  EXPECT_DOUBLE_EQ(r.battery[0].current, 0.0);  // written as 0, present
  EXPECT_TRUE(std::isnan(r.battery[1].current));
  for (const auto& s : r.battery) {
    EXPECT_TRUE(std::isnan(s.consumedMah));
    EXPECT_TRUE(std::isnan(s.energyWh));
    EXPECT_TRUE(std::isnan(s.remainingPercent));
    EXPECT_TRUE(std::isnan(s.resistance));
  }
}

// The instance column has two spellings, and both must be honoured. The other instances carry the
// same times but 8.0 and 4.0 V, so a sample that slips through shows in the list.
TEST(DataflashBattery, OnlyInstanceZeroIsRead) {
  for (const char* instance : {"Inst", "Instance"}) {
    SCOPED_TRACE(instance);
    DataflashWriter w;
    w.Define({kBatType, "BAT", "QBf", std::string("TimeUS,") + instance + ",Volt"});
    w.Write(kBatType, {1000, 0, 16.0}).Write(kBatType, {1000, 1, 8.0});
    w.Write(kBatType, {2000, 0, 15.5}).Write(kBatType, {2000, 2, 4.0});
    EXPECT_EQ(Volts(Decode(w.bytes())), (std::vector<double>{16.0, 15.5}));
  }
}

// BCL: the cells of instance 0, millivolts in integer columns, as many as the message has.
TEST(DataflashBattery, BclCellVoltages) {
  DataflashWriter w;
  w.Define(df::kBcl);
  // Only six cells are given here, while the layout has twelve cell columns. The writer fills the
  // others with zero.
  w.Write(df::kBcl.type, {1000, 0, 16.4, 4101u, 4099u, 4102u, 4098u, 65535u, 65535u});
  w.Write(df::kBcl.type, {1000, 1, 8.2, 4100u, 4100u});            // another battery
  w.Define({kOtherType, "BCL", "QfHHH", "TimeUS,Volt,V1,V2,V3"});  // before 4.0: no instance
  w.Write(kOtherType, {2000, 12.0, 4000u, 3990u, 4010u});
  // Float cell columns are already in volts and must not be divided by 1000: 3.95 stays 3.95,
  // while 4000 in an H column becomes 4.0.
  w.Define({kBatType, "BCL", "Qff", "TimeUS,V1,V2"});
  w.Write(kBatType, {3000, 3.95, 3.97});
  w.Define({kOtherType, "BCL", "Qf", "TimeUS,Volt"});  // no cells: not read
  w.Write(kOtherType, {4000, 12.0});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.cells.size(), 3u);
  EXPECT_EQ(r.cells[0].first, 1000u);
  // The size follows the columns of the layout and not the number of cells in the pack.
  ASSERT_EQ(r.cells[0].second.size(), 12u);
  EXPECT_DOUBLE_EQ(r.cells[0].second[0], 4.101);
  EXPECT_DOUBLE_EQ(r.cells[0].second[3], 4.098);
  // The decoder passes on what the column holds: 65535 mV comes out as 65.535 V, and the zeros of
  // the columns left out as 0 V. Telling real cells from such entries is left to the user of the
  // samples.
  EXPECT_DOUBLE_EQ(r.cells[0].second[4], 65.535);
  EXPECT_DOUBLE_EQ(r.cells[0].second[11], 0.0);
  EXPECT_EQ(r.cells[1], (std::pair<std::uint64_t, std::vector<double>>{2000, {4.0, 3.99, 4.01}}));
  ASSERT_EQ(r.cells[2].second.size(), 2u);
  // 3.97 has no exact 32-bit form, so the value read from the f column differs from the double
  // 3.97. Comparing as floats removes that rounding.
  EXPECT_FLOAT_EQ(static_cast<float>(r.cells[2].second[1]), 3.97f);
  EXPECT_TRUE(r.battery.empty());
}

TEST(DataflashBattery, OldCurrWithMillisecondsAndHundredths) {
  DataflashWriter w;
  w.Define(df::kCurrOld);
  // TimeMS, Throttle, Volt (cV), Curr (cA), Vcc (mV), CurrTot (mAh), Volt2
  w.Write(df::kCurrOld.type, {86999, 0, 1241, 250, 5010, 123.5, 0});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.battery.size(), 1u);
  const DataflashBatterySample& s = r.battery[0];
  // TimeMS counts milliseconds and samples carry microseconds: 86999 becomes 86,999,000. Volt and
  // Curr are divided by 100, so 1241 gives 12.41 V and 250 gives 2.5 A, while CurrTot is taken as
  // it is.
  EXPECT_EQ(s.timeUs, 86'999'000u);
  EXPECT_DOUBLE_EQ(s.voltage, 12.41);
  EXPECT_DOUBLE_EQ(s.current, 2.5);
  EXPECT_DOUBLE_EQ(s.consumedMah, 123.5);
  EXPECT_TRUE(std::isnan(s.energyWh));
  EXPECT_TRUE(s.fromCurr);
}

// Integer columns of Volt and Curr hold hundredths; c and C scale by themselves; floats are
// volts and amperes.
TEST(DataflashBattery, VoltageFormatCharacters) {
  struct Case {
    char type;
    DfValue written;
  };
  const Case cases[] = {{'f', 12.41}, {'d', 12.41}, {'c', 12.41}, {'C', 12.41}, {'e', 12.41},
                        {'h', 1241},  {'H', 1241},  {'i', 1241},  {'I', 1241u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string format = std::string("I") + c.type + c.type;
    DataflashWriter w;
    w.Define({kBatType, "CURR", format, "TimeMS,Volt,Curr"});
    const DfValue row[] = {1000, c.written, c.written};
    w.Write(kBatType, row, 3);
    const Recorder r = Decode(w.bytes());
    ASSERT_EQ(r.battery.size(), 1u);
    // The f case needs the tolerance: near 12.41 a 32-bit float is off by up to about 5e-7, just
    // under the 1e-6 allowed.
    EXPECT_NEAR(r.battery[0].voltage, 12.41, 1e-6);
    EXPECT_NEAR(r.battery[0].current, 12.41, 1e-6);
  }
}

// The definitions decide the source, not the first sample: the CURR at 1 ms comes before any BAT
// sample and is still ignored. Reading both would mix 11 V and 16 V in one curve.
TEST(DataflashBattery, BatIsReadAndCurrIgnoredWhenBothAreDefined) {
  DataflashWriter w;
  w.Define(df::kCurrOld).Define(kSmallBat);
  w.Write(df::kCurrOld.type, {1000, 0, 1100, 100, 5000, 1.0, 0});
  w.Write(kBatType, {2000, 16.0, 2.0});
  w.Write(df::kCurrOld.type, {3000, 0, 1100, 100, 5000, 1.0, 0});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.battery.size(), 1u);
  EXPECT_DOUBLE_EQ(r.battery[0].voltage, 16.0);
  EXPECT_FALSE(r.battery[0].fromCurr);
}

// A BAT is preferred to CURR only if its layout has a Volt column. Here it has none, so the
// samples come from CURR, whose 1200 hundredths are 12.0 V.
TEST(DataflashBattery, BatWithoutVoltIsNoBattery) {
  DataflashWriter w;
  w.Define({kBatType, "BAT", "Qf", "TimeUS,Curr"}).Define(df::kCurrOld);
  w.Write(kBatType, {1000, 3.0}).Write(df::kCurrOld.type, {2, 0, 1200, 300, 5000, 1.0, 0});
  EXPECT_EQ(Volts(Decode(w.bytes())), std::vector<double>{12.0});
}

// ---- Time, events ----

TEST(DataflashTime, MessagesWithoutTimeTakeTheLastTimeSeen) {
  DataflashWriter w;
  w.Define(df::kMsgOld).Define(df::kEvOld).Define(df::kModeOld).Define(df::kCurrOld);
  // No time has been seen yet, so this text is reported at time 0.
  w.Write(df::kMsgOld.type, {"before any time"});
  // MODE has no callback, but its time still moves the clock: the EV behind it has no time column
  // and is reported at 85867 ms, which is 85,867,000 microseconds.
  w.Write(df::kModeOld.type, {85867, 0, 0}).Write(df::kEvOld.type, {df::kEvArmed});
  w.Write(df::kCurrOld.type, {86999, 0, 1241, 0, 0, 0.0, 0});
  w.Write(df::kMsgOld.type, {"after"});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], (std::pair<std::uint64_t, std::string>{0, "before any time"}));
  EXPECT_EQ(r.messages[1], (std::pair<std::uint64_t, std::string>{86'999'000, "after"}));
  EXPECT_EQ(r.arming, (std::vector<std::pair<std::uint64_t, bool>>{{85'867'000, true}}));
}

TEST(DataflashEvents, EvArmingAndLanding) {
  DataflashWriter w;
  w.Define(df::kEv);
  // The times 1 to 7 name the events in the expected lists. The "maybe" landing and the ids 25 and
  // 0 must report nothing, so 3, 6 and 7 appear in neither list.
  for (const auto& [t, id] : std::vector<std::pair<int, int>>{{1, df::kEvArmed},
                                                              {2, df::kEvNotLanded},
                                                              {3, df::kEvLandCompleteMaybe},
                                                              {4, df::kEvLandComplete},
                                                              {5, df::kEvDisarmed},
                                                              {6, 25},
                                                              {7, 0}})
    w.Write(df::kEv.type, {t, id});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(r.arming, (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {5, false}}));
  EXPECT_EQ(r.landed, (std::vector<std::pair<std::uint64_t, bool>>{{2, false}, {4, true}}));
}

// With ARM in the log, arming comes from ARM alone, otherwise the event at 100 would be reported
// twice. The EV disarming at 150 has no ARM beside it and is dropped too. Landing still comes from
// EV, as ARM does not tell it.
TEST(DataflashEvents, ArmMessagesReplaceEvArming) {
  DataflashWriter w;
  w.Define(df::kEv).Define(df::kArm);
  w.Write(df::kArm.type, {100, 1, 0, 0, 0}).Write(df::kEv.type, {100, df::kEvArmed});
  w.Write(df::kEv.type, {150, df::kEvDisarmed}).Write(df::kEv.type, {160, df::kEvLandComplete});
  w.Write(df::kArm.type, {200, 0, 0, 0, 0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(r.arming, (std::vector<std::pair<std::uint64_t, bool>>{{100, true}, {200, false}}));
  EXPECT_EQ(r.landed, (std::vector<std::pair<std::uint64_t, bool>>{{160, true}}));
}

// ---- GPS time ----

TEST(DataflashGps, LeapSecondsOfTheDate) {
  // Worked example, the first case: 2154 weeks of 604800 s plus 36918 s are 1302776118 s of GPS
  // time. The GPS epoch, 1980-01-06, is Unix time 315964800, which makes 1618740918, and less 18
  // leap seconds it is 1618740900.
  struct Case {
    std::uint32_t week;
    std::uint64_t weekMs;
    std::uint64_t unixS;
  };
  const Case cases[] = {
      {2154, 36918000, 1618740900},   // 2021-04-18 10:15:00, 18 s
      {1795, 43216000, 1401624000},   // 2014-06-01 12:00:00, 16 s
      {1899, 259217000, 1464739200},  // 2016-06-01, 17 s
      {1312, 172813000, 1109635200},  // 2005-03-01, 13 s
      {1930, 18000, 1483228800},      // 2017-01-01 00:00:00, 18 s
      {1930, 16000, 1483228799},      // 2016-12-31 23:59:59, 17 s
      {1695, 14000, 1341100799},      // 2012-06-30 23:59:59, 15 s
      {1695, 16000, 1341100800},      // 2012-07-01 00:00:00, 16 s
  };
  // The pairs around a year's or half-year's end check the switch itself. Week 1930 starts at
  // 1483228800 before the correction: 16 s into it only 17 leap seconds apply, giving 1483228799,
  // while 18 s into it 18 apply, giving 1483228800.
  for (const Case& c : cases)
    EXPECT_EQ(GpsToUnixMicros(c.week, c.weekMs), c.unixS * 1'000'000) << c.unixS;
  // The milliseconds survive the conversion: 123 ms end up as 123000 microseconds.
  EXPECT_EQ(GpsToUnixMicros(2154, 36918123), 1618740900123000u);
}

TEST(DataflashGps, RecentGpsWithFixInstanceZeroAndWeek) {
  DataflashWriter w;
  // Of the six messages only the fourth and fifth may be reported. Each of the others breaks one
  // condition: a fix, a known week, instance 0, or a time of week below 604,800,000 ms, the length
  // of a week.
  w.Define(df::kGps);
  // TimeUS, I, Status, GMS, GWk
  w.Write(df::kGps.type, {1'000'000, 0, 1, 0, 0});               // no fix
  w.Write(df::kGps.type, {2'000'000, 0, 3, 0, 0});               // fix, no week yet
  w.Write(df::kGps.type, {3'000'000, 1, 3, 36918000, 2154});     // second receiver
  w.Write(df::kGps.type, {4'000'000, 0, 3, 36918000, 2154});     // 2021-04-18 10:15:00
  // A status above 3 is a fix as well, so the condition is a lower bound and not equality.
  w.Write(df::kGps.type, {5'000'000, 0, 6, 36919000, 2154});     // RTK fixed
  w.Write(df::kGps.type, {6'000'000, 0, 3, 604'800'000, 2154});  // time of week too large
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(r.gps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                       {4'000'000, 1618740900000000}, {5'000'000, 1618740901000000}}));
}

// Here TimeMS is not the time since boot as in other old messages. Taken as such, the 43216000 ms
// would put the fix at 43,216,000,000 microseconds; the boot time is T, whose 90000 ms become
// 90,000,000.
TEST(DataflashGps, OldGpsHasTheTimeOfWeekInTimeMsAndTheBootTimeInT) {
  DataflashWriter w;
  w.Define(df::kGpsOld);
  // Status, TimeMS (of week), Week, NSats, HDop, Lat, Lng, RelAlt, Alt, Spd, GCrs, VZ, T
  w.Write(df::kGpsOld.type, {3, 43216000, 1795, 9, 1.2, 47.1, 8.5, 1.0, 500.0, 0.0, 0.0, 0.0,
                             90000});  // 2014-06-01 12:00:00 UTC
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(r.gps,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{90'000'000, 1401624000000000}}));
}

// ---- Text ----

TEST(DataflashText, MessagesAndParameters) {
  DataflashWriter w;
  w.Define(df::kMsg).Define(df::kParm).Define(df::kParmOld);
  w.Write(df::kMsg.type, {7, "ArduCopter V4.0.7 (0bb18a15)"});
  // The length is given because the text contains a NUL. What follows the NUL in the column, here
  // "junk", must not reach the visitor.
  w.Write(df::kMsg.type, {8, std::string_view("Frame: QUAD\0junk", 16)});
  w.Write(df::kMsg.type, {9, std::string(64, 'x')});             // fills the column, no NUL
  w.Write(df::kParm.type, {10, "MOT_BAT_VOLT_MAX", 25.2, 0.0});  // fills the name, no NUL
  w.Write(df::kParmOld.type, {"FS_BATT_VOLTAGE", 10.5});
  const Recorder r = Decode(w.bytes());
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0].second, "ArduCopter V4.0.7 (0bb18a15)");
  EXPECT_EQ(r.messages[0].first, 7u);
  EXPECT_EQ(r.messages[1].second, "Frame: QUAD");
  EXPECT_EQ(r.messages[2].second, std::string(64, 'x'));
  // Two types named PARM are defined, one without a time column. Both are read.
  ASSERT_EQ(r.parameters.size(), 2u);
  EXPECT_EQ(r.parameters[0].first, "MOT_BAT_VOLT_MAX");
  EXPECT_FLOAT_EQ(static_cast<float>(r.parameters[0].second), 25.2f);
  EXPECT_EQ(r.parameters[1].first, "FS_BATT_VOLTAGE");
  EXPECT_FLOAT_EQ(static_cast<float>(r.parameters[1].second), 10.5f);
}

// The names are compared whole and with their case: a longer name, a lower-case one, one of the
// second battery and the empty name are all refused.
TEST(DataflashText, CellCountHintParameters) {
  for (const char* name :
       {"MOT_BAT_VOLT_MAX", "MOT_BAT_VOLT_MIN", "BATT_LOW_VOLT", "BATT_CRT_VOLT", "BATT_ARM_VOLT",
        "FS_BATT_VOLTAGE", "BATT_CAPACITY", "MOT_THST_BAT_MAX", "MOT_THST_BAT_MIN"})
    EXPECT_TRUE(IsCellCountHintParameter(name)) << name;
  for (const char* name : {"BATT2_LOW_VOLT", "BATT_MONITOR", "", "BATT_LOW_VOLTX", "batt_low_volt"})
    EXPECT_FALSE(IsCellCountHintParameter(name)) << name;
}

// ---- Damaged logs ----

// A small log and, for every battery sample, the offset just behind its packet.
struct SmallLog {
  std::string bytes;
  // A sample counts as complete only when the cut is at or behind this offset.
  std::vector<std::size_t> batteryEnds;
  std::vector<std::size_t> boundaries;  // offsets where a packet ends
};
// Builds the log that the cutting tests share. Its last packet is a BAT, which
// TheCutNamesTheMessage relies on; a packet added at the end changes what that test must expect.
SmallLog MakeSmallLog() {
  SmallLog log;
  DataflashWriter w;
  // Offset 0 is a boundary, so an empty log is neither truncated nor a problem. The second entry
  // is the end of the FMT that the writer puts in front by itself.
  log.boundaries = {0, w.size()};
  auto mark = [&] { log.boundaries.push_back(w.size()); };
  w.Define(df::kBat);
  mark();
  w.Define(df::kEv);
  mark();
  w.Define(df::kParm);
  mark();
  w.Write(df::kParm.type, {0, "BATT_CAPACITY", 5000.0, 0.0});
  mark();
  for (int i = 0; i < 5; ++i) {
    const double volt = 16.0 - 0.1 * i;
    w.Write(df::kBat.type, {1000 * i, 0, volt, volt, 10.0, 1.0 * i, 0.01 * i, 25.0, 0.01, 90});
    mark();
    log.batteryEnds.push_back(w.size());
    // An EV between two battery packets lets some cuts fall inside a message that gives no sample.
    if (i == 2) {
      w.Write(df::kEv.type, {2500, df::kEvArmed});
      mark();
    }
  }
  log.bytes = w.Take();
  return log;
}

TEST(DataflashDamage, CutAtEveryByteKeepsTheSamplesBeforeTheCut) {
  const SmallLog log = MakeSmallLog();
  // The last round, with the cut at the full size, is the undamaged log.
  for (std::size_t cut = 0; cut <= log.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Recorder r = Decode(std::string_view(log.bytes).substr(0, cut));
    std::size_t expected = 0;
    // The comparison adds 1 for each battery packet that lies wholly before the cut.
    for (const std::size_t end : log.batteryEnds) expected += end <= cut;
    ASSERT_EQ(r.battery.size(), expected);
    const bool onBoundary =
        std::find(log.boundaries.begin(), log.boundaries.end(), cut) != log.boundaries.end();
    EXPECT_EQ(r.info.truncated, !onBoundary);
    EXPECT_EQ(r.info.problem.empty(), onBoundary) << r.info.problem;
    // The bytes of a packet that the cut left incomplete are reported as truncation and not as
    // skipped bytes. The two must stay separate, as skipping means that no packet was recognised.
    EXPECT_EQ(r.info.skippedBytes, 0u);
  }
}

TEST(DataflashDamage, TheCutNamesTheMessage) {
  const SmallLog log = MakeSmallLog();
  // One missing byte is enough to lose the last BAT, and the message must say which type was cut.
  const Recorder r = Decode(std::string_view(log.bytes).substr(0, log.bytes.size() - 1));
  EXPECT_TRUE(r.info.truncated);
  EXPECT_NE(r.info.problem.find("inside a BAT message"), std::string::npos) << r.info.problem;
}

TEST(DataflashDamage, UnknownFormatCharacterEndsTheReadableColumns) {
  DataflashWriter w;
  // TimeUS, Volt, Odd (unknown, 5 bytes in this log), Curr
  w.DefineRaw(kBatType, 3 + 8 + 4 + 5 + 4, "BAT", "QfXf", "TimeUS,Volt,Odd,Curr");
  w.Define(kPing);
  // The walk steps by the declared length of 24, so it reaches the PING and the second BAT without
  // knowing how wide X is. Only the columns behind X are lost, since their offset cannot be
  // computed: Volt is read and Curr is NaN.
  w.Write(kBatType, {1000, 12.5}).Write(kOtherType, {2000, 1}).Write(kBatType, {3000, 12.25});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), (std::vector<double>{12.5, 12.25}));
  EXPECT_TRUE(std::isnan(r.battery[0].current));
  EXPECT_EQ(r.battery[1].timeUs, 3000u);
  EXPECT_EQ(r.info.skippedBytes, 0u);
  EXPECT_FALSE(r.info.truncated);
  EXPECT_NE(r.info.problem.find("unknown format character 'X'"), std::string::npos)
      << r.info.problem;
}

TEST(DataflashDamage, FmtLongerThanTheRestOfTheFile) {
  DataflashWriter w;
  w.Define(kSmallBat).Write(kBatType, {1000, 12.0, 1.0});
  // Defining a type that is too long does no harm by itself; the BAT written after it is still
  // read.
  w.DefineRaw(90, 200, "BIG", "Z", "Text");
  w.Write(kBatType, {2000, 11.5, 1.0});
  // The packet has 3 + 50 = 53 of its declared 200 bytes, so the log ends 147 bytes too early.
  w.Packet(90, std::string(50, 'a'));
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), (std::vector<double>{12.0, 11.5}));
  EXPECT_TRUE(r.info.truncated);
  EXPECT_NE(r.info.problem.find("inside a BIG message"), std::string::npos) << r.info.problem;
}

// A length must cover the three header bytes. Stepping by 0 would never advance, and by 1 or 2
// would land inside the same header, so the type counts as undefined and the search for the next
// header takes over.
TEST(DataflashDamage, LengthsBelowTheHeaderLeaveTheTypeUndefined) {
  for (const int length : {0, 1, 2}) {
    SCOPED_TRACE(length);
    DataflashWriter w;
    w.Define(kSmallBat).DefineRaw(60, static_cast<std::uint8_t>(length), "ZERO", "", "");
    w.Write(kBatType, {1000, 12.0, 1.0}).Packet(60, "ab").Write(kBatType, {2000, 11.0, 1.0});
    const Recorder r = Decode(w.bytes());
    EXPECT_EQ(Volts(r), (std::vector<double>{12.0, 11.0}));
    // The header of type 60 and its two bytes "ab".
    EXPECT_EQ(r.info.skippedBytes, 5u);
    EXPECT_NE(r.info.problem.find("FMT of ZERO gives a length of " + std::to_string(length)),
              std::string::npos)
        << r.info.problem;
  }
}

TEST(DataflashDamage, LengthTooShortForTheFormatHidesTheColumnsBeyondIt) {
  DataflashWriter w;
  // Volt lies beyond the declared 15 bytes: the type is stepped over but gives no samples.
  w.DefineRaw(kBatType, 15, "BAT", "Qff", "TimeUS,Curr,Volt").Define(kPing).Define(df::kCurrOld);
  // TimeUS takes bytes 3 to 10 of the packet and Curr 11 to 14, which fills the declared 15. Volt
  // would start at 15, in the next packet; reading it there would give a voltage made of foreign
  // bytes.
  w.Write(kBatType, {1000, 1.0, 12.0}).Write(kOtherType, {2000, 1});
  w.Write(df::kCurrOld.type, {3, 0, 1150, 0, 0, 0.0, 0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), std::vector<double>{11.5});  // CURR, as BAT has no Volt
  EXPECT_EQ(r.info.skippedBytes, 0u);
  EXPECT_NE(r.info.problem.find("for a longer format"), std::string::npos) << r.info.problem;
}

// The format needs 3 + 8 + 4 + 4 = 19 bytes and the FMT says 40. The declared length decides the
// step and the format only the columns, so the extra 21 bytes are passed over without counting as
// skipped.
TEST(DataflashDamage, LengthLongerThanTheFormatIsStillSteppedOver) {
  DataflashWriter w;
  w.DefineRaw(kBatType, 40, "BAT", "Qff", "TimeUS,Volt,Curr").Define(kPing);
  w.Write(kBatType, {1000, 12.0, 1.0}).Write(kOtherType, {2000, 1});
  w.Write(kBatType, {3000, 11.0, 1.0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), (std::vector<double>{12.0, 11.0}));
  EXPECT_EQ(r.info.skippedBytes, 0u);
  EXPECT_NE(r.info.problem.find("gives a length of 40 for a format of 19"), std::string::npos)
      << r.info.problem;
}

TEST(DataflashDamage, HugeFormatsAreCutAtTheLength) {
  DataflashWriter w;
  // 16 Z columns would be 1024 bytes; the length byte allows 255.
  w.DefineRaw(kBatType, 255, "BAT", "ZZZZZZZZZZZZZZZf", "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,Volt");
  w.DefineRaw(kOtherType, 255, "MSG", "ZZZZZ", "A,B,C,D,Message");
  w.Define(df::kCurrOld);
  // Both packets are full, 3 + 252 = 255 bytes. Fifteen Z columns of 64 bytes would put Volt at
  // byte 963, and four put Message at byte 259, so neither column can be read: BAT has no Volt and
  // CURR is used, and no text is reported.
  w.Packet(kBatType, std::string(252, '\x7F')).Packet(kOtherType, std::string(252, 'm'));
  w.Write(df::kCurrOld.type, {3, 0, 1150, 0, 0, 0.0, 0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), std::vector<double>{11.5});
  EXPECT_TRUE(r.messages.empty());
  EXPECT_FALSE(r.info.truncated);
}

TEST(DataflashDamage, UndefinedTypesAreSkippedToTheNextDefinedPacket) {
  DataflashWriter w;
  w.Define(kSmallBat).Write(kBatType, {1000, 12.0, 1.0});
  // An undefined type whose payload holds another header of an undefined type.
  w.Packet(77, std::string("\x01\xA3\x95\x4D\x02\xA3\x02", 7));
  w.Write(kBatType, {2000, 11.5, 1.0});
  // The second and third byte with the first byte of the next packet look like a header of type
  // 0xA3. After refusing it the search must go on byte by byte: a jump over these three bytes
  // would lose the A3 that starts the real packet.
  w.Raw("\xA3\xA3\x95");  // undefined type 0xA3... then a real packet right after
  w.Write(kBatType, {3000, 11.25, 1.0});
  const Recorder r = Decode(w.bytes());
  EXPECT_EQ(Volts(r), (std::vector<double>{12.0, 11.5, 11.25}));
  // Ten bytes are the packet of type 77, 3 of header and 7 of payload, and three are the raw ones.
  EXPECT_EQ(r.info.skippedBytes, 10u + 3u);
  EXPECT_FALSE(r.info.truncated);
  EXPECT_NE(r.info.problem.find("skipped 13 bytes"), std::string::npos) << r.info.problem;
}

TEST(DataflashDamage, TrailingBytes) {
  struct Case {
    std::string tail;
    bool truncated;
    std::size_t skipped;
  };
  // A tail that may be the start of a header, A3 or A3 95 at the very end, counts as truncated and
  // not as skipped. Bytes that cannot start one are skipped: A3 01 gives 2 and no truncation,
  // while 01 A3 gives one skipped byte and a truncated header.
  const Case cases[] = {{"\xA3", true, 0},
                        {"\xA3\x95", true, 0},
                        {std::string(1, '\0'), false, 1},
                        {"\xFF\xFF\xFF\xFF", false, 4},
                        {"\x01\xA3", true, 1},
                        {"\xA3\x01", false, 2}};
  for (const Case& c : cases) {
    DataflashWriter w;
    w.Define(kSmallBat).Write(kBatType, {1000, 12.0, 1.0}).Raw(c.tail);
    const Recorder r = Decode(w.bytes());
    EXPECT_EQ(r.battery.size(), 1u);
    EXPECT_EQ(r.info.truncated, c.truncated) << c.tail.size();
    EXPECT_EQ(r.info.skippedBytes, c.skipped) << c.tail.size();
  }
}

// Every byte of a generated flight set to a few values in turn: the decoder must neither crash
// nor read outside the log (run the tests with sanitizers to see the latter).
TEST(DataflashDamage, ChangedBytesDoNotBreakTheDecoder) {
  // Short and at low rates, because the whole log is decoded again for each change; the run time
  // grows with the square of its size.
  DataflashFlightOptions o;
  o.flightSeconds = 10;
  o.groundSeconds = 2;
  o.attitudeHz = 1;
  o.batteryHz = 2;
  o.gpsHz = 1;
  o.secondBattery = true;
  const std::string log = DataflashFlight(o);
  const std::vector<char> copy(log.begin(), log.end());
  std::vector<char> changed = copy;
  // Takes the even offsets, each with five values. A3 is among them because it is the first byte
  // of a header and can make the search see one where there is none.
  for (std::size_t i = 0; i < changed.size(); i += 2) {
    for (const char value : {'\0', '\x03', '\x80', '\xFF', '\xA3'}) {
      changed[i] = value;
      Recorder r;
      const DataflashInfo info = DecodeDataflash({changed.data(), changed.size()}, r);
      // Each message takes at least its three header bytes, and no byte may be counted both as
      // part of a message and as skipped. A walk that goes back or counts twice can break this
      // bound.
      ASSERT_LE(info.messages * 3 + info.skippedBytes, changed.size());
    }
    // Restored, so that each run has one changed byte and a failure can be traced to it.
    changed[i] = copy[i];
  }
}

// ---- Writer and generated flights ----

TEST(DataflashWriter, ScalesValuesByTheirFormatCharacter) {
  DataflashWriter w;
  w.Define({kBatType, "T", "cLhQ", "A,B,C,D"});
  // The FMT packets before this offset are not part of the comparison.
  const std::size_t start = w.size();
  // Expected, with the low byte first: c stores 12.41 times 100, 1241 or 0x04D9; L stores degrees
  // times 10^7, 471234567 or 0x1C167807; h stores -2 as 0xFFFE; in Q, 2 to the 40th sets the sixth
  // byte to 1.
  w.Write(kBatType, {12.41, 47.1234567, -2, std::uint64_t{1} << 40});
  const std::string packet = w.bytes().substr(start);
  EXPECT_EQ(packet, std::string("\xA3\x95\x32"
                                "\xD9\x04"
                                "\x07\x78\x16\x1C"
                                "\xFE\xFF"
                                "\x00\x00\x00\x00\x00\x01\x00\x00",
                                3 + 2 + 4 + 2 + 8));
}

struct FlightFacts {
  Recorder r;
  // The start values lie outside any cell voltage, so the first sample replaces both. Without
  // samples they stay, and the range checks of the tests fail.
  double minCell = 1e9, maxCell = 0;
};
// Uses EXPECT and not ASSERT, since a fatal assertion returns without a value and compiles only in
// functions that return void.
FlightFacts DecodeFlight(const DataflashFlightOptions& o) {
  FlightFacts f;
  const std::string log = DataflashFlight(o);
  EXPECT_TRUE(LooksLikeDataflash(log));
  f.r = Decode(log);
  for (const auto& s : f.r.battery) {
    // The log holds the pack voltage, so `cells` must be the number the flight was generated with.
    f.minCell = std::min(f.minCell, s.voltage / o.cells);
    f.maxCell = std::max(f.maxCell, s.voltage / o.cells);
  }
  return f;
}

TEST(DataflashGenerator, RecentFirmwareFlight) {
  DataflashFlightOptions o;
  o.flightSeconds = 300;
  o.groundSeconds = 20;
  o.cells = 6;
  // The samples of the second battery must not reach the recorder, or the count below would not be
  // that of one battery.
  o.secondBattery = true;
  const FlightFacts f = DecodeFlight(o);
  const Recorder& r = f.r;
  EXPECT_TRUE(r.info.problem.empty()) << r.info.problem;
  // 2 s boot, 20 s ground, 300 s flight, 10 s ground: samples from 2 s to 332 s at 10 Hz.
  EXPECT_EQ(r.battery.size(), 3300u);
  EXPECT_EQ(r.battery.front().timeUs, 2'000'000u);
  EXPECT_GT(f.maxCell, 4.15);
  EXPECT_LE(f.maxCell, 4.21);
  EXPECT_GT(f.minCell, 3.5);
  EXPECT_LT(f.minCell, 3.7);
  for (const auto& s : r.battery) {
    EXPECT_FALSE(s.fromCurr);
    EXPECT_FALSE(std::isnan(s.energyWh));
    EXPECT_FALSE(std::isnan(s.remainingPercent));
  }
  EXPECT_NEAR(r.battery.back().remainingPercent, 25, 3);
  // Armed after 2 s of boot and 20 s on the ground, disarmed 300 s later. Take-off follows 5 s
  // after arming, and the landing is 3 s before disarming.
  EXPECT_EQ(r.arming, (std::vector<std::pair<std::uint64_t, bool>>{{22'000'000, true},
                                                                   {322'000'000, false}}));
  EXPECT_EQ(r.landed, (std::vector<std::pair<std::uint64_t, bool>>{{27'000'000, false},
                                                                   {319'000'000, true}}));
  ASSERT_FALSE(r.gps.empty());
  EXPECT_EQ(r.gps.front().first, 8'000'000u);
  // UTC less the time since boot is the moment of the boot and so the same for each fix. A wrong
  // leap second, week or time unit would shift it.
  for (const auto& [t, unixUs] : r.gps) ASSERT_EQ(unixUs - t, o.bootUnixMicros);
  // For six cells 25.2 V is 4.2 V each, and the 21.0 V below are 3.5 V each.
  EXPECT_FLOAT_EQ(static_cast<float>(r.Parameter("MOT_BAT_VOLT_MAX")), 25.2f);
  EXPECT_FLOAT_EQ(static_cast<float>(r.Parameter("BATT_LOW_VOLT")), 21.0f);
  ASSERT_FALSE(r.messages.empty());
  // rfind() with position 0 looks only at the start of the text, so this is a test of the prefix.
  EXPECT_EQ(r.messages.front().second.rfind("ArduCopter V4", 0), 0u);
}

TEST(DataflashGenerator, OldFirmwareFlight) {
  DataflashFlightOptions o;
  o.oldFirmware = true;
  o.flightSeconds = 120;
  o.groundSeconds = 10;
  o.cells = 3;
  o.bootUnixMicros = 1401624000000000;  // 2014-06-01 12:00:00 UTC
  const FlightFacts f = DecodeFlight(o);
  const Recorder& r = f.r;
  EXPECT_TRUE(r.info.problem.empty()) << r.info.problem;
  // 2 s boot, 10 s ground, 120 s flight and 5 s ground: 135 s of samples.
  EXPECT_EQ(r.battery.size(), 1350u);  // 2 s to 137 s at 10 Hz
  for (const auto& s : r.battery) {
    ASSERT_TRUE(s.fromCurr);
    // The old messages count in milliseconds, so the microseconds end in three zeros.
    ASSERT_EQ(s.timeUs % 1000, 0u);
    ASSERT_TRUE(std::isnan(s.energyWh));
  }
  EXPECT_GT(f.maxCell, 4.15);
  EXPECT_LT(f.minCell, 3.7);
  EXPECT_GT(f.minCell, 3.5);
  ASSERT_EQ(r.arming.size(), 2u);
  EXPECT_EQ(r.arming[0], (std::pair<std::uint64_t, bool>{12'000'000, true}));
  EXPECT_EQ(r.arming[1], (std::pair<std::uint64_t, bool>{132'000'000, false}));
  EXPECT_EQ(r.landed.size(), 2u);
  ASSERT_FALSE(r.gps.empty());
  for (const auto& [t, unixUs] : r.gps) ASSERT_EQ(unixUs - t, o.bootUnixMicros);
  EXPECT_FLOAT_EQ(static_cast<float>(r.Parameter("FS_BATT_VOLTAGE")), 10.5f);
  ASSERT_EQ(r.messages.size(), 2u);
  // The old MSG has no time of its own, and this one stands before any message that has, hence the
  // time 0.
  EXPECT_EQ(r.messages[0],
            (std::pair<std::uint64_t, std::string>{0, "ArduCopter V3.2.1 (36b405fb)"}));
}

TEST(DataflashGenerator, EvArmingWithoutArmMessages) {
  DataflashFlightOptions o;
  o.flightSeconds = 60;
  o.armMessages = false;
  o.flights = 2;
  o.gps = false;
  const Recorder r = DecodeFlight(o).r;
  // Two flights, each armed and disarmed once, now told by EV alone.
  EXPECT_EQ(r.arming.size(), 4u);
  EXPECT_TRUE(r.gps.empty());
}

// The charge counter CurrTot is the integral of the logged current (trapezoid rule), as an
// autopilot counts it, for every kind of generated flight.
TEST(DataflashGenerator, CurrTotIsTheIntegralOfTheCurrent) {
  struct Case {
    const char* name;
    DataflashFlightOptions options;
  };
  // All six start from the default options, and each changes only what its name says.
  std::vector<Case> cases(6);
  cases[0].name = "recent";
  cases[1].name = "2014";
  cases[1].options.oldFirmware = true;
  cases[2].name = "three flights";
  cases[2].options.flights = 3;
  cases[3].name = "pack model";
  cases[3].options.pack = loggen::PackModelOptions{};
  cases[4].name = "pack model, current at 2 Hz";
  cases[4].options.pack = loggen::PackModelOptions{};
  cases[4].options.pack->currentHz = 2;
  cases[5].name = "pack model, 2014";
  cases[5].options.pack = loggen::PackModelOptions{};
  cases[5].options.oldFirmware = true;
  for (Case& c : cases) {
    // Only the flights without a pack model get this length; the others keep the default options
    // here.
    if (!c.options.pack) c.options.flightSeconds = 600;
    const Recorder r = Decode(DataflashFlight(c.options));
    ASSERT_GT(r.battery.size(), 100u) << c.name;
    double mah = 0;
    for (std::size_t i = 1; i < r.battery.size(); ++i) {
      const auto& a = r.battery[i - 1];
      const auto& b = r.battery[i];
      // Microseconds to seconds, times the mean of the two currents, gives ampere-seconds, and 3.6
      // of them are 1 mAh. Example: 0.1 s at 10 A is 1 As, or 0.278 mAh. The times are unsigned,
      // so they must not run backwards.
      mah += static_cast<double>(b.timeUs - a.timeUs) / 1e6 * (a.current + b.current) / 2 / 3.6;
    }
    // The difference of the last and first reading, so that a counter that does not start at 0
    // makes no error.
    const double counted = r.battery.back().consumedMah - r.battery.front().consumedMah;
    // Allows 0.2 % for the rounding of the logged values plus 1 mAh: 7 mAh for 3000 mAh.
    EXPECT_NEAR(counted, mah, 0.002 * mah + 1) << c.name;
  }
}

TEST(DataflashGenerator, DeterministicForTheSameOptions) {
  DataflashFlightOptions o;
  o.flightSeconds = 30;
  EXPECT_EQ(DataflashFlight(o), DataflashFlight(o));
  // The seed must have an effect too; a generator that ignored it would pass the first comparison.
  DataflashFlightOptions other = o;
  other.seed = 2;
  EXPECT_NE(DataflashFlight(o), DataflashFlight(other));
}

TEST(DataflashGenerator, LargeFlightHasAboutTheAskedSize) {
  const std::string log = loggen::DataflashLargeFlight(3'000'000);
  // The size is met only roughly, within 10 % of the 3,000,000 bytes asked for.
  EXPECT_GT(log.size(), 2'700'000u);
  EXPECT_LT(log.size(), 3'300'000u);
  const Recorder r = Decode(log);
  EXPECT_TRUE(r.info.problem.empty()) << r.info.problem;
  // One arming and one disarming: the size comes from a single flight and not from several in a
  // row.
  EXPECT_EQ(r.arming.size(), 2u);
}

}  // namespace
}  // namespace zelvana::testing

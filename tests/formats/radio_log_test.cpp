// The EdgeTX / OpenTX SD-card telemetry log: recognition, the pack voltage's source, arming,
// flights, restarted logging, bad cells, and generated logs read back to their values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/radio_log.h"
#include "tools/loggen/radio.h"

namespace zelvana {
namespace {

// Feeds short handwritten logs and generated ones to RecognisesRadioLog and ParseRadioLog, and
// checks what comes back. The parser's result holds the samples, cut into segments, next to facts
// about the whole log such as the voltage source, the link and the counts of skipped lines. Most
// tests flatten the segments with AllSamples and compare single samples, with NaN standing for an
// absent value. The generated logs come with the values written on each line, and ExpectReadsBack
// pairs those with the samples by index.
constexpr std::string_view kCrsfHeader =
    "Date,Time,1RSS(dB),2RSS(dB),RQly(%),RSNR(dB),ANT,RFMD,TPWR(mW),TRSS(dB),TQly(%),TSNR(dB),"
    "RxBt(V),Curr(A),Capa(mAh),Bat%(%),FM,Rud,Ele,Thr,Ail,SA,SB,TxBat(V)\n";

// A CRSF line: time, pack voltage, current, capacity, percent and flight mode.
std::string CrsfLine(std::string_view time, std::string_view volts, std::string_view amps,
                     std::string_view mah, std::string_view percent, std::string_view mode) {
  // The cells follow kCrsfHeader one for one: ten link values after date and time, then the five
  // arguments, then sticks, switches and radio battery. A column added to one must be added to the
  // other at the same place. The throttle is fixed at -1024, its low end, so these lines never
  // look armed by the stick.
  return std::string("2023-05-14,") + std::string(time) + ",-61,-64,100,9,0,7,250,-55,100,8," +
         std::string(volts) + "," + std::string(amps) + "," + std::string(mah) + "," +
         std::string(percent) + "," + std::string(mode) + ",0,0,-1024,0,-1024,0,7.9\n";
}

// Joins the segments in log order, so a test can index samples by line without knowing where the
// log was cut. The samples are copies, but their flightMode still views the parsed text. Tests
// that parse a temporary string may read only numbers and flags from the result.
std::vector<RadioSample> AllSamples(const RadioLog& log) {
  std::vector<RadioSample> all;
  for (const RadioSegment& s : log.segments)
    all.insert(all.end(), s.samples.begin(), s.samples.end());
  return all;
}

// Returns an int so that it compares with the expected counts of the tables without a signed and
// unsigned mix.
int FlownSegments(const RadioLog& log) {
  int n = 0;
  for (const RadioSegment& s : log.segments) n += s.flown ? 1 : 0;
  return n;
}

// Recognition needs the exact, case-sensitive start "Date,Time," with commas, then at least one
// column that tells of a model. Sticks count as such, switches alone do not. A byte-order mark,
// CRLF and a missing line end are all accepted.
TEST(RadioLogRecognition, HeaderLines) {
  // The byte-order mark stands in a string literal of its own because the D and a of "Date" are
  // hex digits and would otherwise be taken into the \xBF escape.
  const struct {
    std::string_view head;
    bool expected;
  } cases[] = {
      {kCrsfHeader, true},
      {"Date,Time,RSSI(dB),RxBt(V),VFAS(V),Curr(A),Cels(V),Rud,Ele,Thr,Ail\n"
       "2023-05-14,15:23:11.250,80,5.1,16.2,0.4,4.05:4.05:4.05:4.05,0,0,-1024,0\n",
       true},
      {"\xEF\xBB\xBF"
       "Date,Time,RxBt(V)\r\n",
       true},
      {"Date,Time,Rud,Ele,Thr,Ail,SA,SB\n", true},  // sticks and switches only
      {"Date,Time,RxBt(V)", true},                  // cut after the header
      {"Date,Time,SA,SB\n", false},                 // nothing of a model's telemetry
      {"Date,Time\n", false},
      {"Date;Time;RxBt(V)\n", false},
      {"Time,Date,RxBt(V)\n", false},
      {",fsk_rssi,voltage,current,\n", false},
      {"", false},
      {"date,time,RxBt(V)\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RecognisesRadioLog(c.head), c.expected) << c.head;
}

// The order of choice is VFAS, then the cell sum, then RxBt. On a CRSF link RxBt is the pack at
// once. On a FrSky link it is the pack only above 5.5 V: 5.5 gives kNone and 8.12 gives
// kReceiverRxBt. Cells are added, 3.91 + 3.92 + 3.90 = 11.73, and a millivolt column is scaled,
// 16240 to 16.24.
TEST(RadioLogVoltage, SourceChoice) {
  const struct {
    std::string_view name;
    std::string log;
    RadioVoltageSource source;
    RadioLink link;
    double volts;  // of the one sample; NaN: none
  } cases[] = {
      {"VFAS before Cels and RxBt",
       "Date,Time,RSSI(dB),RxBt(V),VFAS(V),Cels(V)\n"
       "2023-05-14,15:23:11.250,80,5.1,16.24,4.00:4.00:4.00:4.00\n",
       RadioVoltageSource::kVfas, RadioLink::kFrSky, 16.24},
      {"cells summed",
       "Date,Time,RSSI(dB),RxBt(V),Cels(V)\n"
       "2023-05-14,15:23:11.250,80,5.1,3.91:3.92:3.90\n",
       RadioVoltageSource::kCellSum, RadioLink::kFrSky, 11.73},
      {"one cell", "Date,Time,RSSI(dB),Cels(V)\n2023-05-14,15:23:11.250,80,4.12\n",
       RadioVoltageSource::kCellSum, RadioLink::kFrSky, 4.12},
      {"CRSF RxBt is the pack",
       std::string(kCrsfHeader) + CrsfLine("15:23:11.250", "16.4", "0.3", "0", "100", "ACRO*"),
       RadioVoltageSource::kCrsfRxBt, RadioLink::kCrsf, 16.4},
      {"VFAS in millivolts", "Date,Time,RSSI(dB),VFAS(mV)\n2023-05-14,15:23:11.250,80,16240\n",
       RadioVoltageSource::kVfas, RadioLink::kFrSky, 16.24},
      {"receiver supply only",
       "Date,Time,RSSI(dB),RxBt(V),Rud,Ele,Thr,Ail\n2023-05-14,15:23:11.250,80,5.04,0,0,-1024,0\n",
       RadioVoltageSource::kNone, RadioLink::kFrSky, NAN},
      {"RxBt without any link column", "Date,Time,RxBt(V)\n2023-05-14,15:23:11.250,4.9\n",
       RadioVoltageSource::kNone, RadioLink::kUnknown, NAN},
      {"receiver at 5.5 V: its supply",
       "Date,Time,RSSI(dB),RxBt(V)\n2023-05-14,15:23:11.250,80,5.5\n", RadioVoltageSource::kNone,
       RadioLink::kFrSky, NAN},
      {"receiver powered by a 2S pack",
       "Date,Time,RSSI(dB),RxBt(V)\n2023-05-14,15:23:11.250,80,8.12\n",
       RadioVoltageSource::kReceiverRxBt, RadioLink::kFrSky, 8.12},
      {"receiver above its supply, VFAS still the pack",
       "Date,Time,RSSI(dB),RxBt(V),VFAS(V)\n2023-05-14,15:23:11.250,80,7.4,16.24\n",
       RadioVoltageSource::kVfas, RadioLink::kFrSky, 16.24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RadioLog log = ParseRadioLog(c.log);
    EXPECT_EQ(log.facts.voltageSource, c.source);
    EXPECT_EQ(log.facts.link, c.link);
    const std::vector<RadioSample> samples = AllSamples(log);
    // Each log has one data line. The assertion ends the test before samples[0] could read past an
    // empty vector.
    ASSERT_EQ(samples.size(), 1u);
    // NaN equals nothing, itself included, so the absent voltage needs isnan rather than a
    // comparison with the expected value.
    if (std::isnan(c.volts)) {
      EXPECT_TRUE(std::isnan(samples[0].voltage));
      EXPECT_FALSE(log.facts.hasPackVoltage);
      // A log without a pack voltage still delivers its samples. The lack is reported as a message
      // beside them, so a caller has to look at problem and not at the number of samples.
      EXPECT_EQ(log.problem, msg::kNoPackVoltage);
    } else {
      EXPECT_NEAR(samples[0].voltage, c.volts, 1e-9);
      EXPECT_TRUE(log.facts.hasPackVoltage);
      EXPECT_TRUE(log.problem.empty());
    }
  }
}

TEST(RadioLogVoltage, ReceiverSupplyIsNoticedButNotThePack) {
  const RadioLog log = ParseRadioLog(
      "Date,Time,RSSI(dB),RxBt(V)\n2023-05-14,15:23:11.250,80,5.04\n"
      "2023-05-14,15:23:11.450,80,5.12\n");
  // The greater of the two readings is kept, 5.12 after 5.04. Both are below 5.5 V, so the
  // receiver voltage is known while the pack voltage stays unknown.
  EXPECT_NEAR(log.facts.maxReceiverVoltage, 5.12, 1e-9);
  EXPECT_FALSE(log.facts.hasPackVoltage);
}

// One reading above a receiver's supply shows the pack powers it: every reading is the pack's,
// the ones that sagged below 5.5 V too.
TEST(RadioLogVoltage, AReceiverOnThePackReadsThePackThroughout) {
  // The source is settled for the log as a whole. Alone, the 5.2 V line would be a receiver's
  // supply, but the 8.3 V line turns it into a pack reading.
  const RadioLog log = ParseRadioLog(
      "Date,Time,RSSI(dB),RxBt(V)\n2023-05-14,15:23:11.250,80,8.3\n"
      "2023-05-14,15:23:12.250,80,5.2\n2023-05-14,15:23:13.250,80,0\n");
  const std::vector<RadioSample> samples = AllSamples(log);
  // The line with 0 V still gives a sample; only its voltage is blank.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_NEAR(samples[0].voltage, 8.3, 1e-9);
  EXPECT_NEAR(samples[1].voltage, 5.2, 1e-9);
  EXPECT_TRUE(std::isnan(samples[2].voltage));  // an absent reading stays absent
  EXPECT_TRUE(log.facts.hasPackVoltage);
  EXPECT_TRUE(log.problem.empty());
}

TEST(RadioLogSamples, FieldsAndTime) {
  // The samples' flight-mode texts point into the log: it must outlive them.
  const std::string text =
      std::string(kCrsfHeader) + CrsfLine("15:23:11.250", "16.4", "12.5", "250", "81", "ACRO");
  const RadioLog log = ParseRadioLog(text);
  const std::vector<RadioSample> s = AllSamples(log);
  ASSERT_EQ(s.size(), 1u);
  // 15:23:11.250 is 54000 + 1380 + 11.25 = 55391.25 seconds after midnight, with the fraction
  // kept.
  EXPECT_NEAR(s[0].secondsOfDay, 15 * 3600 + 23 * 60 + 11.25, 1e-9);
  const std::optional<DateTimeParts> parts = DecodeDateTime(s[0].time);
  ASSERT_TRUE(parts.has_value());
  // The formatted text shows whole seconds, so the quarter second is absent here.
  EXPECT_EQ(FormatDateTime(s[0].time), "2023-05-14 15:23:11");
  EXPECT_DOUBLE_EQ(s[0].current, 12.5);
  EXPECT_DOUBLE_EQ(s[0].capacityMah, 250);
  EXPECT_DOUBLE_EQ(s[0].batteryPercent, 81);
  EXPECT_DOUBLE_EQ(s[0].throttle, 0);  // stick at -1024
  EXPECT_EQ(s[0].flightMode, "ACRO");
  EXPECT_TRUE(s[0].armed);
  EXPECT_TRUE(log.facts.armingFromFlightMode);
  // The sensor names keep the header's order and units. Date and Time are not among them, so the
  // first is the third column of the header.
  EXPECT_EQ(log.facts.sensors.front(), "1RSS(dB)");
  EXPECT_EQ(log.facts.sensors.back(), "TxBat(V)");
}

// The charge drawn and the battery level where a fuel sensor gives them.
TEST(RadioLogSamples, FuelInMilliampHoursOrPercent) {
  // One data row serves all the headers. The value 64 lies in the fourth column and 700 in the
  // fifth; under a header of four columns, 700 lies past the end and is ignored. Capa wins over
  // Fuel and mAh, and Bat_ wins over Fuel(%), which is why those cases expect 700.
  const struct {
    std::string_view header;
    double capacityMah, percent;
  } cases[] = {
      {"Date,Time,VFAS(V),Fuel(mAh)", 64, NAN},
      {"Date,Time,VFAS(V),Fuel(%)", NAN, 64},
      {"Date,Time,VFAS(V),Fuel(mAh),Capa(mAh)", 700, NAN},  // the flight controller's own count
      {"Date,Time,VFAS(V),mAh(mAh)", 64, NAN},
      {"Date,Time,VFAS(V),Bat_(%)", NAN, 64},
      {"Date,Time,VFAS(V),mAh(mAh),Capa(mAh)", 700, NAN},
      {"Date,Time,VFAS(V),Fuel(%),Bat_(%)", NAN, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const RadioLog log =
        ParseRadioLog(std::string(c.header) + "\n2023-05-14,15:23:11.250,16.2,64,700\n");
    const std::vector<RadioSample> s = AllSamples(log);
    ASSERT_EQ(s.size(), 1u);
    // Presence is compared first, so a value that should be absent fails the test too. The number
    // itself is compared only where one is expected.
    EXPECT_EQ(std::isnan(s[0].capacityMah), std::isnan(c.capacityMah));
    if (!std::isnan(c.capacityMah)) {
      EXPECT_DOUBLE_EQ(s[0].capacityMah, c.capacityMah);
    }
    EXPECT_EQ(std::isnan(s[0].batteryPercent), std::isnan(c.percent));
    if (!std::isnan(c.percent)) {
      EXPECT_DOUBLE_EQ(s[0].batteryPercent, c.percent);
    }
  }
}

// A star at either end, a text starting with !ERR, and the words OK and WAIT mean disarmed. !FS!
// counts as armed although it also starts with an exclamation mark, so that mark alone must not
// decide.
TEST(RadioLogArming, FlightModeText) {
  const struct {
    std::string_view mode;
    bool armed;
  } cases[] = {
      {"ACRO", true}, {"ACRO*", false}, {"!ERR*", false}, {"!ERR", false}, {"*ANGL", false},
      {"OK", false},  {"WAIT", false},  {"HOR", true},    {"!FS!", true},  {"AIR", true},
  };
  for (const auto& c : cases) {
    // With 0.2 A and the throttle at its low end, neither current nor stick suggests arming. An
    // armed sample can therefore come only from the mode text.
    const RadioLog log = ParseRadioLog(std::string(kCrsfHeader) +
                                       CrsfLine("15:23:11.250", "16.4", "0.2", "0", "100", c.mode));
    const std::vector<RadioSample> s = AllSamples(log);
    ASSERT_EQ(s.size(), 1u) << c.mode;
    EXPECT_EQ(s[0].armed, c.armed) << c.mode;
  }
}

// The armed state is carried from line to line. The second line takes armed from ACRO, and the
// fourth takes disarmed from ACRO*, the last text before it.
TEST(RadioLogArming, EmptyFlightModeKeepsTheStateBefore) {
  const RadioLog log = ParseRadioLog(std::string(kCrsfHeader) +
                                     CrsfLine("15:23:11.000", "16.4", "9", "0", "100", "ACRO") +
                                     CrsfLine("15:23:11.200", "16.4", "9", "0", "100", "") +
                                     CrsfLine("15:23:11.400", "16.4", "0", "0", "100", "ACRO*") +
                                     CrsfLine("15:23:11.600", "16.4", "0", "0", "100", ""));
  const std::vector<RadioSample> s = AllSamples(log);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_TRUE(s[0].armed);
  EXPECT_TRUE(s[1].armed);
  EXPECT_FALSE(s[2].armed);
  EXPECT_FALSE(s[3].armed);
}

// Without a mode column either sign is enough: 2.5 A with the stick down, or a stick at -500 with
// only 0.3 A. An unreadable current counts as absent, so "abc" with the stick at 0, its middle, is
// still armed by the throttle. With both cells empty the model is disarmed.
TEST(RadioLogArming, CurrentAndThrottleWithoutFlightMode) {
  const struct {
    std::string_view current, throttle;
    bool armed;
  } cases[] = {
      {"0.3", "-1024", false}, {"2.5", "-1024", true}, {"0.3", "-500", true},
      {"", "-1024", false},    {"", "", false},        {"abc", "0", true},
  };
  for (const auto& c : cases) {
    const RadioLog log =
        ParseRadioLog("Date,Time,VFAS(V),Curr(A),Thr\n2023-05-14,15:23:11.250,16.2," +
                      std::string(c.current) + "," + std::string(c.throttle) + "\n");
    const std::vector<RadioSample> s = AllSamples(log);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].armed, c.armed) << c.current << " A, throttle " << c.throttle;
    EXPECT_FALSE(log.facts.armingFromFlightMode);
  }
}

// Radios before EdgeTX 2.8 write "0" as the flight mode of every line: the current and the
// throttle say whether the model is armed.
TEST(RadioLogArming, AFlightModeOfZeroIsNoWordOfTheFlightController) {
  const RadioLog log = ParseRadioLog(
      "Date,Time,VFAS(V),Curr(A),FM,Thr\n"
      "2023-05-14,15:23:11.000,16.2,0.3,0,-1024\n"
      "2023-05-14,15:23:11.200,16.0,12.5,0,200\n"
      "2023-05-14,15:23:11.400,16.1,0.2,0,-1024\n");
  const std::vector<RadioSample> s = AllSamples(log);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FALSE(s[0].armed);
  EXPECT_TRUE(s[1].armed);
  EXPECT_FALSE(s[2].armed);
  // The log does have an FM column, yet the fact is false: it tells whether the mode text was used
  // for arming, not whether the column exists.
  EXPECT_FALSE(log.facts.armingFromFlightMode);
}

// The radio's own log writes the cell sensor's sum as one number: the pack voltage, no cell
// count. A cell list gives both; the day's count is the one most lines give.
TEST(RadioLogCells, TheSumIsThePackVoltageAndTheCountIsTheMostLinesOne) {
  const RadioLog sum = ParseRadioLog("Date,Time,Cels(V)\n2023-05-14,15:00:00.000,25.195\n");
  const std::vector<RadioSample> s = AllSamples(sum);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_DOUBLE_EQ(s[0].voltage, 25.195);
  // Zero stands for an unknown cell count. The number 25.195 is a sum, and the parser does not
  // guess from it how many cells made it up.
  EXPECT_EQ(sum.facts.cells, 0);
  EXPECT_TRUE(sum.facts.hasPackVoltage);

  std::string day = "Date,Time,Cels(V)\n";
  // Ten lines, seconds 0 to 9, keep the single digit after ":0" valid. They give six cells each
  // against one last line of twelve, so neither the greatest count nor the latest one would pass
  // as the answer.
  for (int second = 0; second < 10; ++second)
    day += "2023-05-14,15:00:0" + std::to_string(second) + ".000,4.10:4.10:4.10:4.10:4.10:4.10\n";
  day += "2023-05-14,15:00:10.000,4.10:4.10:4.10:4.10:4.10:4.10:4.10:4.10:4.10:4.10:4.10:4.10\n";
  EXPECT_EQ(ParseRadioLog(day).facts.cells, 6);
}

// A receiver voltage that a glitch wrote makes no pack of the receiver.
TEST(RadioLogLines, AGlitchIsNoSampleAndNoReceiverVoltage) {
  const RadioLog log = ParseRadioLog(
      "Date,Time,RxBt(V),Curr(A)\n2023-05-14,15:00:00.000,5.1,0.2\n"
      "2023-05-14,15:00:00.100,17952973,0.2\n2023-05-14,15:00:00.200,5.0,0.2\n");
  EXPECT_EQ(AllSamples(log).size(), 2u);
  // The line is dropped whole and counted apart. Had 17952973 been taken as a receiver voltage, it
  // would lie above 5.5 V and make the receiver's supply the pack.
  EXPECT_EQ(log.facts.implausibleLines, 1u);
  EXPECT_FALSE(log.facts.hasPackVoltage);
}

// A log from 10:00:00 where each character of `pattern` stands for `seconds` of lines, one a
// second: 'A' armed, 'g' on the ground, '.' no lines.
std::string Timeline(std::string_view pattern, int seconds) {
  std::string log = "Date,Time,VFAS(V),Curr(A),FM\n";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A dot writes nothing but still uses up its time, because t is computed from the index i. In
    // "gAAA.AAAg" at 10 s a character, the lines stop at 10:00:39 and go on at 10:00:50.
    if (pattern[i] == '.') continue;
    for (int k = 0; k < seconds; ++k) {
      const int t = static_cast<int>(i) * seconds + k;
      char time[32];
      // The hour starts at 10 and t carries over into minutes and hours, so patterns must stay
      // below 14 hours to keep the clock from passing midnight.
      std::snprintf(time, sizeof time, "%02d:%02d:%02d.000", 10 + t / 3600, t / 60 % 60, t % 60);
      // Ground lines draw the same 5.0 A as armed ones, which would count as armed if the current
      // decided. Only the star in the mode text tells the two apart.
      log += std::string("2023-05-14,") + time + ",16.0,5.0," +
             (pattern[i] == 'A' ? "ACRO" : "ACRO*") + "\n";
    }
  }
  return log;
}

// Ground time splits flights from 30 s on: two characters, 20 s, keep one segment and three make
// two. A long ground time between flights adds no segment of its own, but 50 s after the last
// flight become an unflown one. For gaps, the last A at 4 s and the next at 10 s are 6 s apart and
// split, while 4 s and 8 s do not.
TEST(RadioLogSegments, FlightsAreCutByGroundTimeAndGaps) {
  const struct {
    std::string_view name, pattern;
    int seconds;
    int segments, flown;
  } cases[] = {
      // 10 s a character: 3 ground characters are 30 s.
      {"one flight", "ggAAAAgg", 10, 1, 1},
      {"20 s on the ground keeps one flight", "gAAAggAAAg", 10, 1, 1},
      {"30 s on the ground splits", "gAAAgggAAAg", 10, 2, 2},
      {"a long ground time", "gAAAggggggggAAAg", 10, 2, 2},
      {"a gap in the log splits", "gAAA.AAAg", 10, 2, 2},
      {"ground only", "gggggg", 10, 1, 0},
      {"ground after the last flight", "AAAggggg", 10, 2, 1},
      // 1 s a character: a pause of 6 s is a gap, one of 4 s is not.
      {"6 s without lines", "gAAAA.....AAAg", 1, 2, 2},
      {"4 s without lines", "gAAAA...AAAg", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RadioLog log = ParseRadioLog(Timeline(c.pattern, c.seconds));
    // Both counts are needed: "AAAggggg" gives two segments of which one is flown, and "gggggg"
    // gives one with none flown.
    EXPECT_EQ(static_cast<int>(log.segments.size()), c.segments);
    EXPECT_EQ(FlownSegments(log), c.flown);
  }
}

// All three lines are armed and carry the same values, so only the clock going back from
// 15:23:11.200 to 15:20:00 can make the cut.
TEST(RadioLogSegments, TimeRunningBackwardsStartsASegment) {
  const RadioLog log = ParseRadioLog(std::string(kCrsfHeader) +
                                     CrsfLine("15:23:11.000", "16.4", "9", "0", "100", "ACRO") +
                                     CrsfLine("15:23:11.200", "16.4", "9", "0", "100", "ACRO") +
                                     CrsfLine("15:20:00.000", "16.4", "9", "0", "100", "ACRO"));
  EXPECT_EQ(log.segments.size(), 2u);
}

// Each header replaces the column positions for the lines after it. VFAS moves from the fourth
// column to the sixth; with the old positions the last line would read its altitude, 10, as volts
// and its RSSI, 80, as amps.
TEST(RadioLogHeaders, SecondHeaderSwitchesTheColumns) {
  const RadioLog log = ParseRadioLog(
      "Date,Time,RSSI(dB),VFAS(V),Curr(A)\n"
      "2023-05-14,15:00:00.000,80,16.20,1.0\n"
      "Date,Time,Curr(A),Alt(m),RSSI(dB),VFAS(V),Capa(mAh)\n"
      "2023-05-14,15:00:00.200,2.0,10,80,16.10,35\n");
  const std::vector<RadioSample> s = AllSamples(log);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].voltage, 16.2);
  EXPECT_DOUBLE_EQ(s[0].current, 1.0);
  // The first header has no Capa column, so the value is absent here and is not filled in from
  // later lines.
  EXPECT_TRUE(std::isnan(s[0].capacityMah));
  EXPECT_DOUBLE_EQ(s[1].voltage, 16.1);
  EXPECT_DOUBLE_EQ(s[1].current, 2.0);
  EXPECT_DOUBLE_EQ(s[1].capacityMah, 35);
  EXPECT_EQ(log.facts.headerLines, 2);
  // The sensors of both headers are merged, each name once, although three of them occur in both.
  EXPECT_EQ(log.facts.sensors.size(), 5u);  // RSSI, VFAS, Curr, Alt, Capa
}

// A cell must be a complete finite number, with blanks around it allowed: 1e1 is 10, while 16.2.1,
// 3x, nan and inf are no value. A voltage must also be above zero, whereas a current may be 0 or
// negative. The cell list does not step in where the VFAS cell is unreadable, as the row with
// "abc" and 4.0:4.0 shows.
TEST(RadioLogCells, EmptyAndUnreadableValuesAreNoValue) {
  const struct {
    std::string_view vfas, cels, current;
    double volts, amps;
  } cases[] = {
      {"16.2", "", "1.5", 16.2, 1.5},
      {"", "", "", NAN, NAN},
      {"abc", "4.0:4.0", "x1", NAN, NAN},
      {"0", "4.0", "0", NAN, 0.0},  // an absent sensor's 0 V is no pack voltage
      {"0.00", "", "-0.2", NAN, -0.2},
      {"-3", "", "1e1", NAN, 10.0},
      {"16.2.1", "", "nan", NAN, NAN},
      {"inf", "", "3x", NAN, NAN},
      {" 16.2 ", "", " 1.5", 16.2, 1.5},
  };
  for (const auto& c : cases) {
    const std::string text = "Date,Time,VFAS(V),Cels(V),Curr(A)\n2023-05-14,15:00:00.000," +
                             std::string(c.vfas) + "," + std::string(c.cels) + "," +
                             std::string(c.current) + "\n";
    SCOPED_TRACE(text);
    const std::vector<RadioSample> s = AllSamples(ParseRadioLog(text));
    ASSERT_EQ(s.size(), 1u);
    if (std::isnan(c.volts))
      EXPECT_TRUE(std::isnan(s[0].voltage)) << s[0].voltage;
    else
      EXPECT_DOUBLE_EQ(s[0].voltage, c.volts);
    if (std::isnan(c.amps))
      EXPECT_TRUE(std::isnan(s[0].current)) << s[0].current;
    else
      EXPECT_DOUBLE_EQ(s[0].current, c.amps);
  }
}

// One bad entry voids the whole list. A sum of the remaining cells would look like a smaller pack:
// "4.00:4.01:" would give 8.01 V from two cells. An empty entry, a text and a 0.00 cell are all
// treated alike, and the cell count stays 0 with the voltage.
TEST(RadioLogCells, BadCellListsAreNoValue) {
  const struct {
    std::string_view cels;
    double volts;
    int cells;
  } cases[] = {
      {"4.00:4.01:4.02", 12.03, 3}, {"4.00::4.02", NAN, 0}, {"4.00:x:4.02", NAN, 0},
      {"4.00:4.01:", NAN, 0},       {":", NAN, 0},          {"4.00:0.00", NAN, 0},
  };
  for (const auto& c : cases) {
    const RadioLog log =
        ParseRadioLog("Date,Time,Cels(V)\n2023-05-14,15:00:00.000," + std::string(c.cels) + "\n");
    const std::vector<RadioSample> s = AllSamples(log);
    // A bad cell list costs the line its voltage, not its sample.
    ASSERT_EQ(s.size(), 1u) << c.cels;
    if (std::isnan(c.volts))
      EXPECT_TRUE(std::isnan(s[0].voltage)) << c.cels;
    else
      EXPECT_NEAR(s[0].voltage, c.volts, 1e-9) << c.cels;
    EXPECT_EQ(log.facts.cells, c.cells) << c.cels;
  }
}

// The date must exist in the calendar, which rules out 30 February, and the time needs its
// seconds. The fraction is optional, but a point must have digits after it and nothing else.
TEST(RadioLogLines, BadDatesAndTimesAreSkipped) {
  const struct {
    std::string_view date, time;
    bool read;
  } cases[] = {
      {"2023-05-14", "15:23:11.250", true},
      {"2023-05-14", "15:23:11", true},
      {"2023-05-14", "15:23:11.", false},
      {"2023-02-30", "15:23:11", false},
      {"2023-05-14", "25:23:11", false},
      {"14.05.2023", "15:23:11", false},
      {"", "", false},
      {"2023-05-14", "15:23", false},
      {"2023-05-14", "15:23:11.2x", false},
  };
  for (const auto& c : cases) {
    const RadioLog log = ParseRadioLog("Date,Time,VFAS(V)\n" + std::string(c.date) + "," +
                                       std::string(c.time) + ",16.0\n");
    EXPECT_EQ(AllSamples(log).size(), c.read ? 1u : 0u) << c.date << " " << c.time;
    // Each rejected line is counted once, so samples and skipped lines together account for the
    // one data line.
    EXPECT_EQ(log.facts.skippedLines, c.read ? 0u : 1u) << c.date << " " << c.time;
  }
}

// A line before the header has no known columns, so its 16.0 cannot be told to be a voltage. It is
// counted as skipped, and reading starts after the header.
TEST(RadioLogLines, LinesBeforeAnyHeaderAreSkipped) {
  const RadioLog log = ParseRadioLog(
      "2023-05-14,15:23:11.250,16.0\nDate,Time,VFAS(V)\n2023-05-14,15:23:11.450,16.0\n");
  EXPECT_EQ(AllSamples(log).size(), 1u);
  EXPECT_EQ(log.facts.skippedLines, 1u);
}

TEST(RadioLogLines, CutAtEveryByteNeverCrashes) {
  loggen::RadioScenario scenario;
  // The whole prefix is parsed again for every byte, so the work grows with the square of the
  // length. One line a second and flights of 12 s keep the text short.
  scenario.intervalSeconds = 1;
  scenario.flights.resize(2);
  for (loggen::RadioFlightPlan& f : scenario.flights) {
    f.groundSeconds = 3;
    f.flightSeconds = 12;
    f.pauseBeforeSeconds = 3;
  }
  // The repeated header puts cuts inside a header line in the middle of the log among those tried,
  // not just inside data lines and the first header.
  scenario.secondHeaderBeforeFlight = 1;
  const std::string text = loggen::GenerateRadioLog(scenario).text;
  ASSERT_GT(text.size(), 1000u);
  std::size_t lastCount = 0;
  // The bounds take in both the empty text and the uncut log.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const RadioLog log = ParseRadioLog(std::string_view(text).substr(0, n));
    // One more byte can take a sample away again, since 15:23:11 is a valid time and "15:23:11."
    // is not. The count may therefore fall by one from one length to the next, but by no more.
    const std::size_t count = AllSamples(log).size();
    // A cut line may still be read (its last cells missing), never more than one line too many.
    EXPECT_LE(lastCount, count + 1) << n;
    lastCount = count;
    for (const RadioSample& s : AllSamples(log))
      EXPECT_TRUE(std::isnan(s.voltage) || s.voltage > 0) << n;
  }
}

// Reads a generated log back: every line's values, and one flown segment per flight.
void ExpectReadsBack(const loggen::RadioScenario& scenario, RadioVoltageSource source,
                     RadioLink link) {
  // The function returns void because the ASSERT macros need it. When one fails, only this helper
  // ends and the calling loop goes on with its next scenario.
  const loggen::GeneratedRadioLog generated = loggen::GenerateRadioLog(scenario);
  ASSERT_TRUE(RecognisesRadioLog(generated.text));
  const RadioLog log = ParseRadioLog(generated.text);
  EXPECT_EQ(log.facts.voltageSource, source);
  EXPECT_EQ(log.facts.link, link);
  EXPECT_EQ(log.facts.skippedLines, 0u);
  EXPECT_EQ(FlownSegments(log), static_cast<int>(scenario.flights.size()));
  const std::vector<RadioSample> s = AllSamples(log);
  // Samples and written lines are paired by index below, so their numbers must agree first; one
  // lost line would shift every comparison after it.
  ASSERT_EQ(s.size(), generated.lines.size());
  // Two absent values count as the same. If only the parsed value is NaN, the difference is NaN,
  // the comparison is false and the line is reported.
  const auto same = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : std::abs(got - want) < 1e-6;
  };
  int wrong = 0;
  // Stops after five wrong lines, as one misread column would otherwise report every line of the
  // log.
  for (std::size_t i = 0; i < s.size() && wrong < 5; ++i) {
    const loggen::RadioTruthLine& t = generated.lines[i];
    const bool ok = std::abs(s[i].secondsOfDay - t.secondsOfDay) < 1e-6 &&
                    same(s[i].voltage, t.voltage) && same(s[i].current, t.current) &&
                    same(s[i].capacityMah, t.capacityMah) &&
                    same(s[i].batteryPercent, t.batteryPercent);
    // With the flight mode, arming is the flight controller's; else at least the flying is seen.
    const bool armedOk =
        log.facts.armingFromFlightMode ? s[i].armed == t.armed : (!t.flying || s[i].armed);
    if (!ok || !armedOk) {
      ++wrong;
      ADD_FAILURE() << "line " << i << ": " << s[i].secondsOfDay << " " << s[i].voltage << " V "
                    << s[i].current << " A armed " << s[i].armed << "; written " << t.secondsOfDay
                    << " " << t.voltage << " V " << t.current << " A armed " << t.armed;
    }
  }
  // A segment without a flight holds no armed line.
  for (const RadioSegment& segment : log.segments) {
    // Flown segments are passed over because they may also hold ground lines, such as those before
    // takeoff.
    if (segment.flown) continue;
    for (const RadioSample& sample : segment.samples) EXPECT_FALSE(sample.armed);
  }
}

TEST(RadioLogGenerated, ReadsBackToTheGeneratorsValues) {
  for (const auto& [name, scenario] : loggen::RadioExamples()) {
    SCOPED_TRACE(name);
    const bool crsf = scenario.link == loggen::RadioLinkKind::kCrsf;
    // The expected source follows from the scenario: a CRSF link reads the pack from RxBt, a FrSky
    // link needs a pack sensor, and without one no source may be found.
    const RadioVoltageSource source =
        crsf ? RadioVoltageSource::kCrsfRxBt
             : (scenario.packSensor ? RadioVoltageSource::kVfas : RadioVoltageSource::kNone);
    ExpectReadsBack(scenario, source, crsf ? RadioLink::kCrsf : RadioLink::kFrSky);
  }
}

TEST(RadioLogGenerated, Variants) {
  const struct {
    std::string_view name;
    loggen::RadioLinkKind link;
    int flights;
    bool loggedPauses;
    // The index, from 0, of the flight that the repeated header precedes; -1 matches no flight.
    int secondHeader;
    RadioVoltageSource source;
  } cases[] = {
      {"CRSF one flight", loggen::RadioLinkKind::kCrsf, 1, true, -1, RadioVoltageSource::kCrsfRxBt},
      {"CRSF pauses unlogged", loggen::RadioLinkKind::kCrsf, 4, false, 2,
       RadioVoltageSource::kCrsfRxBt},
      {"CRSF header first", loggen::RadioLinkKind::kCrsf, 2, true, 0,
       RadioVoltageSource::kCrsfRxBt},
      {"FrSky", loggen::RadioLinkKind::kFrSky, 3, true, -1, RadioVoltageSource::kVfas},
      {"FrSky header again", loggen::RadioLinkKind::kFrSky, 3, false, 2, RadioVoltageSource::kVfas},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loggen::RadioScenario scenario;
    scenario.link = c.link;
    // The seed is fixed for each number of flights, 41 for one and 44 for four, so a failure comes
    // back on the next run.
    scenario.seed = 40 + static_cast<std::uint64_t>(c.flights);
    scenario.intervalSeconds = 0.5;
    scenario.secondHeaderBeforeFlight = c.secondHeader;
    scenario.flights.resize(static_cast<std::size_t>(c.flights));
    for (loggen::RadioFlightPlan& f : scenario.flights) {
      f.flightSeconds = 90;
      f.loggedPause = c.loggedPauses;
      // A pause of 45 s is above both limits: the 30 s of ground time when it is logged and the
      // few seconds of a gap when it is not. A logged pause of 20 s would join two flights, and
      // the count of flown segments would no longer match.
      f.pauseBeforeSeconds = 45;
    }
    ExpectReadsBack(scenario, c.source,
                    c.link == loggen::RadioLinkKind::kCrsf ? RadioLink::kCrsf : RadioLink::kFrSky);
  }
}

TEST(RadioLogGenerated, CellsAfterTheSecondHeader) {
  loggen::RadioScenario scenario;
  scenario.link = loggen::RadioLinkKind::kFrSky;
  scenario.flights.resize(2);
  for (loggen::RadioFlightPlan& f : scenario.flights) {
    f.cells = 6;
    f.flightSeconds = 60;
  }
  scenario.secondHeaderBeforeFlight = 1;
  // The cell count has to come from the lines after the second header, while the voltage source
  // stays VFAS for the whole log.
  scenario.cellsOnlyAfterSecondHeader = true;
  ExpectReadsBack(scenario, RadioVoltageSource::kVfas, RadioLink::kFrSky);
  // The log is generated a second time here, which relies on equal scenarios giving equal text, as
  // the next test checks.
  EXPECT_EQ(ParseRadioLog(loggen::GenerateRadioLog(scenario).text).facts.cells, 6);
}

// Two calls with the same scenario must agree to the byte, so the generator may carry no state,
// such as a running random sequence, from one call to the next.
TEST(RadioLogGenerated, Deterministic) {
  for (const auto& [name, scenario] : loggen::RadioExamples())
    EXPECT_EQ(loggen::GenerateRadioLog(scenario).text, loggen::GenerateRadioLog(scenario).text)
        << name;
}

}  // namespace
}  // namespace zelvana

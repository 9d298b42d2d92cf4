// The ULog decoder on logs built in code: what it reads from each topic asked for (any topic, and
// PX4's through formats/ulog.h), how it follows formats (nested types, padding, older field
// names, several instances, appended data) and that damaged logs neither crash it nor make it
// read outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/ulog.h"
#include "formats/ulog_decoder.h"
#include "tools/loggen/ulog.h"

namespace zelvana::testing {
namespace {

using loggen::UlogBytes;
using loggen::UlogFlightOptions;
using loggen::UlogWriter;

// Keeps every callback of a PX4 log.
struct Recorder : Px4UlogVisitor {
  std::vector<UlogBatterySample> battery;
  std::vector<std::pair<std::uint64_t, bool>> landed, armed;
  std::vector<int> vehicleTypes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> utc;
  std::vector<std::pair<std::string, double>> params;

  void OnBattery(const UlogBatterySample& s) override { battery.push_back(s); }
  void OnLanded(std::uint64_t t, bool value) override { landed.emplace_back(t, value); }
  void OnArming(std::uint64_t t, bool value) override { armed.emplace_back(t, value); }
  void OnVehicleType(std::uint8_t type) override { vehicleTypes.push_back(type); }
  void OnGpsUtc(std::uint64_t t, std::uint64_t utcUs) override { utc.emplace_back(t, utcUs); }
  void OnParameter(std::string_view name, double value) override {
    params.emplace_back(std::string(name), value);
  }
};

// Decodes a copy of `bytes` in a buffer of exactly its size, so that a read past the end is a
// heap overflow the sanitizers report.
UlogInfo Decode(std::string_view bytes, Recorder& r) {
  std::unique_ptr<char[]> copy(new char[bytes.size()]);
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return DecodePx4Ulog(std::string_view(copy.get(), bytes.size()), r);
}

// In message order. The lists that tests write out use whole volts, which a float holds exactly,
// so they can be compared without a tolerance.
std::vector<double> Voltages(const Recorder& r) {
  std::vector<double> v;
  for (const UlogBatterySample& s : r.battery) v.push_back(s.voltage);
  return v;
}

// A small battery_status with every field the decoder reads; 47 bytes and one of padding.
constexpr std::string_view kBatteryFormat =
    "uint64_t timestamp;float voltage_v;float current_a;float discharged_mah;float remaining;"
    "uint8_t cell_count;float[4] voltage_cell_v;float internal_resistance_estimate;uint16_t "
    "serial_number;uint8_t[1] _padding0;";

// Writes the fields in the order of kBatteryFormat: 8 bytes of time, four floats, the cell count,
// four cell voltages, the resistance and the serial number, 47 bytes in all. The padding byte is
// left out, as trailing padding is not logged. Time, voltage and current vary; the other values
// are fixed and ReadsEveryBatteryField checks them.
std::string BatteryData(std::uint64_t t, float volts, float amps = 10.5f) {
  return UlogBytes{}
      .U64(t)
      .F32(volts)
      .F32(amps)
      .F32(123.5f)
      .F32(0.75f)
      .U8(4)
      .F32(4.1f)
      .F32(4.05f)
      .F32(4.0f)
      .F32(3.95f)
      .F32(0.025f)
      .U16(321)
      .bytes;
}

// A log with the battery format subscribed as msg_id 3.
UlogWriter BatteryLog() {
  // The start time in the header is 1 s. The id 3 differs from the instance 0, so a mix-up of the
  // two would show.
  UlogWriter w(1'000'000);
  w.Format("battery_status", kBatteryFormat).AddLogged(0, "battery_status", 3);
  return w;
}

// The magic is 7 bytes long. Six bytes are too few, and 16 bytes with a wrong last magic byte are
// refused in spite of their length.
TEST(UlogDecoder, RecognisesTheMagic) {
  EXPECT_TRUE(LooksLikeUlog(UlogWriter().Bytes()));
  EXPECT_TRUE(LooksLikeUlog(std::string_view("ULog\x01\x12\x35", 7)));
  EXPECT_FALSE(LooksLikeUlog(std::string_view("ULog\x01\x12", 6)));
  EXPECT_FALSE(LooksLikeUlog(std::string_view("ULog\x01\x12\x36xxxxxxxxx", 16)));
  EXPECT_FALSE(LooksLikeUlog(""));
}

TEST(UlogDecoder, ReadsEveryBasicTypeLittleEndian) {
  struct Case {
    const char* name;
    UlogType type;
    std::string bytes;
    double expected;
  };
  // The same bytes serve a signed and an unsigned type: FE is -2 or 254, and 18 FC, low byte
  // first, is FC18, which is -1000 or 64536. A bool byte of 7 has to read as 1, not 7.
  const std::vector<Case> cases = {
      {"int8_t", UlogType::kInt8, "\xFE", -2},
      {"uint8_t", UlogType::kUint8, "\xFE", 254},
      {"int16_t", UlogType::kInt16, "\x18\xFC", -1000},
      {"uint16_t", UlogType::kUint16, "\x18\xFC", 64536},
      {"int32_t", UlogType::kInt32, UlogBytes{}.I32(-70000).bytes, -70000},
      {"uint32_t", UlogType::kUint32, UlogBytes{}.U32(4000000000u).bytes, 4000000000.0},
      {"int64_t", UlogType::kInt64, UlogBytes{}.I64(-5000000000).bytes, -5000000000.0},
      {"uint64_t", UlogType::kUint64, UlogBytes{}.U64(1618740900000000).bytes, 1618740900000000.0},
      {"float", UlogType::kFloat, UlogBytes{}.F32(3.5f).bytes, 3.5},
      {"double", UlogType::kDouble, UlogBytes{}.F64(-0.125).bytes, -0.125},
      {"bool", UlogType::kBool, "\x07", 1},
      {"char", UlogType::kChar, "A", 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UlogType named;
    ASSERT_TRUE(UlogTypeFromName(c.name, named));
    EXPECT_EQ(named, c.type);
    EXPECT_EQ(UlogTypeSize(c.type), c.bytes.size());
    // At an odd offset: reads need no alignment.
    const std::string data = "x" + c.bytes;
    EXPECT_EQ(UlogReadNumber(data, 1, c.type), c.expected);
    EXPECT_TRUE(std::isnan(UlogReadNumber(data, 2, c.type)));  // one byte short
    EXPECT_TRUE(std::isnan(UlogReadNumber(data, 1000, c.type)));
  }
  UlogType unused;
  EXPECT_FALSE(UlogTypeFromName("float32", unused));
  EXPECT_FALSE(UlogTypeFromName("battery_status", unused));
}

// ---- Any topic, any field ----

// Keeps every record of the generic decoder: its topic, time and the numbers of its fields.
struct RecordKeeper : UlogVisitor {
  struct Row {
    // The position in the list of topics asked for, not the message id.
    std::size_t topic;
    std::uint64_t timestampUs;
    std::vector<double> numbers;  // Number(field) of every field asked for
  };
  std::vector<Row> rows;
  std::vector<std::pair<std::string, double>> params;
  // To be filled before decoding, one entry per topic in request order; at() throws for a topic
  // without an entry.
  std::vector<std::size_t> fields;  // how many fields each topic asked for

  void OnData(const UlogRecord& r) override {
    Row row{r.Topic(), r.Timestamp(), {}};
    for (std::size_t f = 0; f < fields.at(r.Topic()); ++f) row.numbers.push_back(r.Number(f));
    rows.push_back(std::move(row));
  }
  void OnParameter(std::string_view name, double value) override {
    params.emplace_back(std::string(name), value);
  }
};

// Like Decode it works on a copy of exactly the input's size, so reads past the end are caught
// here as well.
UlogInfo DecodeTopics(std::string_view bytes, const std::vector<UlogTopicRequest>& topics,
                      UlogVisitor& visitor) {
  std::unique_ptr<char[]> copy(new char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return DecodeUlog(std::string_view(copy.get(), bytes.size()), topics, visitor);
}

TEST(UlogDecoder, ReadsAnyTopicWithTheFieldsAskedFor) {
  UlogWriter w;
  w.Format("esc_report", "int32_t rpm;float voltage;")
      .Format("esc_status",
              "uint64_t timestamp;uint8_t esc_count;char[8] label;uint8_t[3] _padding0;"
              "esc_report[2] esc;")
      .Format("airspeed", "uint64_t timestamp;float indicated_airspeed_m_s;")
      .Format("battery_status", kBatteryFormat)
      .AddLogged(0, "esc_status", 1)
      .AddLogged(0, "airspeed", 2)  // instance 0: not asked for
      .AddLogged(1, "airspeed", 3)
      .AddLogged(0, "battery_status", 4)  // not asked for
      .Param("MOT_POLES", 14.0f)
      .Data(1, UlogBytes{}
                   .U64(10)
                   .U8(2)
                   .Text("escs")
                   .Zeros(4)
                   .Zeros(3)
                   .I32(1200)
                   .F32(16.1f)
                   .I32(-1300)
                   .F32(16.2f)
                   .bytes)
      .Data(2, UlogBytes{}.U64(11).F32(9.0f).bytes)
      .Data(3, UlogBytes{}.U64(12).F32(12.5f).bytes)
      .Data(4, BatteryData(13, 16.0f));
  // The trailing 1 asks for instance 1 of airspeed. A field may list several names:
  // true_airspeed_m_s is not in the format, so the second name is used. Array elements and nested
  // fields are named by path, and with esc at offset 20 and 8 bytes per report, esc[1].rpm lies at
  // offset 28.
  const std::vector<UlogTopicRequest> topics = {
      {"esc_status", {{"esc_count"}, {"esc[1].rpm"}, {"esc[0].voltage"}, {"label"}, {"rpm"}}},
      {"airspeed", {{"true_airspeed_m_s", "indicated_airspeed_m_s"}}, 1},
  };
  RecordKeeper r;
  r.fields = {5, 1};
  EXPECT_EQ(DecodeTopics(w.Bytes(), topics, r).problem, "");
  // Four data messages are in the log. Instance 0 of airspeed and battery_status were not asked
  // for, so two rows remain.
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].topic, 0u);
  EXPECT_EQ(r.rows[0].timestampUs, 10u);
  EXPECT_EQ(r.rows[0].numbers[0], 2);
  EXPECT_EQ(r.rows[0].numbers[1], -1300);
  EXPECT_FLOAT_EQ(r.rows[0].numbers[2], 16.1f);
  EXPECT_TRUE(std::isnan(r.rows[0].numbers[3]));  // text is no number
  EXPECT_TRUE(std::isnan(r.rows[0].numbers[4]));  // only inside a nested type
  EXPECT_EQ(r.rows[1].topic, 1u);
  EXPECT_EQ(r.rows[1].timestampUs, 12u);
  EXPECT_FLOAT_EQ(r.rows[1].numbers[0], 12.5f);  // under the second name
  using Param = std::pair<std::string, double>;
  EXPECT_EQ(r.params, (std::vector<Param>{{"MOT_POLES", 14}}));
}

// The count 2^60 + 1 does not fit a double exactly, so it shows that Unsigned does not go through
// one. The second message is 22 bytes long, while the second speed would need bytes 20 to 23: the
// count and the first speed are held, and everything after them is not.
TEST(UlogDecoder, RecordsTellWhatTheLayoutAndTheMessageHold) {
  UlogWriter w;
  w.Format("wheel_encoders",
           "uint64_t timestamp;uint64_t count;float[3] speed;uint8_t flags;uint8_t[7] _padding0;")
      .AddLogged(0, "wheel_encoders", 0)
      .Data(0, UlogBytes{}
                   .U64(5)
                   .U64((std::uint64_t{1} << 60) + 1)
                   .F32(1.5f)
                   .F32(2.5f)
                   .F32(3.5f)
                   .U8(9)
                   .bytes)
      // Cut inside the second speed: the later fields are not logged.
      .Data(0, UlogBytes{}.U64(6).U64(7).F32(4.5f).U16(0).bytes);
  struct Checker : UlogVisitor {
    std::vector<std::string> seen;
    void OnData(const UlogRecord& r) override {
      std::string line = std::to_string(r.Timestamp()) + ":";
      line += " count " + (r.Has(0) ? std::to_string(r.Unsigned(0)) : "-");
      line += " speeds " + std::to_string(r.Count(1));
      // Count is the length the format declares, 3 even for the cut message. HasElement tells
      // whether the message reaches the element and ends the loop after 4.5 there. The text is cut
      // to three characters, so 1.500000 becomes 1.5.
      for (std::uint32_t i = 0; i < r.Count(1) && r.HasElement(1, i); ++i)
        line += " " + std::to_string(r.Element(1, i)).substr(0, 3);
      line += r.HasElement(1, 3) ? " beyond" : "";
      // Present asks the format, Has asks the message: the cut message has flags in its format but
      // not in its bytes.
      line += std::string(" flags ") + (r.Present(2) ? "present" : "absent") +
              (r.Has(2) ? " held" : " not held");
      line += std::string(" missing ") + (r.Present(3) ? "present" : "absent") +
              std::to_string(r.Count(3));
      seen.push_back(line);
    }
  } checker;
  const std::vector<UlogTopicRequest> topics = {
      {"wheel_encoders", {{"count"}, {"speed"}, {"flags"}, {"missing"}}}};
  DecodeTopics(w.Bytes(), topics, checker);
  EXPECT_EQ(checker.seen,
            (std::vector<std::string>{
                "5: count 1152921504606846977 speeds 3 1.5 2.5 3.5 flags present held missing "
                "absent0",
                "6: count 7 speeds 3 4.5 flags present not held missing absent0"}));
}

TEST(UlogDecoder, ReadsEveryBatteryField) {
  UlogWriter w = BatteryLog();
  w.Data(3, BatteryData(2'000'000, 16.4f)).Data(3, BatteryData(2'100'000, 16.3f, -1.0f));
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_EQ(info.problem, "");
  EXPECT_FALSE(info.truncated);
  EXPECT_EQ(info.version, 1);
  // Taken from the header; the first sample comes a second later.
  EXPECT_EQ(info.startUs, 1'000'000u);
  ASSERT_EQ(r.battery.size(), 2u);
  const UlogBatterySample& s = r.battery[0];
  EXPECT_EQ(s.timestampUs, 2'000'000u);
  EXPECT_FLOAT_EQ(s.voltage, 16.4f);
  EXPECT_FLOAT_EQ(s.current, 10.5f);
  EXPECT_FLOAT_EQ(s.dischargedMah, 123.5f);
  EXPECT_FLOAT_EQ(s.remaining, 0.75f);
  EXPECT_EQ(s.cellCount, 4);
  ASSERT_EQ(s.cellVoltageCount, 4);
  EXPECT_FLOAT_EQ(s.cellVoltages[0], 4.1f);
  EXPECT_FLOAT_EQ(s.cellVoltages[3], 3.95f);
  // Only four cells are logged; entries behind the count stay 0.
  EXPECT_EQ(s.cellVoltages[4], 0.0);
  EXPECT_FLOAT_EQ(s.internalResistance, 0.025f);
  EXPECT_EQ(s.serialNumber, 321u);
  EXPECT_EQ(r.battery[1].current, -1.0);  // kept as logged: PX4's "unknown"
}

TEST(UlogDecoder, AbsentFieldsAreNanOrZero) {
  UlogWriter w;
  w.Format("battery_status", "uint64_t timestamp;float voltage_v;")
      .AddLogged(0, "battery_status", 0)
      .Data(0, UlogBytes{}.U64(5).F32(12.0f).bytes);
  Recorder r;
  Decode(w.Bytes(), r);
  ASSERT_EQ(r.battery.size(), 1u);
  const UlogBatterySample& s = r.battery[0];
  EXPECT_FLOAT_EQ(s.voltage, 12.0f);
  // NaN keeps a value that was not logged apart from a measured 0. Counts and the serial number
  // use 0 instead.
  EXPECT_TRUE(std::isnan(s.current));
  EXPECT_TRUE(std::isnan(s.dischargedMah));
  EXPECT_TRUE(std::isnan(s.remaining));
  EXPECT_TRUE(std::isnan(s.internalResistance));
  EXPECT_EQ(s.cellCount, 0);
  EXPECT_EQ(s.cellVoltageCount, 0);
  EXPECT_EQ(s.serialNumber, 0u);
}

TEST(UlogDecoder, ReadsNumericFieldsOfAnyType) {
  struct Case {
    const char* type;
    std::string bytes;
    double volts;
  };
  const std::vector<Case> cases = {
      {"double", UlogBytes{}.F64(15.25).bytes, 15.25}, {"uint16_t", UlogBytes{}.U16(15).bytes, 15},
      {"int32_t", UlogBytes{}.I32(-3).bytes, -3},      {"int8_t", UlogBytes{}.I8(-7).bytes, -7},
      {"uint64_t", UlogBytes{}.U64(17).bytes, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    UlogWriter w;
    // The time is a uint32_t here and the size of voltage_v changes with the case, so cell_count
    // and the cells move as well. They come out right only if each offset follows from the sizes
    // before it.
    w.Format("battery_status", "uint32_t timestamp;" + std::string(c.type) +
                                   " voltage_v;int32_t cell_count;uint8_t[3] voltage_cell_v;")
        .AddLogged(0, "battery_status", 0)
        .Data(0, UlogBytes{}.U32(99).Text(c.bytes).I32(6).U8(40).U8(41).U8(42).bytes);
    Recorder r;
    Decode(w.Bytes(), r);
    ASSERT_EQ(r.battery.size(), 1u);
    EXPECT_EQ(r.battery[0].timestampUs, 99u);
    EXPECT_EQ(r.battery[0].voltage, c.volts);
    EXPECT_EQ(r.battery[0].cellCount, 6);
    ASSERT_EQ(r.battery[0].cellVoltageCount, 3);
    EXPECT_EQ(r.battery[0].cellVoltages[2], 42);
  }
}

// The first float is 10 and the second 11, so the result tells which one was read. With
// voltage_filtered_v in front, voltage_v is the 11; in the reverse order it is the 10.
TEST(UlogDecoder, PrefersVoltageVToTheOlderFilteredVoltage) {
  struct Case {
    const char* format;
    double expected;
  };
  // Both fields hold different values; the older name alone is used when it is the only one.
  for (const Case& c : std::vector<Case>{
           {"uint64_t timestamp;float voltage_filtered_v;float voltage_v;", 11.0},
           {"uint64_t timestamp;float voltage_v;float voltage_filtered_v;", 10.0},
           {"uint64_t timestamp;float voltage_filtered_v;float current_filtered_a;", 10.0}}) {
    SCOPED_TRACE(c.format);
    UlogWriter w;
    w.Format("battery_status", c.format)
        .AddLogged(0, "battery_status", 0)
        .Data(0, UlogBytes{}.U64(1).F32(10.0f).F32(11.0f).bytes);
    Recorder r;
    Decode(w.Bytes(), r);
    ASSERT_EQ(r.battery.size(), 1u);
    EXPECT_EQ(r.battery[0].voltage, c.expected);
  }
}

TEST(UlogDecoder, NestedTypesPlaceLaterFields) {
  // battery_status uses cell_info before it is defined; cell_info nests inner_t. Size of
  // cell_info: 4 + 3 + 2 * 2 = 11 bytes, three of them 33 bytes.
  UlogWriter w;
  w.Format("battery_status",
           "uint64_t timestamp;cell_info[3] info;float voltage_v;inner_t extra;float current_a;")
      .Format("cell_info", "float v;uint8_t[3] _padding0;inner_t[2] inner;")
      .Format("inner_t", "uint16_t a;")
      .AddLogged(0, "battery_status", 1);
  UlogBytes data;
  data.U64(7);
  for (int i = 0; i < 3; ++i) data.F32(3.9f).Zeros(3).U16(1).U16(2);
  // The three cell_info blocks end at 8 + 33 = 41, where voltage_v starts. extra takes the 2 bytes
  // from 45, so current_a starts at 47. A wrong nested size would move both.
  data.F32(11.7f).U16(9).F32(2.5f);
  w.Data(1, data.bytes);
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_EQ(info.problem, "");
  ASSERT_EQ(r.battery.size(), 1u);
  EXPECT_EQ(r.battery[0].timestampUs, 7u);
  EXPECT_FLOAT_EQ(r.battery[0].voltage, 11.7f);
  EXPECT_FLOAT_EQ(r.battery[0].current, 2.5f);
}

TEST(UlogDecoder, PaddingInsideAndTrailingPaddingLeftOut) {
  UlogWriter w;
  w.Format("battery_status",
           "uint64_t timestamp;uint8_t[2] _padding0;float voltage_v;uint8_t cell_count;uint8_t[7] "
           "_padding1;")
      .AddLogged(0, "battery_status", 0)
      // The trailing padding is not logged.
      .Data(0, UlogBytes{}.U64(1).Zeros(2).F32(8.0f).U8(2).bytes)
      // Shorter still: cell_count missing from this message.
      .Data(0, UlogBytes{}.U64(2).Zeros(2).F32(8.5f).bytes);
  Recorder r;
  Decode(w.Bytes(), r);
  ASSERT_EQ(r.battery.size(), 2u);
  EXPECT_FLOAT_EQ(r.battery[0].voltage, 8.0f);
  EXPECT_EQ(r.battery[0].cellCount, 2);
  // This message is 14 bytes long, and cell_count would be byte 14, so it reads as 0 while the
  // voltage before it is still valid.
  EXPECT_FLOAT_EQ(r.battery[1].voltage, 8.5f);
  EXPECT_EQ(r.battery[1].cellCount, 0);
}

TEST(UlogDecoder, TakesOnlyTheFirstBatteryInstance) {
  UlogWriter w;
  w.Format("battery_status", kBatteryFormat)
      .AddLogged(1, "battery_status", 0)  // the second battery subscribed first
      .AddLogged(0, "battery_status", 1)
      .Data(0, BatteryData(1, 7.4f))
      .Data(1, BatteryData(2, 16.0f))
      .Data(0, BatteryData(3, 7.3f))
      .Data(1, BatteryData(4, 15.9f));
  Recorder r;
  Decode(w.Bytes(), r);
  // Message id 0 belongs to instance 1 and id 1 to instance 0, so neither the order of
  // subscription nor the lowest id may decide. The samples at 2 and 4 are the first battery's.
  ASSERT_EQ(r.battery.size(), 2u);
  EXPECT_EQ(r.battery[0].timestampUs, 2u);
  EXPECT_EQ(r.battery[1].timestampUs, 4u);
}

TEST(UlogDecoder, ArmingLandingAndVehicleTypeOnChange) {
  UlogWriter w;
  w.Format("vehicle_status",
           "uint64_t timestamp;uint8_t nav_state;uint8_t arming_state;uint8_t vehicle_type;")
      .Format("vehicle_land_detected", "uint64_t timestamp;float alt_max;bool landed;")
      .AddLogged(0, "vehicle_status", 0)
      .AddLogged(0, "vehicle_land_detected", 1)
      .AddLogged(1, "vehicle_land_detected", 2);  // another instance: ignored
  const auto status = [](std::uint64_t t, std::uint8_t arming, std::uint8_t type = 2) {
    return UlogBytes{}.U64(t).U8(4).U8(arming).U8(type).bytes;
  };
  const auto land = [](std::uint64_t t, bool landed) {
    return UlogBytes{}.U64(t).F32(0).Bool(landed).bytes;
  };
  w.Data(0, status(10, 1))
      .Data(1, land(11, true))
      .Data(2, land(11, false))
      .Data(0, status(20, 1))
      .Data(0, status(30, 2))  // armed
      .Data(1, land(35, true))
      .Data(1, land(40, false))
      .Data(0, status(50, 2))
      .Data(1, land(60, true))
      .Data(0, status(70, 1, 1))   // disarmed; vehicle type changes
      .Data(0, status(80, 4, 1));  // shutdown: not armed either
  Recorder r;
  Decode(w.Bytes(), r);
  using Change = std::pair<std::uint64_t, bool>;
  // The first message reports the state even though nothing changed before it. After that only
  // changes come through: 20 and 50 repeat the state, and at 80 the value goes from 1 to 4, both
  // not armed, so there is no callback.
  EXPECT_EQ(r.armed, (std::vector<Change>{{10, false}, {30, true}, {70, false}}));
  EXPECT_EQ(r.landed, (std::vector<Change>{{11, true}, {40, false}, {60, true}}));
  EXPECT_EQ(r.vehicleTypes, (std::vector<int>{2, 1}));
}

TEST(UlogDecoder, GpsTimeFromEitherTopicWhenKnown) {
  UlogWriter w;
  w.Format("vehicle_gps_position", "uint64_t timestamp;int32_t lat;uint64_t time_utc_usec;")
      .Format("sensor_gps", "uint64_t timestamp;uint64_t time_utc_usec;uint8_t fix_type;")
      .AddLogged(0, "vehicle_gps_position", 5)
      .AddLogged(0, "sensor_gps", 6)
      .AddLogged(1, "sensor_gps", 7)
      .Data(5, UlogBytes{}.U64(100).I32(0).U64(0).bytes)  // no fix yet
      .Data(5, UlogBytes{}.U64(200).I32(0).U64(1618740900000000).bytes)
      .Data(6, UlogBytes{}.U64(300).U64(1618740900000100).U8(3).bytes)
      .Data(7, UlogBytes{}.U64(400).U64(1).U8(3).bytes);
  Recorder r;
  Decode(w.Bytes(), r);
  using Utc = std::pair<std::uint64_t, std::uint64_t>;
  // A UTC time of 0 means no fix and is dropped, as is instance 1 of sensor_gps at 400. The two
  // topics share one list in log order.
  EXPECT_EQ(r.utc, (std::vector<Utc>{{200, 1618740900000000}, {300, 1618740900000100}}));
}

TEST(UlogDecoder, InfoStrings) {
  UlogWriter w;
  w.InfoString("sys_name", "PX4")
      .Info("char[20] ver_hw", std::string("CUBE_ORANGE\0\0\0\0\0\0\0\0\0", 20))  // zero-filled
      .InfoString("ver_sw", "0123abcd")
      .Info("uint32_t ver_sw_release", UlogBytes{}.U32(0x010E00FF).bytes)
      .InfoString("sys_toolchain", "GNU GCC")
      .MultiInfo("char[5] perf", "abcde")
      .MultiInfo("char[3] perf", "fgh", true);
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_EQ(info.sysName, "PX4");
  // The name is 11 characters long and nine zero bytes fill it up to 20; the zeros are not part of
  // the result.
  EXPECT_EQ(info.verHw, "CUBE_ORANGE");
  EXPECT_EQ(info.verSw, "0123abcd");
  EXPECT_EQ(info.problem, "");
}

TEST(UlogDecoder, ParametersFromDefinitionsAndData) {
  UlogWriter w;
  w.ParamInt("BAT1_N_CELLS", 6)
      .Param("BAT1_CAPACITY", 5000.0f)
      .DefaultParam("BAT1_CAPACITY", -1.0f)  // passed over
      .Format("battery_status", kBatteryFormat)
      .AddLogged(0, "battery_status", 0)
      .Param("BAT1_V_EMPTY", 3.5f);
  Recorder r;
  Decode(w.Bytes(), r);
  using Param = std::pair<std::string, double>;
  // In log order, from the definitions and the data section alike, and with the integer given as a
  // double. The default value of -1 does not appear.
  EXPECT_EQ(r.params, (std::vector<Param>{
                          {"BAT1_N_CELLS", 6}, {"BAT1_CAPACITY", 5000}, {"BAT1_V_EMPTY", 3.5}}));
}

TEST(UlogDecoder, ReadsAppendedData) {
  UlogWriter w = BatteryLog();
  w.Data(3, BatteryData(1, 16.0f));
  // The log was cut inside a message; the appended data starts after the cut.
  w.Raw(UlogWriter().Data(3, BatteryData(2, 15.0f)).Bytes().substr(59, 20));
  w.BeginAppended().Data(3, BatteryData(3, 14.0f)).Logging(3, "hard fault");
  // A fresh writer already holds 59 bytes: 16 of header and 43 of flag bits message. substr(59, 7)
  // therefore takes the first 7 of the 52 bytes of a data message, which leaves it cut like the 20
  // bytes above.
  w.Raw(UlogWriter().Data(3, BatteryData(4, 13.0f)).Bytes().substr(59, 7));
  w.BeginAppended().Data(3, BatteryData(5, 12.0f));
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_TRUE(info.appendedData);
  // The cuts before appended data are expected, so they count neither as a truncation nor as a
  // problem. The samples of 15 V and 13 V are lost with them.
  EXPECT_FALSE(info.truncated);
  EXPECT_EQ(info.problem, "");
  EXPECT_EQ(Voltages(r), (std::vector<double>{16, 14, 12}));
}

TEST(UlogDecoder, AppendedOffsetOutsideTheFileIsIgnored) {
  UlogWriter w = BatteryLog();
  w.Data(3, BatteryData(1, 16.0f));
  std::string bytes = w.BeginAppended().Data(3, BatteryData(2, 15.0f)).Take();
  // The offsets start after the 16-byte header, the 3-byte message header and 16 bytes of flags.
  // They are little-endian, so byte 7 is the highest one, and 7F there makes the offset far larger
  // than any file.
  bytes[16 + 3 + 16 + 7] = '\x7F';  // first appended offset far past the end
  Recorder r;
  const UlogInfo info = Decode(bytes, r);
  EXPECT_FALSE(info.appendedData);
  EXPECT_NE(info.problem, "");
  // Without a usable offset the file is read straight through. Nothing was cut here, so the
  // appended message still follows in line.
  EXPECT_EQ(Voltages(r), (std::vector<double>{16, 15}));
}

TEST(UlogDecoder, RefusesUnknownIncompatibleFlags) {
  UlogWriter w = BatteryLog();
  // Sets an incompatible flag the decoder does not know. Such a flag says the file cannot be read
  // by the usual rules, so no sample may come out, not even a plausible one.
  w.Data(3, BatteryData(1, 16.0f)).IncompatFlags(3, 0x10);
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_NE(info.problem, "");
  EXPECT_TRUE(r.battery.empty());
}

TEST(UlogDecoder, ReadsLogsWithoutFlagBits) {
  // The false leaves out the writer's flag bits message, so the format follows the header
  // directly.
  UlogWriter w(0, false);
  w.Format("battery_status", kBatteryFormat)
      .AddLogged(0, "battery_status", 0)
      .Data(0, BatteryData(1, 16.0f));
  Recorder r;
  EXPECT_EQ(Decode(w.Bytes(), r).problem, "");
  EXPECT_EQ(r.battery.size(), 1u);
}

TEST(UlogDecoder, AcceptsALongerFlagBitsMessage) {
  UlogWriter w(0, false);
  // 8 bytes more than the usual 40. The writer's own flag bits message is switched off so that
  // this one comes first after the header.
  std::string flags(48, '\0');
  w.Message('B', flags)
      .Format("battery_status", kBatteryFormat)
      .AddLogged(0, "battery_status", 0)
      .Data(0, BatteryData(1, 16.0f));
  Recorder r;
  EXPECT_EQ(Decode(w.Bytes(), r).problem, "");
  EXPECT_EQ(r.battery.size(), 1u);
}

TEST(UlogDecoder, BadHeaderDecodesNothing) {
  std::string bytes = BatteryLog().Data(3, BatteryData(1, 16.0f)).Take();
  // Byte 5 is part of the magic. A wrong magic is a problem but no truncation.
  bytes[5] = 'X';
  Recorder r;
  UlogInfo info = Decode(bytes, r);
  EXPECT_NE(info.problem, "");
  EXPECT_FALSE(info.truncated);
  EXPECT_TRUE(r.battery.empty());

  // The magic is whole, but only 9 of the 16 header bytes are there, so this does count as cut.
  info = Decode(std::string_view("ULog\x01\x12\x35\x01\x00", 9), r);
  EXPECT_TRUE(info.truncated);
  EXPECT_NE(info.problem, "");
  info = Decode("", r);
  EXPECT_NE(info.problem, "");
}

TEST(UlogDecoder, CutAtEveryByteKeepsWhatCameBefore) {
  // A small log with every kind of message; `ends` holds where each message ends.
  UlogWriter w(500);
  std::vector<std::size_t> ends = {16, w.Size()};  // header, flag bits
  std::vector<std::size_t> sampleEnds;
  // Called after each message by way of the comma operator, so that no end is missed.
  const auto mark = [&] { ends.push_back(w.Size()); };
  w.Format("battery_status", kBatteryFormat), mark();
  w.Format("vehicle_status", "uint64_t timestamp;uint8_t arming_state;"), mark();
  w.InfoString("sys_name", "PX4"), mark();
  w.Param("BAT1_CAPACITY", 5000.0f), mark();
  w.MultiInfo("char[2] m", "ab"), mark();
  w.AddLogged(0, "battery_status", 3), mark();
  w.AddLogged(0, "vehicle_status", 4), mark();
  for (int i = 0; i < 4; ++i) {
    // The voltage falls by 1 V per message, 16, 15, 14, 13, so each sample can be told from the
    // others.
    w.Data(3, BatteryData(1000 + i, 16.0f - i)), mark();
    sampleEnds.push_back(w.Size());
    w.Data(4, UlogBytes{}.U64(1000 + i).U8(i < 2 ? 1 : 2).bytes), mark();
    w.Logging(1000 + i, "text"), mark();
    w.Sync(), mark();
    w.Dropout(20), mark();
  }
  const std::string full = w.Take();
  ASSERT_EQ(ends.back(), full.size());
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    Recorder r;
    const UlogInfo info = Decode(std::string_view(full).substr(0, cut), r);
    std::size_t expected = 0;
    for (const std::size_t end : sampleEnds) expected += end <= cut ? 1 : 0;
    ASSERT_EQ(r.battery.size(), expected);
    for (std::size_t i = 0; i < expected; ++i) ASSERT_EQ(r.battery[i].voltage, 16.0 - i);
    const bool atBoundary = std::find(ends.begin(), ends.end(), cut) != ends.end();
    // Below 7 bytes the magic is incomplete, so the file is not recognised: that is a problem but
    // no truncation. From 7 bytes on, each cut inside the header or a message is both. At a
    // boundary there is neither.
    ASSERT_EQ(info.truncated, cut >= 7 && !atBoundary);
    ASSERT_EQ(info.problem.empty(), atBoundary);
  }
}

TEST(UlogDecoder, UnknownTypeKeepsTheFieldsBeforeIt) {
  UlogWriter w;
  w.Format("battery_status", "uint64_t timestamp;float voltage_v;mystery_t m;float current_a;")
      .AddLogged(0, "battery_status", 0)
      .Data(0, UlogBytes{}.U64(1).F32(12.0f).Zeros(8).F32(3.0f).bytes);
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_NE(info.problem.find("mystery_t"), std::string::npos) << info.problem;
  EXPECT_FALSE(info.truncated);
  ASSERT_EQ(r.battery.size(), 1u);
  EXPECT_FLOAT_EQ(r.battery[0].voltage, 12.0f);
  // The size of mystery_t is unknown, so the place of current_a is unknown too. It stays NaN,
  // although its bytes are in the message.
  EXPECT_TRUE(std::isnan(r.battery[0].current));
}

TEST(UlogDecoder, NestedCyclesEndTheLayout) {
  // Two types that contain each other, one that contains itself, and a battery_status that
  // contains itself. The last replaces the format written before the loop over `formats`.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"a_t", "uint8_t x;b_t b;"}, {"b_t", "a_t[2] a;"}},
      {{"a_t", "a_t self;"}},
      {{"a_t", "uint8_t x;"},
       {"battery_status", "uint64_t timestamp;float voltage_v;battery_status loop;"}},
  };
  for (const auto& formats : cases) {
    SCOPED_TRACE(formats.front().second);
    UlogWriter w;
    w.Format("battery_status",
             "uint64_t timestamp;float voltage_v;a_t a;float current_a;");  // may be replaced
    for (const auto& [name, fields] : formats) w.Format(name, fields);
    w.AddLogged(0, "battery_status", 0).Data(0, UlogBytes{}.U64(1).F32(12.0f).Zeros(20).bytes);
    Recorder r;
    const UlogInfo info = Decode(w.Bytes(), r);
    EXPECT_NE(info.problem, "");
    ASSERT_EQ(r.battery.size(), 1u);
    EXPECT_FLOAT_EQ(r.battery[0].voltage, 12.0f);
    EXPECT_TRUE(std::isnan(r.battery[0].current));
  }
}

TEST(UlogDecoder, DeepOrWideNestingStaysBounded) {
  // A chain of 40 nested types is cut at the depth limit.
  UlogWriter deep;
  deep.Format("battery_status", "uint64_t timestamp;float voltage_v;t0 chain;float current_a;");
  // t0 to t39 each hold the next type, and t40 ends the chain.
  for (int i = 0; i < 40; ++i) {
    deep.Format("t" + std::to_string(i), "uint8_t x;t" + std::to_string(i + 1) + " next;");
  }
  deep.Format("t40", "uint8_t x;");
  deep.AddLogged(0, "battery_status", 0).Data(0, UlogBytes{}.U64(1).F32(12.0f).bytes);
  Recorder r;
  EXPECT_NE(Decode(deep.Bytes(), r).problem, "");
  ASSERT_EQ(r.battery.size(), 1u);
  EXPECT_FLOAT_EQ(r.battery[0].voltage, 12.0f);

  // Every level doubles the fields (2^14 of them at the bottom): sizes come from a memo and the
  // expansion of nested fields is capped, so the decoder ends quickly and places later fields.
  UlogWriter wide;
  wide.Format("battery_status", "uint64_t timestamp;w0 tree;float voltage_v;");
  // w0 to w13 each hold the next type twice, once plain and once as an array of one, so w0 is 2^14
  // = 16384 bytes long and voltage_v starts at 8 + 16384 = 16392.
  for (int i = 0; i < 14; ++i) {
    const std::string next = "w" + std::to_string(i + 1);
    wide.Format("w" + std::to_string(i), next + " left;" + next + "[1] right;");
  }
  wide.Format("w14", "uint8_t leaf;");
  wide.AddLogged(0, "battery_status", 0)
      .Data(0, UlogBytes{}.U64(1).Zeros(1 << 14).F32(12.5f).bytes);
  Recorder r2;
  EXPECT_EQ(Decode(wide.Bytes(), r2).problem, "");
  ASSERT_EQ(r2.battery.size(), 1u);
  EXPECT_FLOAT_EQ(r2.battery[0].voltage, 12.5f);
}

TEST(UlogDecoder, OversizedArraysAndTypesEndTheLayout) {
  // The first count overflows 64 bits. Two arrays of 1048576 floats take 4 MiB each, and 100000
  // times huge_t is 400 MB, while a ULog message holds at most 65535 bytes. The rest are
  // malformed: no count, no closing bracket, a sign, a stray letter, no field name.
  for (const std::string bad :
       {"float[99999999999999999999999] big;", "float[1048576] a;float[1048576] b;",
        "huge_t[100000] h;", "float[] x;", "float[12 x;", "float[-1] x;", "float[1x] x;", "x;"}) {
    SCOPED_TRACE(bad);
    UlogWriter w;
    w.Format("huge_t", "float[1000] x;")
        .Format("battery_status", "uint64_t timestamp;float voltage_v;" + bad + "float current_a;")
        .AddLogged(0, "battery_status", 0)
        .Data(0, UlogBytes{}.U64(1).F32(12.0f).Zeros(64).bytes);
    Recorder r;
    const UlogInfo info = Decode(w.Bytes(), r);
    EXPECT_NE(info.problem, "");
    ASSERT_EQ(r.battery.size(), 1u);
    EXPECT_FLOAT_EQ(r.battery[0].voltage, 12.0f);
    EXPECT_TRUE(std::isnan(r.battery[0].current));
  }
}

TEST(UlogDecoder, ZeroLengthMessagesArePassedOver) {
  UlogWriter w = BatteryLog();
  // Every letter gets a message without a body. The decoder may not read a first byte from it and
  // has to go on with the next message 3 bytes later.
  for (const char type : std::string("DAIPMFQRLCOSX")) w.Message(type, "");
  w.Data(3, BatteryData(1, 16.0f));
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_FALSE(info.truncated);
  EXPECT_EQ(Voltages(r), (std::vector<double>{16}));
}

TEST(UlogDecoder, DataOfUnknownOrRemovedSubscriptionsIsPassedOver) {
  UlogWriter w = BatteryLog();
  w.Data(999, BatteryData(1, 1.0f))
      .Data(65535, BatteryData(2, 2.0f))
      .Data(3, BatteryData(3, 16.0f))
      .Remove(3)
      .Data(3, BatteryData(4, 4.0f))
      .Remove(60000)
      .AddLogged(0, "battery_status", 3)
      .Data(3, BatteryData(5, 15.0f))
      .AddLogged(0, "vehicle_status", 3)  // the id is reused for another topic
      .Data(3, BatteryData(6, 6.0f))
      .Data(3, UlogBytes{}.U32(1).bytes);  // shorter than its time stamp
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_FALSE(info.truncated);
  // Only two messages arrive while id 3 is subscribed to battery_status: 16 V before the removal
  // and 15 V after the second subscription. Removing the unknown id 60000 changes nothing.
  EXPECT_EQ(Voltages(r), (std::vector<double>{16, 15}));
}

TEST(UlogDecoder, TopicWithoutTimestampIsNotRead) {
  UlogWriter w;
  w.Format("battery_status", "float voltage_v;")
      .AddLogged(0, "battery_status", 0)
      .Data(0, UlogBytes{}.F32(12.0f).bytes);
  Recorder r;
  Decode(w.Bytes(), r);
  // No record comes out at all, not even one with a time of 0.
  EXPECT_TRUE(r.battery.empty());
}

TEST(UlogDecoder, SizeBeyondTheFileIsATruncation) {
  UlogWriter w = BatteryLog();
  // The size field says 65535, but only 5 bytes follow the message header. The literal is split
  // before D because D is a hex digit and would be taken into the escape in front of it.
  w.Data(3, BatteryData(1, 16.0f))
      .Raw(std::string_view("\xFF\xFF"
                            "D\x03\x00",
                            5))
      .Raw("abc");
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_TRUE(info.truncated);
  EXPECT_NE(info.problem, "");
  EXPECT_EQ(Voltages(r), (std::vector<double>{16}));
}

TEST(UlogDecoder, DamagedBytesAreSkippedToTheNextSyncMark) {
  UlogWriter w = BatteryLog();
  // The stray bytes look like a message of size 5 with type 0, which is no ULog type. The length
  // 12 is given because the literal contains zero bytes.
  w.Data(3, BatteryData(1, 16.0f)).Raw(std::string("\x05\x00\x00garbage\x01\x02", 12));
  w.Sync().Data(3, BatteryData(2, 15.0f));
  Recorder r;
  UlogInfo info = Decode(w.Bytes(), r);
  EXPECT_FALSE(info.truncated);
  EXPECT_NE(info.problem, "");
  EXPECT_EQ(Voltages(r), (std::vector<double>{16, 15}));

  // Without a sync mark the rest is lost, but nothing before it.
  UlogWriter noSync = BatteryLog();
  noSync.Data(3, BatteryData(1, 16.0f)).Raw(std::string(10, '\0')).Data(3, BatteryData(2, 15.0f));
  Recorder r2;
  info = Decode(noSync.Bytes(), r2);
  EXPECT_NE(info.problem, "");
  EXPECT_EQ(Voltages(r2), (std::vector<double>{16}));
}

TEST(UlogDecoder, DamagedDefinitionsAreSkipped) {
  UlogWriter w = BatteryLog();
  // The key length of 50 hex is 80, but only 5 characters follow.
  w.Message('I', std::string("\x50short", 6))              // key longer than the message
      .Message('P', std::string("\x09int32_t X\x01", 11))  // value cut short: not reported
      .Message('A', std::string("\x00\x01", 2))
      .Message('F', "no colon here")
      .Data(3, BatteryData(1, 16.0f));
  Recorder r;
  const UlogInfo info = Decode(w.Bytes(), r);
  // Each message's own size is intact, so the decoder can step over the bad content and the
  // subscription of BatteryLog still holds.
  EXPECT_NE(info.problem, "");
  EXPECT_TRUE(r.params.empty());
  EXPECT_EQ(Voltages(r), (std::vector<double>{16}));
}

TEST(UlogWriter, WritesMessagesByteForByte) {
  // Each byte of the start time is different, so the order shows: the lowest byte, 08, comes first
  // after the 7 magic bytes and the version.
  UlogWriter w(0x0102030405060708, false, 1);
  EXPECT_EQ(w.Bytes(), std::string("ULog\x01\x12\x35\x01\x08\x07\x06\x05\x04\x03\x02\x01", 16));
  // The size 5 counts the body only: one byte of instance, two of message id and two of name. The
  // message type is not included.
  w.AddLogged(2, "ab", 0x0304);
  EXPECT_EQ(w.Bytes().substr(16), std::string("\x05\x00"
                                              "A\x02\x04\x03"
                                              "ab",
                                              8));
  const std::size_t before = w.Size();
  w.Data(7, "xyz");
  EXPECT_EQ(w.Bytes().substr(before), std::string("\x05\x00"
                                                  "D\x07\x00"
                                                  "xyz",
                                                  8));
  EXPECT_THROW(w.Message('D', std::string(70000, 'x')), std::length_error);
  EXPECT_THROW(w.BeginAppended(), std::logic_error);  // no flag bits message
}

TEST(UlogWriter, AppendedOffsetsPointAtTheAppendedData) {
  UlogWriter w;
  // 16 bytes of header, 3 of message header and 40 of flag bits, the figures the positions below
  // are built from.
  ASSERT_EQ(w.Size(), 16u + 3 + 40);
  w.Sync();
  const std::size_t at = w.Size();
  // Writes into the flag bits message near the start of the log: a flag, checked below at the
  // ninth byte of its body, and the offset of the log's current end.
  w.BeginAppended();
  const std::string& bytes = w.Bytes();
  EXPECT_EQ(bytes[16 + 3 + 8], '\x01');
  std::uint64_t offset;
  std::memcpy(&offset, bytes.data() + 16 + 3 + 16, 8);
  EXPECT_EQ(offset, at);
}

TEST(UlogFlight, DecodesToTheFlightItDescribes) {
  UlogFlightOptions o;
  o.batteryHz = 2;
  o.dropouts = 2;
  Recorder r;
  const UlogInfo info = Decode(loggen::UlogFlight(o), r);
  EXPECT_EQ(info.problem, "");
  EXPECT_EQ(info.sysName, "PX4");
  EXPECT_EQ(info.verHw, "PX4_FMU_V5");
  EXPECT_EQ(info.dropouts, 2);
  EXPECT_EQ(info.startUs, o.bootToLogUs);

  // Samples are expected at the battery rate over the whole log: the time before takeoff, the
  // flight and the time until the end.
  const double seconds = o.takeoffAt + o.flightSeconds + o.landToDisarm + o.disarmToEnd;
  EXPECT_NEAR(static_cast<double>(r.battery.size()), seconds * o.batteryHz, 1);
  // Turns seconds from the start of the log into the microseconds since boot that time stamps use.
  const auto since = [&](double s) { return o.bootToLogUs + static_cast<std::uint64_t>(s * 1e6); };
  const double landAt = o.takeoffAt + o.flightSeconds;
  double firstFlying = 0, lastFlying = 0;
  for (const UlogBatterySample& s : r.battery) {
    EXPECT_EQ(s.cellCount, 4);
    // The array has room for 14 cells although the pack has 4, so both counts have to be checked.
    EXPECT_EQ(s.cellVoltageCount, 14);
    EXPECT_EQ(s.serialNumber, 4711u);
    EXPECT_NEAR(s.internalResistance, 0.022 / 4, 1e-6);  // per cell, as PX4 keeps it
    // Only samples strictly between takeoff and landing count. A firstFlying of 0 means that none
    // has been seen yet, which works because a pack in flight does not read 0 V.
    if (s.timestampUs > since(o.takeoffAt) && s.timestampUs < since(landAt)) {
      if (firstFlying == 0) firstFlying = s.voltage / 4;
      lastFlying = s.voltage / 4;
    }
  }
  EXPECT_NEAR(r.battery.front().voltage / 4, 4.2, 0.01);  // at rest, full
  EXPECT_GT(firstFlying, 3.95);
  EXPECT_NEAR(lastFlying, 3.6, 0.1);
  EXPECT_NEAR(r.battery.back().remaining, 1 - o.usedFraction, 0.03);
  EXPECT_NEAR(r.battery.back().dischargedMah, o.usedFraction * o.capacityMah, 150);

  // The state at the start of the log, arming and disarming. The times may be off by 5e5
  // microseconds, half a second.
  ASSERT_EQ(r.armed.size(), 3u);
  EXPECT_FALSE(r.armed[0].second);
  EXPECT_TRUE(r.armed[1].second);
  EXPECT_NEAR(static_cast<double>(r.armed[1].first), static_cast<double>(since(o.armAt)), 5e5);
  EXPECT_NEAR(static_cast<double>(r.armed[2].first),
              static_cast<double>(since(landAt + o.landToDisarm)), 5e5);
  ASSERT_EQ(r.landed.size(), 3u);
  EXPECT_NEAR(static_cast<double>(r.landed[1].first), static_cast<double>(since(o.takeoffAt)), 5e5);
  EXPECT_NEAR(static_cast<double>(r.landed[2].first), static_cast<double>(since(landAt)), 5e5);
  EXPECT_EQ(r.vehicleTypes, (std::vector<int>{1}));
  ASSERT_FALSE(r.utc.empty());
  // UTC minus log time is the UTC at boot, so it has to be the same for each message.
  for (const auto& [t, utc] : r.utc) EXPECT_EQ(utc - t, o.utcAtBootUs);
  EXPECT_GE(r.utc.front().first, since(o.gpsFixAt));
}

TEST(UlogFlight, OlderVoltageFields) {
  for (const auto fields :
       {loggen::UlogVoltageFields::kBoth, loggen::UlogVoltageFields::kFilteredOnly}) {
    UlogFlightOptions o;
    o.flightSeconds = 60;
    o.voltageFields = fields;
    Recorder r;
    const UlogInfo info = Decode(loggen::UlogFlight(o), r);
    EXPECT_EQ(info.problem, "");
    ASSERT_FALSE(r.battery.empty());
    double largestGap = 0;  // between the pack voltage and the sum of the cells
    for (const UlogBatterySample& s : r.battery) {
      EXPECT_EQ(s.cellVoltageCount, 10);
      EXPECT_EQ(s.cellCount, 4);
      EXPECT_TRUE(std::isnan(s.internalResistance));
      double sum = 0;
      // Adds all 10 entries, not just the 4 cells, so the unused ones have to be 0 for the sum to
      // match.
      for (int i = 0; i < s.cellVoltageCount; ++i) sum += s.cellVoltages[i];
      largestGap = std::max(largestGap, std::abs(sum - s.voltage));
    }
    // voltage_v follows the cells at once; the filtered voltage lags behind at takeoff.
    if (fields == loggen::UlogVoltageFields::kBoth) {
      EXPECT_LT(largestGap, 1e-4);
    } else {
      // One sample with a gap above 50 mV is enough; the two voltages may agree in the rest.
      EXPECT_GT(largestGap, 0.05);
    }
  }
}

TEST(UlogFlight, FurtherBatteriesAndSensorGpsChangeNothingRead) {
  UlogFlightOptions o;
  o.flightSeconds = 60;
  Recorder plain;
  Decode(loggen::UlogFlight(o), plain);
  o.extraBatteries = 2;
  o.sensorGps = true;
  o.fillerHz = 50;
  Recorder busy;
  Decode(loggen::UlogFlight(o), busy);
  // The second log holds more batteries, a second GPS topic and filler messages, yet the lists
  // have to match the plain log's element by element.
  EXPECT_EQ(Voltages(busy), Voltages(plain));
  EXPECT_EQ(busy.armed, plain.armed);
  EXPECT_EQ(busy.utc, plain.utc);
}

TEST(UlogFlight, IsDeterministic) {
  UlogFlightOptions o;
  o.flightSeconds = 30;
  EXPECT_EQ(loggen::UlogFlight(o), loggen::UlogFlight(o));
}

TEST(UlogFlight, LargeFlightHasAboutTheAskedSize) {
  const std::string log = loggen::UlogLargeFlight(3'000'000);
  EXPECT_NEAR(static_cast<double>(log.size()), 3e6, 3e5);
  Recorder r;
  EXPECT_EQ(Decode(log, r).problem, "");
  EXPECT_FALSE(r.battery.empty());
}

}  // namespace
}  // namespace zelvana::testing

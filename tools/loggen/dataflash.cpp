/*
 * Builds dataflash logs packet by packet and, on top of that, whole flights. The writer remembers
 * each type's format and length from its FMT packet and encodes later values by them, so a type
 * must be defined before it is written. A flight first fixes its phases and battery capacity,
 * writes definitions and parameters, then merges the periodic messages by time and slips the
 * arming and landing events in between. Its battery numbers come from a small built-in model or,
 * one reading per message, from a simulated pack.
 */
#include "tools/loggen/dataflash.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/loggen/bytes.h"
#include "tools/loggen/random.h"

namespace zelvana::loggen {

// These sizes give both the length in an FMT packet and the bytes Encode appends, so the two must
// agree for each character. The 0 for an unknown character is what makes Write stop encoding.
int DfColumnSize(char c) {
  switch (c) {
    case 'b':
    case 'B':
    case 'M':
      return 1;
    case 'h':
    case 'H':
    case 'c':
    case 'C':
      return 2;
    case 'i':
    case 'I':
    case 'f':
    case 'e':
    case 'E':
    case 'L':
    case 'n':
      return 4;
    case 'd':
    case 'q':
    case 'Q':
      return 8;
    case 'N':
      return 16;
    case 'Z':
    case 'a':
      return 64;
    default:
      return 0;
  }
}

// For FMT's own format BBnNZ this is 1 + 1 + 4 + 16 + 64 = 86; with the 3 header bytes the packet
// is 89 long.
int DfPayloadSize(std::string_view format) {
  int size = 0;
  for (const char c : format) size += DfColumnSize(c);
  return size;
}

namespace {

constexpr unsigned char kHead1 = 0xA3, kHead2 = 0x95;
constexpr std::uint8_t kFmtType = 128;

// Cuts or zero-fills to exactly `size` bytes. Text that fills the field gets no terminating zero,
// as with the name PARM in its 4 bytes.
void AppendFixed(std::string& out, std::string_view text, std::size_t size) {
  text = text.substr(0, std::min(text.size(), size));
  out.append(text);
  out.append(size - text.size(), '\0');
}

double AsReal(const DfValue& v) {
  switch (v.kind) {
    case DfValue::Kind::kSigned:
      return static_cast<double>(v.i);
    case DfValue::Kind::kUnsigned:
      return static_cast<double>(v.u);
    case DfValue::Kind::kReal:
      return v.d;
    // Text in a numeric column is written as 0.
    case DfValue::Kind::kText:
      break;
  }
  return 0;
}

// The integer a column of format character `c` holds for `v`: exact for integers without scale,
// else the scaled value rounded.
std::uint64_t AsStored(const DfValue& v, char c) {
  // The scale applies to integers too: the int 3 in a 'c' column is stored as 300, and 47.397742
  // in an 'L' column as 473977420.
  const double scale = (c == 'c' || c == 'C' || c == 'e' || c == 'E') ? 100.0
                       : c == 'L'                                     ? 1e7
                                                                      : 1.0;
  // Integers bypass double, which is exact only up to 2^53. A negative value becomes its two's
  // complement, whose low bytes are also right for a narrower column that can hold it.
  if (scale == 1.0 && v.kind == DfValue::Kind::kSigned) return static_cast<std::uint64_t>(v.i);
  if (scale == 1.0 && v.kind == DfValue::Kind::kUnsigned) return v.u;
  // Rounds because a product such as 0.29 * 100 falls just below 29 in binary, and a plain cast
  // would give 28.
  return static_cast<std::uint64_t>(std::llround(AsReal(v) * scale));
}

void Encode(std::string& out, char c, const DfValue& v) {
  const int size = DfColumnSize(c);
  switch (c) {
    case 'n':
    case 'N':
    case 'Z':
      // A number in a text column becomes all zero bytes; this is how the 0 that Write supplies
      // for a missing value turns into empty text.
      AppendFixed(out, v.kind == DfValue::Kind::kText ? v.text : std::string_view{},
                  static_cast<std::size_t>(size));
      return;
    case 'a':
      // The value is ignored; the zeros keep the columns after it at their offsets.
      out.append(64, '\0');
      return;
    case 'f':
      out += LittleEndianBytes{}.F32(static_cast<float>(AsReal(v))).bytes;
      return;
    case 'd':
      out += LittleEndianBytes{}.F64(AsReal(v)).bytes;
      return;
    default:
      AppendLittleEndian(out, AsStored(v, c), size);
  }
}

}  // namespace

DataflashWriter::DataflashWriter() {
  // FMT goes through the same path as other types, so the log describes its own definitions and
  // type 128 can be passed to Write too.
  Define({kFmtType, "FMT", "BBnNZ", "Type,Length,Name,Format,Columns"});
}

DataflashWriter& DataflashWriter::Define(const DfType& t) {
  // The length includes the 3 header bytes and is stored in one byte, so a payload may have at
  // most 252 bytes.
  return DefineRaw(t.type, static_cast<std::uint8_t>(3 + DfPayloadSize(t.format)), t.name, t.format,
                   t.columns);
}

DataflashWriter& DataflashWriter::DefineRaw(std::uint8_t type, std::uint8_t length,
                                            std::string_view name, std::string_view format,
                                            std::string_view columns) {
  out_.push_back(static_cast<char>(kHead1));
  out_.push_back(static_cast<char>(kHead2));
  out_.push_back(static_cast<char>(kFmtType));
  out_.push_back(static_cast<char>(type));
  out_.push_back(static_cast<char>(length));
  AppendFixed(out_, name, 4);
  AppendFixed(out_, format, 16);
  AppendFixed(out_, columns, 64);
  // Keeps the same 16 characters the packet has room for, so Write encodes what a reader of the
  // FMT packet expects. Defining a type again replaces the layout for later packets only.
  formats_[type] = std::string(format.substr(0, std::min<std::size_t>(format.size(), 16)));
  lengths_[type] = length;
  return *this;
}

DataflashWriter& DataflashWriter::Write(std::uint8_t type, const DfValue* values,
                                        std::size_t count) {
  const std::size_t start = out_.size();
  out_.push_back(static_cast<char>(kHead1));
  out_.push_back(static_cast<char>(kHead2));
  out_.push_back(static_cast<char>(type));
  const DfValue zero(0);
  std::size_t i = 0;
  // A type that was not defined has an empty format and length 0, so only the 3 header bytes are
  // written.
  for (const char c : formats_[type]) {
    // The width of an unknown column is not known, so nothing after it can be placed; the resize
    // below fills the rest with zeros.
    if (DfColumnSize(c) == 0) break;
    Encode(out_, c, i < count ? values[i] : zero);
    ++i;
  }
  // This cuts as well as fills: a type defined with length 10 gives 10 bytes, header included,
  // however much was encoded.
  if (lengths_[type] != 0) out_.resize(start + lengths_[type], '\0');
  return *this;
}

// The type's definition is not consulted, so the payload may be shorter or longer than the FMT
// packet says.
DataflashWriter& DataflashWriter::Packet(std::uint8_t type, std::string_view payload) {
  out_.push_back(static_cast<char>(kHead1));
  out_.push_back(static_cast<char>(kHead2));
  out_.push_back(static_cast<char>(type));
  out_.append(payload);
  return *this;
}

DataflashWriter& DataflashWriter::Raw(std::string_view bytes) {
  out_.append(bytes);
  return *this;
}

// ---- A whole flight ----

namespace {

// GPS week and time of week (ms) of a UTC time, with the leap seconds of its date. The generator
// keeps its own table so that it shares nothing with the decoder it tests.
void UnixToGps(std::uint64_t unixUs, std::uint32_t& week, std::uint32_t& weekMs) {
  const std::uint64_t unixS = unixUs / 1'000'000;
  const std::uint64_t leap = unixS >= 1483228800   ? 18
                             : unixS >= 1435708800 ? 17
                             : unixS >= 1341100800 ? 16
                             : unixS >= 1230768000 ? 15
                             : unixS >= 1136073600 ? 14
                                                   : 13;
  // GPS time started on 1980-01-06, Unix second 315964800, and does not skip leap seconds, so they
  // are added back. The default boot time 1618740900 s gives 1618740900 + 18 - 315964800 =
  // 1302776118 s, which is week 2154 and 36918000 ms. Times must lie after that start, as the
  // arithmetic is unsigned.
  const std::uint64_t gpsMs = (unixUs / 1000) + leap * 1000 - 315964800ull * 1000;
  week = static_cast<std::uint32_t>(gpsMs / 604'800'000);
  weekMs = static_cast<std::uint32_t>(gpsMs % 604'800'000);
}

// Seconds since boot, in rising order. The end of each span is exclusive: at disarmAt itself the
// craft no longer counts as armed.
struct Phase {
  double armAt, takeoffAt, landAt, disarmAt;
};

// Good for one Run, which appends to the phases and moves the finished log out. Random numbers are
// drawn as messages are written, so a change in the order or number of draws changes the log for a
// given seed.
class FlightWriter {
 public:
  FlightWriter(const DataflashFlightOptions& o, const PackFlight* pack)
      : o_(o), rng_(o.seed), pack_(pack) {}
  std::string Run();

 private:
  void Header();
  void Parameters();
  void Time(std::uint64_t us, std::initializer_list<DfValue> rest, std::uint8_t type);
  void Battery(double t, double dt);
  void CellVoltages(std::uint64_t us, double volt, const std::array<double, 14>& cells);
  void Gps(double t);
  void Attitude(double t);
  void Event(double t, int id);
  void Arming(double t, bool armed);
  double Current(double t);
  bool Armed(double t) const;
  bool Airborne(double t) const;

  // Kept by reference, as pack_ is by pointer; both objects must outlive Run.
  const DataflashFlightOptions& o_;
  Random rng_;
  DataflashWriter w_;
  std::vector<Phase> phases_;
  double capacityMah_ = 0;
  double consumedMah_ = 0, energyWh_ = 0;
  double rCell_ = 0.006;    // ohm per cell
  const PackFlight* pack_;  // readings to write instead of the built-in battery
  // The next pack reading to write; it advances by one with each battery message.
  std::size_t reading_ = 0;
};

bool FlightWriter::Armed(double t) const {
  for (const Phase& p : phases_)
    if (t >= p.armAt && t < p.disarmAt) return true;
  return false;
}
bool FlightWriter::Airborne(double t) const {
  for (const Phase& p : phases_)
    if (t >= p.takeoffAt && t < p.landAt) return true;
  return false;
}

// Amperes: about 0.4 disarmed, 2.5 armed on the ground, and the hover current with a slow swing
// and noise in the air. Each call draws a random number, so Battery calls it once and reuses the
// result.
double FlightWriter::Current(double t) {
  if (!Armed(t)) return 0.4 + 0.05 * rng_.SignedUnit();
  if (!Airborne(t)) return 2.5 + 0.2 * rng_.SignedUnit();
  double factor = 1.0 + 0.08 * std::sin(t / 7.0) + 0.05 * rng_.SignedUnit();
  for (const Phase& p : phases_)
    if (t >= p.takeoffAt && t < p.takeoffAt + 4) factor *= 1.4;  // climb
  return o_.hoverCurrent * factor;
}

// Must run before anything else is written, since Write needs the formats defined here.
void FlightWriter::Header() {
  if (o_.oldFirmware) {
    for (const DfType& t : {df::kParmOld, df::kGpsOld, df::kMsgOld, df::kAttOld, df::kCurrOld,
                            df::kModeOld, df::kEvOld})
      w_.Define(t);
    return;
  }
  for (const DfType& t : {df::kParm, df::kMsg, df::kBat, df::kGps, df::kEv, df::kAtt, df::kMode,
                          df::kUnit, df::kMult, df::kFmtu})
    w_.Define(t);
  if (o_.armMessages) w_.Define(df::kArm);
  if (o_.cellVoltages) w_.Define(df::kBcl);
  // The ids are characters stored by their code in a 'b' column, so 'V' is written as 86.
  w_.Write(df::kUnit.type, {0, 'V', "V"}).Write(df::kUnit.type, {0, 'A', "A"});
  w_.Write(df::kMult.type, {0, '-', 0.0}).Write(df::kMult.type, {0, '2', 0.01});
  // Both strings have one character per BAT column, 12 each, in column order. A column added to or
  // removed from BAT needs the same change here.
  w_.Write(df::kFmtu.type, {0, df::kBat.type, "s#vvAaXOw%--", "F-00--0-0---"});
}

// Needs capacityMah_, so Run sets that first. Voltage limits are per cell times the cell count:
// 3.5 V gives 14.0 V for 4 cells.
void FlightWriter::Parameters() {
  const double n = o_.cells;
  struct P {
    const char* name;
    double value;
  };
  std::vector<P> params = o_.oldFirmware
                              ? std::vector<P>{{"SYSID_SW_MREV", 120},
                                               {"FS_BATT_ENABLE", 1},
                                               {"FS_BATT_VOLTAGE", 3.5 * n},
                                               {"FS_BATT_MAH", 0},
                                               {"BATT_MONITOR", 4},
                                               {"BATT_CAPACITY", std::round(capacityMah_)},
                                               {"MOT_THST_BAT_MAX", 0},
                                               {"MOT_THST_BAT_MIN", 0},
                                               {"FRAME", 1}}
                              : std::vector<P>{{"FORMAT_VERSION", 120},
                                               {"BATT_MONITOR", 4},
                                               {"BATT_CAPACITY", std::round(capacityMah_)},
                                               {"BATT_LOW_VOLT", 3.5 * n},
                                               {"BATT_CRT_VOLT", 3.3 * n},
                                               {"BATT_ARM_VOLT", 0},
                                               {"BATT_FS_LOW_ACT", 2},
                                               {"MOT_BAT_VOLT_MAX", 4.2 * n},
                                               {"MOT_BAT_VOLT_MIN", 3.3 * n},
                                               {"FRAME_CLASS", 1}};
  // Changes only the logged parameter, 0 included; the battery model goes on using capacityMah_.
  if (o_.ratedMah)
    for (P& p : params)
      if (std::string_view(p.name) == "BATT_CAPACITY") p.value = *o_.ratedMah;
  for (const P& p : params) {
    if (o_.oldFirmware) {
      w_.Write(df::kParmOld.type, {p.name, p.value});
    } else {
      // The firmware's defaults: the capacity is set for the pack (3300 mAh unless set),
      // everything else is taken as it comes.
      const bool capacity = std::string_view(p.name) == "BATT_CAPACITY";
      w_.Write(df::kParm.type, {0, p.name, p.value, capacity ? 3300.0 : p.value});
    }
  }
  if (o_.oldFirmware) {
    w_.Write(df::kMsgOld.type, {"ArduCopter V3.2.1 (36b405fb)"});
    w_.Write(df::kMsgOld.type, {"Frame: QUAD"});
  } else {
    w_.Write(df::kMsg.type, {0, "ArduCopter V4.0.7 (0bb18a15)"});
    w_.Write(df::kMsg.type, {0, "ChibiOS: d4fce84e"});
    w_.Write(df::kMsg.type, {0, "Frame: QUAD"});
  }
}

// `dt` is the time since the last battery message, in seconds; only the built-in model uses it, as
// pack readings carry their own counters.
void FlightWriter::Battery(double t, double dt) {
  if (pack_ && !pack_->readings.empty()) {
    // Readings are taken by position, not by time. They match `t` only because DataflashFlight
    // sets the battery rate to the pack's sample rate and its first reading to time 0. Once they
    // run out, the last one is repeated.
    const PackReading& r = pack_->readings[std::min(reading_++, pack_->readings.size() - 1)];
    const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
    if (o_.oldFirmware) {
      // The 'h' columns of CURR have no scale in the writer, so hundredths are made here: 12.41 V
      // is passed as 1241.
      w_.Write(df::kCurrOld.type,
               {static_cast<std::uint32_t>(us / 1000), Armed(t) ? 450 : 0,
                std::llround(r.voltage * 100), std::llround(r.current * 100), 5010, r.usedMah, 0});
    } else {
      // Adds the drop across the pack's resistance back on, which gives the voltage without load.
      const double resting = r.voltage + r.current * o_.pack->resistanceOhm;
      w_.Write(df::kBat.type,
               {us, 0, r.voltage, resting, r.current, r.usedMah, r.usedWh, 25.0,
                o_.pack->resistanceOhm, static_cast<int>(std::lround(r.remaining * 100)), 0, 0});
      std::array<double, 14> cells{};
      for (int i = 0; i < o_.cells && i < 14; ++i)
        cells[static_cast<std::size_t>(i)] = r.cellVoltages[static_cast<std::size_t>(i)];
      CellVoltages(us, r.voltage, cells);
    }
    return;
  }
  const double current = Current(t);
  // Ampere-seconds to mAh: 18 A over 0.1 s is 1.8 As, or 0.5 mAh. The charge is counted before the
  // state of charge is worked out, so this message already includes it.
  consumedMah_ += current * dt / 3.6;
  // Held at 0 when a flight uses more than the capacity, so the voltage stops falling and the
  // logged percentage does not go negative.
  const double soc = std::max(0.0, 1.0 - consumedMah_ / capacityMah_);
  // A straight line from 3.55 V empty to 4.20 V full. A full cell at 18 A then shows 4.20 - 18 *
  // 0.006 = 4.092 V before noise.
  const double restingCell = 3.55 + 0.65 * soc;
  const double cell = restingCell - current * rCell_ + 0.004 * rng_.SignedUnit();
  const double volt = cell * o_.cells;
  energyWh_ += volt * current * dt / 3600.0;
  const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
  if (o_.oldFirmware) {
    w_.Write(df::kCurrOld.type,
             {static_cast<std::uint32_t>(us / 1000), Armed(t) ? 450 : 0, std::llround(volt * 100),
              std::llround(current * 100), 5010, consumedMah_, 0});
    return;
  }
  w_.Write(df::kBat.type,
           {us, 0, volt, restingCell * o_.cells, current, consumedMah_, energyWh_, 25.0,
            rCell_ * o_.cells, static_cast<int>(std::lround(soc * 100)), 0, 0});
  if (o_.cellVoltages) {
    // The last cell has half as much resistance again as the others.
    std::array<double, 14> cells{};
    // Spreads the last cell's extra drop so that the cells still add up to the pack voltage. With
    // 18 A and 4 cells, sag is 0.0135 V: a 4.092 V average becomes 4.1055 V for three cells and
    // 4.0515 V for the last, 0.054 V lower.
    const double sag = current * rCell_ * 0.5 / o_.cells;
    for (int i = 0; i < o_.cells && i < 14; ++i)
      cells[static_cast<std::size_t>(i)] = cell + sag - (i == o_.cells - 1 ? sag * o_.cells : 0);
    CellVoltages(us, volt, cells);
  }
  // Written after BCL, so that BCL directly follows the BAT of its own battery.
  if (o_.secondBattery)
    w_.Write(df::kBat.type, {us, 1, 8.3, 8.3, 0.3, consumedMah_ / 50, 0.0, 25.0, 0.02, 99, 0, 0});
}

void FlightWriter::CellVoltages(std::uint64_t us, double volt,
                                const std::array<double, 14>& cells) {
  if (!o_.cellVoltages || o_.oldFirmware) return;
  std::vector<DfValue> values = {us, 0, volt};
  // BCL has 12 cell columns whatever the pack: 4.092 V is written as 4092, absent cells as 65535,
  // and cells beyond the twelfth are left out.
  for (std::size_t i = 0; i < 12; ++i)
    values.emplace_back(static_cast<unsigned>(
        static_cast<int>(i) < o_.cells ? std::lround(cells[i] * 1000) : 65535));
  w_.Write(df::kBcl.type, values.data(), values.size());
}

void FlightWriter::Gps(double t) {
  const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
  // Until 8 s after boot there is no fix, and week and time of week stay 0, so only messages with
  // status 3 can date the log.
  const bool fix = t >= 8.0;
  std::uint32_t week = 0, weekMs = 0;
  // Boot time plus time since boot, so that GPS time and the log's own clock run in step.
  if (fix) UnixToGps(o_.bootUnixMicros + us, week, weekMs);
  const double lat = 47.397742 + 1e-5 * std::sin(t / 30), lng = 8.545594;
  if (o_.oldFirmware) {
    w_.Write(df::kGpsOld.type, {fix ? 3 : 1, weekMs, week, fix ? 12 : 0, 0.9, lat, lng, 10.0, 500.0,
                                2.0, 90.0, 0.0f, static_cast<std::uint32_t>(us / 1000)});
  } else {
    w_.Write(df::kGps.type, {us, 0, fix ? 3 : 1, weekMs, week, fix ? 14 : 0, 0.8, lat, lng, 500.0,
                             2.0, 90.0, 0.0, 0.0, 1});
  }
}

void FlightWriter::Attitude(double t) {
  const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
  const double roll = 2.0 * std::sin(t), pitch = 1.5 * std::cos(t * 0.7);
  if (o_.oldFirmware)
    w_.Write(df::kAttOld.type, {static_cast<std::uint32_t>(us / 1000), roll, roll, pitch, pitch,
                                90.0, 90.0, 0.01, 0.02});
  else
    w_.Write(df::kAtt.type, {us, roll, roll, pitch, pitch, 90.0, 90.0, 0.01, 0.02, 3});
}

void FlightWriter::Event(double t, int id) {
  const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
  if (o_.oldFirmware)
    w_.Write(df::kEvOld.type, {id});  // the time is that of the message before
  else
    w_.Write(df::kEv.type, {us, id});
}

// The EV is written in each case; recent firmware with armMessages gets an ARM of the same time
// before it.
void FlightWriter::Arming(double t, bool armed) {
  const auto us = static_cast<std::uint64_t>(std::llround(t * 1e6));
  if (o_.oldFirmware) {
    // Old firmware logged the mode on arming: it gives the EV after it its time.
    w_.Write(df::kModeOld.type, {static_cast<std::uint32_t>(us / 1000), 0, 0});
  } else if (o_.armMessages) {
    w_.Write(df::kArm.type, {us, armed ? 1 : 0, 0x7FFFu, 0, 1});
  }
  Event(t, armed ? df::kEvArmed : df::kEvDisarmed);
}

std::string FlightWriter::Run() {
  // A pack model describes a single flight, so the `flights` option is ignored with one.
  const int flights = pack_ ? 1 : std::max(1, o_.flights);
  // At least 10 s, which leaves take-off 1 s after arming and landing 1 s before disarming.
  const double flight = std::max(10.0, o_.flightSeconds);
  double t = 2.0 + o_.groundSeconds;
  for (int i = 0; i < flights && pack_; ++i) {
    // The pack model's phases, its time 0 at the first battery message.
    const PackPhases& ph = pack_->phases;
    // The 2.0 is the time of the first battery message; it must stay equal to kStartUs and to the
    // start value of lastBattery.
    phases_.push_back({2.0 + ph.armAt, 2.0 + ph.takeoffAt, 2.0 + ph.landAt, 2.0 + ph.disarmAt});
    t = 2.0 + ph.endAt;
  }
  for (int i = 0; i < flights && !pack_; ++i) {
    Phase p;
    p.armAt = t;
    p.takeoffAt = t + std::min(5.0, flight / 10);
    p.disarmAt = t + flight;
    p.landAt = p.disarmAt - std::min(3.0, flight / 10);
    phases_.push_back(p);
    // Leaves at least 1 s after disarming, so that a periodic message can still follow and bring
    // the disarm event out.
    t = p.disarmAt + std::max(1.0, o_.groundSeconds / 2);
  }
  const double end = t;
  // Without a given capacity, all flights together use about 75 % of one charge, rounded to 100
  // mAh: 18 A * 600 s / 3.6 = 3000 mAh, / 0.75 = 4000 mAh.
  capacityMah_ = o_.capacityMah > 0
                     ? o_.capacityMah
                     : std::round(o_.hoverCurrent * flight * flights / 3.6 / 0.75 / 100) * 100;

  Header();
  Parameters();

  // Periodic messages merged by time (whole microseconds, so that long logs keep their rate
  // exactly); events written when their time has come.
  struct Stream {
    std::uint64_t periodUs, nextUs;
    int which;
  };
  constexpr std::uint64_t kStartUs = 2'000'000;
  // Rounded to whole microseconds: 25 Hz gives 40000, 3 Hz gives 333333.
  auto period = [](double hz) { return static_cast<std::uint64_t>(std::llround(1e6 / hz)); };
  std::vector<Stream> streams;
  if (o_.attitudeHz > 0) streams.push_back({period(o_.attitudeHz), kStartUs, 0});
  if (o_.batteryHz > 0) streams.push_back({period(o_.batteryHz), kStartUs, 1});
  if (o_.gps && o_.gpsHz > 0) streams.push_back({period(o_.gpsHz), kStartUs, 2});
  struct Ev {
    double at;
    int what;  // 0 arm, 1 take-off, 2 landed, 3 disarm
  };
  // In time order because the phases are; the loop below relies on this, as it looks only at the
  // next event.
  std::vector<Ev> events;
  for (const Phase& p : phases_) {
    events.push_back({p.armAt, 0});
    events.push_back({p.takeoffAt, 1});
    events.push_back({p.landAt, 2});
    events.push_back({p.disarmAt, 3});
  }
  const auto endUs = static_cast<std::uint64_t>(std::llround(end * 1e6));
  std::size_t nextEvent = 0;
  double lastBattery = 2.0;
  // Periodic messages drive the loop. With all rates at 0 the log has only its definitions and
  // parameters, and an event later than the last periodic message is not written.
  while (!streams.empty()) {
    // The first of equal times wins, so messages due together come out in the order the streams
    // were added: attitude, battery, GPS.
    auto s = std::min_element(streams.begin(), streams.end(),
                              [](const Stream& a, const Stream& b) { return a.nextUs < b.nextUs; });
    // This stream has the earliest time, so the others are past the end as well.
    if (s->nextUs >= endUs) break;
    const double now = static_cast<double>(s->nextUs) / 1e6;
    // Due events go out before the message at `now` but with their own times, which keeps the
    // log's times from running backwards.
    while (nextEvent < events.size() && events[nextEvent].at <= now) {
      const Ev& e = events[nextEvent++];
      if (e.what == 0) Arming(e.at, true);
      if (e.what == 1) Event(e.at, df::kEvNotLanded);
      if (e.what == 2) Event(e.at, df::kEvLandComplete);
      if (e.what == 3) Arming(e.at, false);
    }
    switch (s->which) {
      case 0:
        Attitude(now);
        break;
      case 1:
        Battery(now, now - lastBattery);
        lastBattery = now;
        break;
      default:
        Gps(now);
    }
    s->nextUs += s->periodUs;
  }
  return w_.Take();
}

}  // namespace

std::string DataflashFlight(const DataflashFlightOptions& options) {
  if (!options.pack) return FlightWriter(options, nullptr).Run();
  DataflashFlightOptions o = options;
  // Must be set before the simulation, which takes these options; Run then shifts the pack's times
  // by 2 s.
  o.pack->firstReadingSeconds = 0;  // the first battery message's time
  o.cells = std::clamp(o.pack->cells, 1, 14);
  o.capacityMah = o.pack->capacityMah;
  // One reading for each battery message; another rate would stretch or squeeze the pack's flight
  // against the arming and landing events.
  o.batteryHz = o.pack->sampleHz;
  const PackFlight flight = SimulatePackFlight(*o.pack);
  // The copy `o` and `flight` live until Run returns, as the writer only refers to them.
  return FlightWriter(o, &flight).Run();
}

std::string DataflashLargeFlight(std::size_t bytes, bool oldFirmware) {
  DataflashFlightOptions o;
  o.oldFirmware = oldFirmware;
  o.attitudeHz = 400;  // as dense as a log of fast IMU data
  o.flightSeconds = 60;
  o.groundSeconds = 0;
  // Measures a 60 s flight and scales its length: a probe of 720000 bytes means 12000 a second, so
  // 12000000 bytes need 1000 s. The definitions and parameters count in the probe's rate too, so
  // the size is approximate.
  const std::size_t probe = DataflashFlight(o).size();
  const double perSecond = static_cast<double>(probe) / 60.0;
  // One flight is made longer, and since no capacity is set, Run derives a larger one to match.
  o.flightSeconds = std::max(60.0, static_cast<double>(bytes) / perSecond);
  return DataflashFlight(o);
}

}  // namespace zelvana::loggen

/*
 * Builds MAVLink messages byte by byte and strings them into a synthetic telemetry log. Payload
 * functions lay out fields in wire order, the frame functions add header and checksum, and
 * TlogWriter puts a time stamp before the frame and numbers it. FlightWriter drives them: Run
 * simulates one boot after another, Segment steps through a boot at the attitude rate, and Second
 * adds the slower messages. The stamp time has to be set before a record is written. Flight values
 * and disturbances draw from separate random streams, so switching damage on leaves the simulated
 * flight unchanged.
 */
#include "tools/loggen/mavlink.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tools/loggen/random.h"

namespace zelvana::loggen {

// Computes the 16-bit MAVLink checksum one byte at a time without a table. The casts to 8 bits
// matter, because bits shifted above bit 7 have to drop out before the last line spreads tmp over
// the result. Starting at 0xFFFF, a zero byte makes tmp 0xFF, then 0x0F, and returns 0x00FF ^
// 0x0F00 ^ 0x0078 ^ 0 = 0x0F87.
std::uint16_t MavCrcAccumulate(std::uint16_t crc, std::uint8_t byte) {
  std::uint8_t tmp = static_cast<std::uint8_t>(byte ^ (crc & 0xFF));
  tmp = static_cast<std::uint8_t>(tmp ^ (tmp << 4));
  return static_cast<std::uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
}

// Passing an earlier result as crc continues that checksum, so a message may be fed in pieces.
std::uint16_t MavCrc(std::string_view bytes, std::uint16_t crc) {
  for (const char c : bytes) crc = MavCrcAccumulate(crc, static_cast<std::uint8_t>(c));
  return crc;
}

// The seed byte stands for a message's field layout. It goes into the checksum but is not
// transmitted, so a reader with another definition of the message rejects the frame. Ids not
// listed give 0; a message whose seed depends on its layout goes through MavFrameV2Extra instead.
std::uint8_t MavCrcExtra(std::uint32_t messageId) {
  switch (messageId) {
    case kMavHeartbeat:
      return 50;
    case kMavSysStatus:
      return 124;
    case kMavSystemTime:
      return 137;
    case kMavGpsRawInt:
      return 24;
    case kMavAttitude:
      return 39;
    case kMavLocalPositionNed:
      return 185;
    case kMavGlobalPositionInt:
      return 104;
    case kMavVfrHud:
      return 20;
    case kMavRadioStatus:
      return 185;
    case kMavBatteryStatus:
      return 154;
    case kMavExtendedSysState:
      return 130;
    case kMavParamValue:
      return 220;
    default:
      return 0;
  }
}

// MAVLink sends wider fields first, which is why customMode leads here although it is the fourth
// parameter. The closing 3 is the protocol version field.
std::string HeartbeatPayload(std::uint8_t type, std::uint8_t autopilot, std::uint8_t baseMode,
                             std::uint32_t customMode, std::uint8_t systemStatus) {
  return MavPayload{}
      .U32(customMode)
      .U8(type)
      .U8(autopilot)
      .U8(baseMode)
      .U8(systemStatus)
      .U8(3)
      .bytes;
}

// Voltage is in millivolts and current in hundredths of an ampere. The remaining percentage comes
// last because it is the one single-byte field, which brings the payload to 31 bytes.
std::string SysStatusPayload(std::uint16_t voltageMv, std::int8_t remaining,
                             std::int16_t currentCa) {
  MavPayload p;
  p.U32(0x0021FC2F).U32(0x0021FC2F).U32(0x0021FC2F).U16(250);  // sensors, load
  p.U16(voltageMv).I16(currentCa);
  for (int i = 0; i < 6; ++i) p.U16(0);  // drop rate, errors
  return p.I8(remaining).bytes;
}

std::string SystemTimePayload(std::uint64_t unixMicros, std::uint32_t bootMs) {
  return MavPayload{}.U64(unixMicros).U32(bootMs).bytes;
}

std::string AttitudePayload(std::uint32_t bootMs, float roll, float pitch, float yaw) {
  return MavPayload{}.U32(bootMs).F32(roll).F32(pitch).F32(yaw).F32(0).F32(0).F32(0).bytes;
}

std::string LocalPositionPayload(std::uint32_t bootMs, float x, float y, float z) {
  return MavPayload{}.U32(bootMs).F32(x).F32(y).F32(z).F32(0).F32(0).F32(0).bytes;
}

// Latitude and longitude are in 1e-7 degrees, altitudes in millimetres and heading in hundredths
// of a degree. The three zeros are the velocity components.
std::string GlobalPositionPayload(std::uint32_t bootMs, std::int32_t lat, std::int32_t lon,
                                  std::int32_t altMm, std::int32_t relAltMm,
                                  std::uint16_t heading) {
  MavPayload p;
  p.U32(bootMs).I32(lat).I32(lon).I32(altMm).I32(relAltMm).I16(0).I16(0).I16(0).U16(heading);
  return p.bytes;
}

// Writes the 36-byte base message. Slots from count onwards get 0xFFFF, the mark for an unused
// cell, and entries past the tenth are not read, so cellsMv needs min(count, 10) valid values.
std::string BatteryStatusPayload(const std::uint16_t* cellsMv, int count, std::int8_t remaining,
                                 std::int16_t currentCa, std::uint8_t id) {
  MavPayload p;
  p.I32(-1).I32(-1).I16(2500);  // consumed charge and energy unknown, 25.00 degrees C
  for (int i = 0; i < 10; ++i) p.U16(i < count ? cellsMv[i] : 0xFFFF);
  p.I16(currentCa).U8(id).U8(0).U8(1).I8(remaining);  // function all, type LiPo
  return p.bytes;
}

// The list is cut to ten entries, the number of slots in the base message.
std::string BatteryStatusPayload(std::initializer_list<std::uint16_t> cellsMv,
                                 std::int8_t remaining, std::int16_t currentCa, std::uint8_t id) {
  return BatteryStatusPayload(cellsMv.begin(),
                              static_cast<int>(std::min<std::size_t>(cellsMv.size(), 10)),
                              remaining, currentCa, id);
}

// Appends the extension fields to the 36 base bytes, giving 54. Extension fields stay behind the
// base fields whatever their width. Unused extension cells are 0 and not 0xFFFF, so they can
// vanish when a version 2 frame trims trailing zeros.
std::string BatteryStatusPayload(const std::uint16_t* cellsMv, int count, std::int8_t remaining,
                                 std::int16_t currentCa, const std::uint16_t* extMv, int extCount,
                                 std::uint8_t id) {
  MavPayload p{BatteryStatusPayload(cellsMv, count, remaining, currentCa, id)};
  p.I32(0).U8(0);  // time remaining unknown, charge state undefined
  for (int i = 0; i < 4; ++i) p.U16(i < extCount ? extMv[i] : 0);
  return p.U8(0).U32(0).bytes;  // mode, faults
}

// Spreads a pack's total voltage over as few slots as possible and returns how many it used. A
// slot holds at most 65534, since 65535 means unused: 70000 mV becomes 65534 and 4466, and the
// result is 2. The loop body runs once even for 0 mV, which gives one slot holding 0. Ten slots
// carry up to 655340 mV; anything beyond that is dropped.
int PackTotalSlots(std::uint32_t packMv, std::uint16_t (&slots)[10]) {
  constexpr std::uint32_t kMostPerSlot = 65534;
  std::fill(std::begin(slots), std::end(slots), std::uint16_t{0xFFFF});
  int used = 0;
  do {
    const std::uint32_t part = std::min(packMv, kMostPerSlot);
    slots[used++] = static_cast<std::uint16_t>(part);
    packMv -= part;
  } while (packMv > 0 && used < 10);
  return used;
}

// The wire order is the reverse of the parameter order: the VTOL state goes first.
std::string ExtendedSysStatePayload(std::uint8_t landedState, std::uint8_t vtolState) {
  return MavPayload{}.U8(vtolState).U8(landedState).bytes;
}

namespace {

// Version 2 frames omit trailing zero bytes, and the reader fills them in again. One byte has to
// stay, so an all-zero payload shrinks to a single zero.
std::string_view Trimmed(std::string_view payload) {
  while (payload.size() > 1 && payload.back() == '\0') payload.remove_suffix(1);
  return payload;
}

// The checksum leaves out the start marker at index 0 and covers the rest of the header and the
// payload, then the seed byte. It is stored low byte first, so the frame must be complete up to
// its payload when this is called.
void AppendCrc(std::string& frame, std::uint8_t extra) {
  std::uint16_t crc = MavCrc(std::string_view(frame).substr(1));
  crc = MavCrcAccumulate(crc, extra);
  frame.push_back(static_cast<char>(crc & 0xFF));
  frame.push_back(static_cast<char>(crc >> 8));
}

}  // namespace

// Trimming comes before the length byte is written, because length and checksum describe the bytes
// actually sent. The payload is capped at 255 bytes to fit that length byte.
std::string MavFrameV2(std::uint32_t messageId, std::string_view payload, std::uint8_t sequence,
                       std::uint8_t systemId, std::uint8_t componentId, bool trim) {
  if (trim) payload = Trimmed(payload);
  payload = payload.substr(0, 255);
  std::string frame;
  // Ten header bytes and two checksum bytes surround the payload.
  frame.reserve(12 + payload.size());
  frame.push_back(static_cast<char>(0xFD));
  frame.push_back(static_cast<char>(payload.size()));
  frame.push_back(0);  // incompatibility flags: not signed
  frame.push_back(0);  // compatibility flags
  frame.push_back(static_cast<char>(sequence));
  frame.push_back(static_cast<char>(systemId));
  frame.push_back(static_cast<char>(componentId));
  // The message id takes three bytes, lowest first; bits above 24 are lost.
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<char>(messageId >> (8 * i)));
  frame.append(payload);
  AppendCrc(frame, MavCrcExtra(messageId));
  return frame;
}

// Builds the normal frame, then replaces its two checksum bytes with ones computed from the
// caller's seed. This serves messages whose seed MavCrcExtra does not supply.
std::string MavFrameV2Extra(std::uint32_t messageId, std::string_view payload,
                            std::uint8_t sequence, std::uint8_t crcExtra, std::uint8_t systemId,
                            std::uint8_t componentId) {
  std::string frame = MavFrameV2(messageId, payload, sequence, systemId, componentId);
  frame.resize(frame.size() - 2);
  AppendCrc(frame, crcExtra);
  return frame;
}

// The two smart battery layouts are sent under the same message id, so the seed is what lets a
// reader tell them apart.
std::uint8_t BatterySerialCrcExtra(MavSerialMessage message) {
  switch (message) {
    case MavSerialMessage::kBatteryInfo:
      return 26;
    case MavSerialMessage::kSmartBatteryInfo:
      return 75;
    case MavSerialMessage::kSmartBatteryInfoOld:
      return 98;
    case MavSerialMessage::kNone:
      break;
  }
  return 0;
}

std::string BatterySerialPayload(MavSerialMessage message, const std::string& serial,
                                 std::uint8_t id, double capacityMah) {
  // A capacity of zero or less is replaced by 5000 mAh in the two smart battery layouts; the other
  // layout writes the given value in ampere hours, so 5200 becomes 5.2.
  const auto makersMah = static_cast<std::int32_t>(capacityMah > 0 ? capacityMah : 5000);
  // Makes a fixed-width text field: longer text is cut and shorter text is padded with zero bytes.
  // Text that fills the field exactly has no terminator.
  const auto chars = [&serial](std::size_t size) {
    std::string field = serial.substr(0, size);
    field.resize(size, '\0');
    return field;
  };
  MavPayload p;
  switch (message) {
    case MavSerialMessage::kBatteryInfo:
      // Ten floats of voltages, currents and capacities, cycle count, weight, then id,
      // function, type, state of health, cells, manufacture date[9], serial[32], name[50].
      for (int i = 0; i < 10; ++i) p.F32(i == 8 ? static_cast<float>(capacityMah / 1000) : 0.0f);
      p.U16(17).U16(480).U8(id).U8(1).U8(1).U8(96).U8(4);
      p.bytes += chars(9) + chars(32) + chars(50);
      break;
    case MavSerialMessage::kSmartBatteryInfo:
      // Capacities, cycle count, weight, three minimum voltages, id, function, type,
      // serial[16], device name[50].
      p.I32(makersMah).I32(4800).U16(17).U16(480).U16(3300).U16(3000).U16(3500);
      p.U8(id).U8(1).U8(1);
      p.bytes += chars(16) + chars(50);
      break;
    // This layout stores the serial as a 32-bit integer, so the text must begin with a decimal
    // number; std::stol throws otherwise.
    case MavSerialMessage::kSmartBatteryInfoOld:
      // Capacities, serial number, cycle count, weight, three minimum voltages, id, name[50].
      p.I32(makersMah).I32(4800).I32(static_cast<std::int32_t>(std::stol(serial)));
      p.U16(17).U16(480).U16(3300).U16(3000).U16(3500).U8(id);
      p.bytes += std::string(50, '\0');
      break;
    case MavSerialMessage::kNone:
      break;
  }
  return p.bytes;
}

// The name field is exactly 16 bytes: longer names are cut, shorter ones zero-padded, and a name
// of 16 characters has no terminator. The value travels as a float whatever type says.
std::string ParamValuePayload(std::string_view name, float value, std::uint8_t type,
                              std::uint16_t count, std::uint16_t index) {
  std::string id(name.substr(0, 16));
  id.resize(16, '\0');
  MavPayload p;
  p.F32(value).U16(count).U16(index);
  p.bytes += id;
  p.U8(type);
  return p.bytes;
}

// A version 1 header is six bytes long, has no flag bytes and gives the message id a single byte,
// so larger ids do not fit. Trailing zeros stay, as this version has no trimming.
std::string MavFrameV1(std::uint8_t messageId, std::string_view payload, std::uint8_t sequence,
                       std::uint8_t systemId, std::uint8_t componentId) {
  payload = payload.substr(0, 255);
  std::string frame;
  frame.push_back(static_cast<char>(0xFE));
  frame.push_back(static_cast<char>(payload.size()));
  frame.push_back(static_cast<char>(sequence));
  frame.push_back(static_cast<char>(systemId));
  frame.push_back(static_cast<char>(componentId));
  frame.push_back(static_cast<char>(messageId));
  frame.append(payload);
  AppendCrc(frame, MavCrcExtra(messageId));
  return frame;
}

// The stamp is eight bytes with the highest first, the opposite of the byte order inside the
// frames.
void TlogWriter::TimeStamp() {
  for (int i = 7; i >= 0; --i) out_.push_back(static_cast<char>(micros_ >> (8 * i)));
}

// The sequence counter is shared by the three frame methods, whatever system or component a frame
// names.
void TlogWriter::Frame(std::uint32_t messageId, std::string_view payload, std::uint8_t componentId,
                       std::uint8_t systemId) {
  TimeStamp();
  out_.append(MavFrameV2(messageId, payload, sequence_++, systemId, componentId));
}

void TlogWriter::FrameExtra(std::uint32_t messageId, std::string_view payload,
                            std::uint8_t crcExtra) {
  TimeStamp();
  out_.append(MavFrameV2Extra(messageId, payload, sequence_++, crcExtra));
}

void TlogWriter::FrameV1(std::uint8_t messageId, std::string_view payload, std::uint8_t componentId,
                         std::uint8_t systemId) {
  TimeStamp();
  out_.append(MavFrameV1(messageId, payload, sequence_++, systemId, componentId));
}

namespace {

constexpr std::uint8_t kLandedOnGround = 1, kLandedInAir = 2, kLandedTakeoff = 3,
                       kLandedLanding = 4;
// Lengths in seconds of the phases around the flight. A 600 s boot takes off from 60 to 70, flies
// until 540, lands until 555 and stays on the ground to the end.
constexpr double kGroundBefore = 60, kTakeoff = 10, kLanding = 15, kGroundAfter = 45;
constexpr double kGpsTimeAfter = 25;  // seconds after boot until SYSTEM_TIME carries a time
constexpr double kRebootGap = 90;     // battery swap between two boots: only the station talks
constexpr long kSerialAfter = 3;      // seconds after boot until the pack's serial is sent
constexpr double kArmBefore = 8;      // seconds armed on the ground before take-off
constexpr double kDisarmAfter = 4;    // and after landing
// ArduPilot's base_mode: custom mode, stabilise, guided and manual input enabled; and armed.
constexpr std::uint8_t kArduPilotDisarmed = 0x59, kArmed = 0x80;
constexpr std::uint32_t kArduPilotLoiter = 5;    // custom_mode in the air
constexpr std::uint8_t kArduPilotAutopilot = 3;  // MAV_AUTOPILOT_ARDUPILOTMEGA
constexpr std::uint8_t kStandby = 3, kActive = 4;

// Writes a whole log into the caller's string. The options are held by reference and have to
// outlive the writer. out_ and log_ append to the same string, so raw bytes and records keep the
// order of the calls.
class FlightWriter {
 public:
  FlightWriter(const MavlinkLogOptions& o, std::string& out)
      : o_(o), rng_(o.seed), damage_(~o.seed), out_(out), log_(out) {}

  // Runs reboots + 1 boots on one continuous log clock, while the time since boot starts again in
  // each. With 600 s flights the second boot begins at 690 s, after the 90 s gap.
  void Run() {
    double clock = 0;  // seconds since the log began
    for (int boot = 0; boot <= o_.reboots; ++boot) {
      Segment(clock);
      clock += o_.flightSeconds;
      if (boot < o_.reboots) {
        for (double t = 0; t < kRebootGap; t += 1) StationHeartbeat(clock + t);
        clock += kRebootGap;
      }
    }
    if (o_.cutLastRecord) {
      // A last record that is cut short, as when the station stops while writing.
      log_.TimeStamp();
      const std::string attitude = AttitudePayload(123456, 0.1f, 0.2f, 0.3f);
      std::string frame =
          o_.v1Only ? MavFrameV1(kMavAttitude, attitude, 0) : MavFrameV2(kMavAttitude, attitude, 0);
      out_.append(frame.substr(0, 10 + static_cast<std::size_t>(damage_.Below(20))));
    }
  }

 private:
  // Converts log seconds to whole microseconds on top of the start time.
  void Stamp(double clock) {
    log_.SetTime(o_.startUnixMicros + static_cast<std::uint64_t>(std::llround(clock * 1e6)));
  }

  // Damage comes before the stamp, so junk falls between records and not between a stamp and its
  // frame. In a version 1 log the id is narrowed to one byte and must be below 256.
  void Vehicle(double clock, std::uint32_t id, const std::string& payload,
               std::uint8_t component = 1) {
    Damage();
    Stamp(clock);
    if (o_.v1Only)
      log_.FrameV1(static_cast<std::uint8_t>(id), payload, component);
    else
      log_.Frame(id, payload, component);
  }

  // The status of a telemetry radio, which such radios send as version 1 frames.
  void RadioStatus(double clock) {
    Damage();
    Stamp(clock);
    MavPayload p;
    p.U16(static_cast<std::uint16_t>(damage_.Below(3)))
        .U16(0)
        .U8(static_cast<std::uint8_t>(180 + damage_.Below(40)));
    p.U8(static_cast<std::uint8_t>(170 + damage_.Below(40))).U8(100).U8(40).U8(38);
    // TlogWriter takes the component before the system, so this is component 68 of system 51.
    log_.FrameV1(kMavRadioStatus, p.bytes, 68, 51);
  }

  void StationHeartbeat(double clock) {
    Damage();
    Stamp(clock);
    const std::string hb = HeartbeatPayload(6, 8, 192, 0, 4);  // GCS, invalid autopilot
    // With v1Frames alone, the station sends version 1 while the vehicle stays on version 2, which
    // mixes both kinds in one log.
    if (o_.v1Frames || o_.v1Only)
      log_.FrameV1(kMavHeartbeat, hb, 190, 255);
    else
      log_.Frame(kMavHeartbeat, hb, 190, 255);
  }

  // Damage between records, now and then.
  void Damage() {
    if (o_.zeroRuns && damage_.Below(400) == 0)
      log_.Raw(std::string(static_cast<std::size_t>(16 + damage_.Below(2000)), '\0'));
    // The random bytes may happen to contain a frame's start marker, so a reader can meet false
    // starts here.
    if (o_.junk && damage_.Below(300) == 0) {
      std::string junk(static_cast<std::size_t>(1 + damage_.Below(300)), '\0');
      for (char& c : junk) c = static_cast<char>(damage_.Next());
      log_.Raw(junk);
    }
  }

  void Segment(double start) {
    const double total = o_.flightSeconds;
    const double airFrom = kGroundBefore + kTakeoff;
    // Keeping at least one second between airFrom and airTo guards the division that computes used
    // when the flight is very short.
    const double airTo = std::max(airFrom + 1, total - kGroundAfter - kLanding);
    // The attitude rate sets the basic tick, and it must be above zero. The largest offset used
    // within a tick is 10 * sub_, so stamps stay ahead of the next tick: at 4 Hz a tick is 250 ms
    // and the last message comes at 156.25 ms.
    const double step = 1.0 / o_.attitudeHz;
    sub_ = step / 16;  // records within one tick follow each other at this distance
    // Small fixed differences between the cells of this pack.
    double cellOffset[10];
    // Drawn once per boot, so a pack keeps its cell differences and the pack after a reboot gets
    // new ones. Ten values are drawn whatever the cell count, which keeps later random values the
    // same.
    for (double& c : cellOffset) c = (rng_.Unit() - 0.5) * 0.02;
    const long ticks = std::lround(total / step);
    for (long tick = 0; tick < ticks; ++tick) {
      // Derived from the tick number rather than summed up, so rounding errors do not build up
      // over a long flight.
      const double t = static_cast<double>(tick) * step;  // seconds since boot
      const double clock = start + t;
      // The vehicle's own clock is 1.5 s ahead of t: at t = 60 it reads 61500 ms.
      const auto bootMs = static_cast<std::uint32_t>(std::llround(t * 1000.0 + 1500.0));
      const bool inAir = t >= kGroundBefore && t < airTo + kLanding;
      // The share of the usable charge spent, from 0 at the end of take-off to 1 at the start of
      // landing. In a 600 s boot, t = 305 gives (305 - 70) / 470 = 0.5.
      const double used = std::clamp((t - airFrom) / (airTo - airFrom), 0.0, 1.0);
      const double phase = t / 40.0;
      Vehicle(clock, kMavAttitude,
              AttitudePayload(bootMs, inAir ? 0.05f * static_cast<float>(std::sin(phase)) : 0,
                              inAir ? -0.08f : 0, static_cast<float>(std::fmod(phase, 6.28))));
      if (tick % 2 == 0) {
        // Radius in metres of a circle that widens to 80 m as the charge is used. About 90 units
        // of 1e-7 degrees of latitude, or 130 of longitude at this latitude, make one metre, so
        // the global and local positions describe the same path.
        const double r = inAir ? 80.0 * used : 0;
        const auto lat = static_cast<std::int32_t>(473977000 + r * 90 * std::cos(phase));
        const auto lon = static_cast<std::int32_t>(85456000 + r * 130 * std::sin(phase));
        const auto rel = static_cast<std::int32_t>(inAir ? 30000 : 0);
        Vehicle(
            clock + sub_ * 1, kMavGlobalPositionInt,
            GlobalPositionPayload(bootMs, lat, lon, 488000 + rel, rel,
                                  static_cast<std::uint16_t>(std::lround(phase * 573) % 36000)));
        // The local frame counts downwards as positive, so 30 m of height is z = -30.
        Vehicle(clock + sub_ * 2, kMavLocalPositionNed,
                LocalPositionPayload(bootMs, static_cast<float>(r * std::cos(phase)),
                                     static_cast<float>(r * std::sin(phase)), inAir ? -30.f : 0.f));
      }
      // Aims at four messages a second. The lower limit of 1 prevents a modulo by zero at low
      // attitude rates.
      if (tick % std::max(1L, std::lround(o_.attitudeHz / 4)) == 0) {
        Vehicle(clock + sub_ * 3, kMavVfrHud,
                MavPayload{}
                    .F32(inAir ? 6.5f : 0)
                    .F32(inAir ? 6.2f : 0)
                    .F32(inAir ? 518.f : 488.f)
                    .F32(0)
                    .I16(90)
                    .U16(inAir ? 55 : 0)
                    .bytes);
      }
      // At 4 Hz this is every fourth tick, so t is a whole number of seconds inside Second.
      if (tick % std::max(1L, std::lround(o_.attitudeHz)) == 0)
        Second(clock, t, bootMs, used, inAir, cellOffset);
    }
  }

  // The messages sent once a second.
  void Second(double clock, double t, std::uint32_t bootMs, double used, bool inAir,
              const double* cellOffset) {
    std::uint8_t landed = kLandedOnGround;
    if (t >= kGroundBefore && t < kGroundBefore + kTakeoff)
      landed = kLandedTakeoff;
    else if (inAir && t >= o_.flightSeconds - kGroundAfter - kLanding)
      landed = kLandedLanding;
    else if (inAir)
      landed = kLandedInAir;

    if (o_.armedFlag) {
      // The armed period is wider than the flight: in a 600 s boot it runs from 52 to 559 s, while
      // the vehicle is in the air from 60 to 555 s.
      const bool armed =
          t >= kGroundBefore - kArmBefore && t < o_.flightSeconds - kGroundAfter + kDisarmAfter;
      Vehicle(clock + sub_ * 4, kMavHeartbeat,
              HeartbeatPayload(o_.mavType, o_.autopilot,
                               static_cast<std::uint8_t>(armed ? kArduPilotDisarmed | kArmed
                                                               : kArduPilotDisarmed),
                               inAir ? kArduPilotLoiter : 0, armed ? kActive : kStandby));
    } else {
      // Without armedFlag the heartbeat is constant. Its base mode 157 contains the armed bit 0x80
      // on the ground too, so flight phases have to be read from other messages such as the landed
      // state.
      Vehicle(clock + sub_ * 4, kMavHeartbeat,
              HeartbeatPayload(o_.mavType, o_.autopilot, 157, 0x04030000));
    }
    // Comes from the vehicle's own system but another component, with autopilot 8 for "invalid",
    // so a reader has to tell it from the vehicle's heartbeat.
    Vehicle(clock + sub_ * 5, kMavHeartbeat, HeartbeatPayload(26, 8, 0, 0), 154);  // gimbal
    StationHeartbeat(clock + sub_ * 5.5);
    if (o_.v1Frames) RadioStatus(clock + sub_ * 5.6);

    // Open-circuit voltage per cell falls with the charge used; load pulls it down in the air.
    const double ocv = 4.18 - 0.42 * used;
    const double sag = inAir ? 0.2 : 0.0;
    // One draw serves the whole pack, so the noise moves the cells together and leaves their
    // differences unchanged.
    const double noise = (rng_.Unit() - 0.5) * 0.006;
    std::uint16_t cellsMv[14] = {};
    double packMv = 0;
    for (int i = 0; i < o_.cells; ++i) {
      // Offsets repeat after ten cells, so the eleventh shares the first one's.
      const double cell = ocv - sag + noise + cellOffset[i % 10];
      const auto mv = static_cast<std::uint16_t>(std::lround(cell * 1000));
      if (i < 14) cellsMv[i] = mv;
      // Adds the rounded cell values, so the total matches the sum of the cells sent. Cells beyond
      // the fourteenth count here but are not stored one by one.
      packMv += mv;
    }
    const auto remaining = static_cast<std::int8_t>(std::lround(100 - 85 * used));
    const auto current = static_cast<std::int16_t>(inAir ? 1850 + rng_.Below(200) : 60);
    // A pack above 65.534 V does not fit voltage_battery: "not sent".
    const auto sysVoltage = static_cast<std::uint16_t>(packMv > 65534 ? 65535 : packMv);
    Vehicle(clock + sub_ * 6, kMavSysStatus, SysStatusPayload(sysVoltage, remaining, current));
    // Sent once per boot, three seconds in. FrameExtra writes version 2 frames, so a pure version
    // 1 log gets no serial. Going round Vehicle means that Damage and Stamp have to be called
    // here.
    if (std::lround(t) == kSerialAfter && o_.serialMessage != MavSerialMessage::kNone &&
        !o_.v1Only) {
      Damage();
      Stamp(clock + sub_ * 6.5);
      log_.FrameExtra(o_.serialMessage == MavSerialMessage::kBatteryInfo ? kMavBatteryInfo
                                                                         : kMavSmartBatteryInfo,
                      BatterySerialPayload(o_.serialMessage, o_.serialNumber, o_.batteryId,
                                           o_.designCapacityMah),
                      BatterySerialCrcExtra(o_.serialMessage));
    }
    // ArduPilot sends its integer parameters' values as floats (param_type INT32).
    if (std::lround(t) == kSerialAfter && o_.ratedMah != 0)
      Vehicle(clock + sub_ * 6.6, kMavParamValue,
              o_.autopilot == kArduPilotAutopilot
                  ? ParamValuePayload("BATT_CAPACITY", static_cast<float>(o_.ratedMah), 6)
                  : ParamValuePayload("BAT1_CAPACITY", static_cast<float>(o_.ratedMah)));
    // The second battery keeps a constant voltage, and its charge falls from 100 to 60 percent.
    // Its message precedes the main pack's, so a reader has to go by the battery id and not by
    // order.
    if (o_.batteryStatus && o_.secondBatteryMv > 0) {
      std::uint16_t slots[10];
      const int slotsUsed = PackTotalSlots(o_.secondBatteryMv, slots);
      const auto ownRemaining = static_cast<std::int8_t>(std::lround(100 - 40 * used));
      Vehicle(clock + sub_ * 6.8, kMavBatteryStatus,
              BatteryStatusPayload(slots, slotsUsed, ownRemaining, 150, o_.secondBatteryId));
    }
    if (o_.batteryStatus)
      Vehicle(clock + sub_ * 7, kMavBatteryStatus,
              BatteryStatus(cellsMv, packMv, remaining, current));
    // Counted from boot, so the spell without a time returns after each reboot. A time of 0 means
    // not known yet; the record stamps and the GPS message below carry the real time regardless.
    const bool gpsTime = !o_.noGpsTimeAtStart || t >= kGpsTimeAfter;
    const std::uint64_t unixMicros =
        o_.startUnixMicros + static_cast<std::uint64_t>(std::llround(clock * 1e6));
    Vehicle(clock + sub_ * 8, kMavSystemTime, SystemTimePayload(gpsTime ? unixMicros : 0, bootMs));
    if (o_.extendedSysState)
      Vehicle(clock + sub_ * 9, kMavExtendedSysState, ExtendedSysStatePayload(landed));
    if (std::lround(t) % 2 == 0) {
      MavPayload gps;
      gps.U64(unixMicros)
          .I32(473977000)
          .I32(85456000)
          .I32(488000)
          .U16(90)
          .U16(140)
          .U16(inAir ? 620 : 0);
      // Course 90 degrees, a 3D fix and 14 satellites.
      gps.U16(9000).U8(3).U8(14);
      Vehicle(clock + sub_ * 10, kMavGpsRawInt, gps.bytes);
    }
  }

  std::string BatteryStatus(const std::uint16_t* cellsMv, double packMv, std::int8_t remaining,
                            std::int16_t current) const {
    // The pack total takes precedence over single cells, so it also works for packs with more
    // cells than the message can list.
    if (o_.packTotal) {
      std::uint16_t slots[10];
      const int used = PackTotalSlots(static_cast<std::uint32_t>(packMv), slots);
      return BatteryStatusPayload(slots, used, remaining, current, o_.batteryId);
    }
    // Cells 11 to 14 need the extension, which version 1 frames cannot carry.
    if (o_.cells > 10 && !o_.v1Only)
      return BatteryStatusPayload(cellsMv, 10, remaining, current, cellsMv + 10, o_.cells - 10,
                                  o_.batteryId);
    // A version 1 log with more than ten cells ends up here and carries just the first ten.
    return BatteryStatusPayload(cellsMv, o_.cells, remaining, current, o_.batteryId);
  }

  const MavlinkLogOptions& o_;
  double sub_ = 0;
  Random rng_;     // flight values
  Random damage_;  // damage and other systems' messages, so that they leave the flight as it is
  std::string& out_;
  TlogWriter log_;
};

}  // namespace

// Without the extended state message, a reader has to find the flight from the heartbeat's armed
// bit and custom mode. The autopilot value also selects the BATT_CAPACITY parameter name. Options
// not set here keep their values.
void ArduPilotStyle(MavlinkLogOptions& options) {
  options.autopilot = 3;
  options.armedFlag = true;
  options.extendedSysState = false;
  options.packTotal = true;
}

std::vector<MavlinkExample> MavlinkExamples() {
  MavlinkLogOptions ardupilot;
  ArduPilotStyle(ardupilot);
  ardupilot.seed = 7;
  ardupilot.mavType = 2;  // QuadRotor
  ardupilot.flightSeconds = 600;
  ardupilot.attitudeHz = 4;
  ardupilot.startUnixMicros = UnixMicros(2021, 12, 8, 15, 13, 42);

  // Copied after the style and rate are set, so both examples share them; seed, airframe, cells,
  // length, version and start time differ.
  MavlinkLogOptions v1 = ardupilot;
  v1.seed = 8;
  v1.mavType = 13;  // HexRotor
  v1.cells = 6;
  v1.flightSeconds = 900;
  v1.v1Only = true;
  v1.startUnixMicros = UnixMicros(2016, 6, 4, 9, 30);
  return {{"mavlink_ardupilot_flight.tlog", ardupilot}, {"mavlink_v1_flight.tlog", v1}};
}

std::string GenerateMavlinkLog(const MavlinkLogOptions& options) {
  std::string out;
  FlightWriter(options, out).Run();
  return out;
}

std::string GenerateLargeMavlinkLog(std::size_t bytes) {
  MavlinkLogOptions options;
  const std::size_t perFlight = GenerateMavlinkLog(options).size();
  options.reboots = static_cast<int>(bytes / perFlight);
  // Rounds to the nearest number of boots, with at least one, so the result can be smaller than
  // bytes. If perFlight were 1000, 2700 bytes would keep reboots at 2 and give three boots, while
  // 2300 would lower it to 1 and give two.
  if (options.reboots > 0 && bytes % perFlight < perFlight / 2) --options.reboots;
  return GenerateMavlinkLog(options);
}

}  // namespace zelvana::loggen

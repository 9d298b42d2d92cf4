/*
 * Builds a whole synthetic PX4 flight log in memory and returns its bytes. A discharge model, or
 * the readings of a simulated pack when one is requested, supplies the battery values, and a small
 * scheduler merges periodic topics, log lines, dropouts and sync marks in time order. One field
 * list drives both the format text and the payload of battery_status, while the other topics pair
 * a fixed format string with a hand-written payload that must match it field by field. Formats,
 * infos and parameters go out before the subscriptions, and a topic's subscription before its
 * data.
 */
#include "tools/loggen/ulog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvana::loggen {

namespace {

// Resting voltage of a LiPo cell over its state of charge (0..1), in steps of 0.1.
constexpr double kRestingCell[] = {3.30, 3.65, 3.71, 3.75, 3.79, 3.83,
                                   3.87, 3.93, 4.00, 4.09, 4.20};
constexpr double kCellResistance = 0.0055;  // ohm, per cell
constexpr double kIdleCurrent = 0.35;       // A, powered but disarmed
constexpr double kArmedCurrent = 1.8;       // A, armed on the ground

// What battery_status holds and in which order.
enum class BatteryField : std::uint8_t {
  kTimestamp,
  kVoltage,
  kVoltageFiltered,
  kCurrent,
  kCurrentFiltered,
  kCurrentAverage,
  kDischarged,
  kRemaining,
  kScale,
  kTimeRemaining,
  kTemperature,
  kCellCount32,
  kCells,
  kMaxCellDelta,
  kResistance,
  kOcv,
  kCapacity,
  kCycleCount,
  kSerial,
  kHealth,
  kCellCount8,
  kSource,
  kPriority,
  kId,
  kConnected,
  kWarning,
};

// One entry of the battery_status layout. `size` must agree with `type`, since the padding is
// computed from it.
struct FieldDef {
  const char* type;
  int count;  // 0: no array
  const char* name;
  BatteryField what;
  int size;  // of one element
};

// The readings behind one message, in volts, amperes, mAh and seconds; `remaining` is a fraction
// from 0 to 1. WriteFlight keeps one instance for the whole loop, so discharged and
// voltageFiltered carry over between messages.
struct BatteryValues {
  std::uint64_t timestampUs = 0;
  double voltage = 0, voltageFiltered = 0, current = 0, currentAverage = 0, discharged = 0,
         remaining = 1, timeRemaining = 0;
  double cells[14] = {};
  int cellCount = 0;
  std::uint16_t serial = 0;
  std::uint8_t id = 0;
  // internal_resistance_estimate as written: per cell, as PX4 keeps it.
  double resistanceField = 0;
  double packResistance = 0;  // for ocv_estimate
};

// battery_status as current PX4 logs it, or the older layout with voltage_filtered_v.
std::vector<FieldDef> BatteryLayout(const UlogFlightOptions& o) {
  std::vector<FieldDef> f;
  const bool old = o.voltageFields != UlogVoltageFields::kVoltageV;
  // Fields go from wide to narrow (8, 4, 2, 1 bytes), so each is naturally aligned without padding
  // in between. A new field belongs among those of its own size and needs a case in
  // BatteryPayload.
  f.push_back({"uint64_t", 0, "timestamp", BatteryField::kTimestamp, 8});
  if (o.voltageFields != UlogVoltageFields::kFilteredOnly)
    f.push_back({"float", 0, "voltage_v", BatteryField::kVoltage, 4});
  if (old) {
    f.push_back({"float", 0, "voltage_filtered_v", BatteryField::kVoltageFiltered, 4});
    f.push_back({"float", 0, "current_a", BatteryField::kCurrent, 4});
    f.push_back({"float", 0, "current_filtered_a", BatteryField::kCurrentFiltered, 4});
    f.push_back({"float", 0, "average_current_a", BatteryField::kCurrentAverage, 4});
  } else {
    f.push_back({"float", 0, "current_a", BatteryField::kCurrent, 4});
    f.push_back({"float", 0, "current_average_a", BatteryField::kCurrentAverage, 4});
  }
  f.push_back({"float", 0, "discharged_mah", BatteryField::kDischarged, 4});
  f.push_back({"float", 0, "remaining", BatteryField::kRemaining, 4});
  f.push_back({"float", 0, "scale", BatteryField::kScale, 4});
  if (!old) f.push_back({"float", 0, "time_remaining_s", BatteryField::kTimeRemaining, 4});
  f.push_back({"float", 0, "temperature", BatteryField::kTemperature, 4});
  if (old) f.push_back({"int32_t", 0, "cell_count", BatteryField::kCellCount32, 4});
  if (o.cellVoltages)
    f.push_back({"float", old ? 10 : 14, "voltage_cell_v", BatteryField::kCells, 4});
  f.push_back({"float", 0, "max_cell_voltage_delta", BatteryField::kMaxCellDelta, 4});
  if (!old && o.internalResistance) {
    f.push_back({"float", 0, "internal_resistance_estimate", BatteryField::kResistance, 4});
    f.push_back({"float", 0, "ocv_estimate", BatteryField::kOcv, 4});
  }
  f.push_back({"uint16_t", 0, "capacity", BatteryField::kCapacity, 2});
  f.push_back({"uint16_t", 0, "cycle_count", BatteryField::kCycleCount, 2});
  f.push_back({"uint16_t", 0, "serial_number", BatteryField::kSerial, 2});
  if (!old) {
    f.push_back({"uint16_t", 0, "state_of_health", BatteryField::kHealth, 2});
    f.push_back({"uint8_t", 0, "cell_count", BatteryField::kCellCount8, 1});
  }
  f.push_back({"bool", 0, "connected", BatteryField::kConnected, 1});
  f.push_back({"uint8_t", 0, "source", BatteryField::kSource, 1});
  f.push_back({"uint8_t", 0, "priority", BatteryField::kPriority, 1});
  f.push_back({"uint8_t", 0, "id", BatteryField::kId, 1});
  f.push_back({"uint8_t", 0, "warning", BatteryField::kWarning, 1});
  return f;
}

// The format text of `fields`, padded to a multiple of 8 bytes as PX4 pads its topics.
std::string FormatText(const std::vector<FieldDef>& fields) {
  std::string text;
  int size = 0;
  for (const FieldDef& f : fields) {
    text += f.type;
    if (f.count > 0) text += "[" + std::to_string(f.count) + "]";
    text += " ";
    text += f.name;
    text += ";";
    size += f.size * std::max(f.count, 1);
  }
  // The default layout adds up to 122 bytes, and 122 % 8 = 2, so uint8_t[6] brings it to 128; a
  // multiple of 8 gets no padding field.
  if (size % 8 != 0) text += "uint8_t[" + std::to_string(8 - size % 8) + "] _padding0;";
  return text;
}

// One battery_status message; the trailing padding is left out, as PX4 does.
void BatteryPayload(const std::vector<FieldDef>& fields, const BatteryValues& v,
                    const UlogFlightOptions& o, UlogBytes& out) {
  out.bytes.clear();
  // 10 lies above any LiPo cell voltage, so the first cell replaces it. Without cells
  // kMaxCellDelta writes 0 instead of using these start values.
  double maxCell = 0, minCell = 10;
  for (int i = 0; i < v.cellCount; ++i) {
    maxCell = std::max(maxCell, v.cells[i]);
    minCell = std::min(minCell, v.cells[i]);
  }
  // Each case must write exactly the bytes its FieldDef declares, or all later fields shift for a
  // reader.
  for (const FieldDef& f : fields) {
    switch (f.what) {
      case BatteryField::kTimestamp:
        out.U64(v.timestampUs);
        break;
      case BatteryField::kVoltage:
        out.F32(static_cast<float>(v.voltage));
        break;
      case BatteryField::kVoltageFiltered:
        out.F32(static_cast<float>(v.voltageFiltered));
        break;
      case BatteryField::kCurrent:
      case BatteryField::kCurrentFiltered:
        out.F32(static_cast<float>(v.current));
        break;
      case BatteryField::kCurrentAverage:
        out.F32(static_cast<float>(v.currentAverage));
        break;
      case BatteryField::kDischarged:
        out.F32(static_cast<float>(v.discharged));
        break;
      case BatteryField::kRemaining:
        out.F32(static_cast<float>(v.remaining));
        break;
      case BatteryField::kScale:
        out.F32(1.0f);
        break;
      case BatteryField::kTimeRemaining:
        out.F32(static_cast<float>(v.timeRemaining));
        break;
      case BatteryField::kTemperature:
        out.F32(25.0f);
        break;
      case BatteryField::kCellCount32:
        out.I32(v.cellCount);
        break;
      case BatteryField::kCells:
        // The array length is fixed by the format, so unused slots are filled with 0: a 4-cell
        // pack gives four voltages and ten zeros in the 14-element layout.
        for (int i = 0; i < f.count; ++i)
          out.F32(i < v.cellCount ? static_cast<float>(v.cells[i]) : 0.0f);
        break;
      case BatteryField::kMaxCellDelta:
        out.F32(v.cellCount > 0 ? static_cast<float>(maxCell - minCell) : 0.0f);
        break;
      case BatteryField::kResistance:
        out.F32(static_cast<float>(v.resistanceField));
        break;
      case BatteryField::kOcv:
        // Adds the sag back to the loaded voltage: 14.4 V at 20 A with 0.022 ohm gives 14.84 V.
        out.F32(static_cast<float>(v.voltage + v.current * v.packResistance));
        break;
      case BatteryField::kCapacity:
        // Clamped before the cast, because converting a double outside the range of uint16_t is
        // undefined; -1 comes out as 0 and 70000 as 65535.
        out.U16(static_cast<std::uint16_t>(
            std::clamp(o.ratedMah.value_or(o.capacityMah), 0.0, 65535.0)));
        break;
      case BatteryField::kCycleCount:
        out.U16(42);
        break;
      case BatteryField::kSerial:
        out.U16(v.serial);
        break;
      case BatteryField::kHealth:
        out.U16(97);
        break;
      case BatteryField::kCellCount8:
        out.U8(static_cast<std::uint8_t>(v.cellCount));
        break;
      case BatteryField::kSource:
      case BatteryField::kPriority:
      case BatteryField::kWarning:
        out.U8(0);
        break;
      case BatteryField::kId:
        out.U8(v.id);
        break;
      case BatteryField::kConnected:
        out.Bool(true);
        break;
    }
  }
}

// Four 8-byte and ten one-byte fields make 42 bytes, hence six of padding. The kStatus case writes
// them in this order and stops before _padding0.
constexpr std::string_view kStatusFormat =
    "uint64_t timestamp;uint64_t armed_time;uint64_t takeoff_time;uint64_t nav_state_timestamp;"
    "uint8_t nav_state;uint8_t arming_state;uint8_t hil_state;bool failsafe;uint8_t system_type;"
    "uint8_t system_id;uint8_t component_id;uint8_t vehicle_type;bool is_vtol;bool "
    "rc_signal_lost;uint8_t[6] _padding0;";
constexpr std::string_view kLandFormat =
    "uint64_t timestamp;float alt_max;bool freefall;bool ground_contact;bool maybe_landed;bool "
    "landed;bool in_ground_effect;uint8_t[7] _padding0;";
constexpr std::string_view kGpsFormat =
    "uint64_t timestamp;uint64_t time_utc_usec;int32_t lat;int32_t lon;int32_t alt;float eph;"
    "float epv;float vel_m_s;float cog_rad;uint8_t fix_type;uint8_t satellites_used;bool "
    "vel_ned_valid;uint8_t[1] _padding0;";
constexpr std::string_view kSensorGpsFormat =
    "uint64_t timestamp;uint64_t time_utc_usec;uint32_t device_id;int32_t lat;int32_t lon;int32_t "
    "alt;float eph;float epv;float vel_m_s;float cog_rad;uint8_t fix_type;uint8_t "
    "satellites_used;bool vel_ned_valid;uint8_t[5] _padding0;";
constexpr std::string_view kSensorCombinedFormat =
    "uint64_t timestamp;float[3] gyro_rad;uint32_t gyro_integral_dt;int32_t "
    "accelerometer_timestamp_relative;float[3] accelerometer_m_s2;uint32_t "
    "accelerometer_integral_dt;uint8_t accelerometer_clipping;uint8_t gyro_clipping;uint8_t "
    "accel_calibration_count;uint8_t gyro_calibration_count;";

double RestingCell(double soc) {
  const double x = std::clamp(soc, 0.0, 1.0) * 10;
  // At full charge x is 10; capping i at 9 keeps i + 1 inside the table and still yields 4.20 V.
  const int i = std::min(static_cast<int>(x), 9);
  return kRestingCell[i] + (kRestingCell[i + 1] - kRestingCell[i]) * (x - i);
}

// Period in whole microseconds: 250 Hz gives 4000. A rate of 0 or less gives 0, which switches the
// source off; a rate above 1 MHz is held at 1 so that the scheduler in WriteFlight still advances.
std::uint64_t Periodic(double hz) {
  return hz > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(1e6 / hz)) : 0;
}

}  // namespace

// Subtracts the sag under load from the resting voltage: a quarter charge at 22.5 A gives 3.73 -
// 0.124, about 3.61 V.
double UlogFlightCellVoltage(double stateOfCharge, double currentA) {
  return RestingCell(stateOfCharge) - currentA * kCellResistance;
}

namespace {

// The whole flight; with `packFlight`, battery_status carries its readings, one per message.
std::string WriteFlight(const UlogFlightOptions& o, const PackFlight* packFlight) {
  constexpr double kPi = 3.14159265358979323846;
  // The upper bound keeps the loops inside BatteryValues::cells, and the lower one avoids dividing
  // the pack resistance by zero.
  const int cells = std::clamp(o.cells, 1, 14);
  const double landAt = o.takeoffAt + o.flightSeconds;
  const double disarmAt = landAt + o.landToDisarm;
  const double endAt = disarmAt + o.disarmToEnd;
  // Mean current that uses the requested share of the capacity. mAh * 3.6 gives ampere seconds, so
  // the defaults yield 0.75 * 5000 * 3.6 / 600 = 22.5 A.
  const double hover = o.usedFraction * o.capacityMah * 3.6 / std::max(o.flightSeconds, 1.0);
  // Turns seconds since logging started into microseconds since boot: 10 s becomes 22,000,000 with
  // the default offset of 12 s.
  const auto bootUs = [&](double t) {
    return o.bootToLogUs + static_cast<std::uint64_t>(std::llround(t * 1e6));
  };
  const auto currentAt = [&](double t) {
    if (t < o.armAt || t >= disarmAt) return kIdleCurrent;
    if (t < o.takeoffAt || t >= landAt) return kArmedCurrent;
    const double s = t - o.takeoffAt;
    // The climb factor falls from 1.3 to 1.0 over five seconds and meets the constant there, so
    // the current doesn't jump at the change.
    const double climb = s < 5 ? 1.3 - 0.06 * s : 1.0;
    return hover * climb *
           (1 + 0.15 * std::sin(2 * kPi * s / 37) + 0.05 * std::sin(2 * kPi * s / 5.3));
  };

  UlogWriter w(o.bootToLogUs);
  const std::vector<FieldDef> battery = BatteryLayout(o);
  // Readers need a topic's format before its subscription. GPS and filler are defined under the
  // same conditions that subscribe and schedule them below.
  w.Format("battery_status", FormatText(battery));
  w.Format("vehicle_status", kStatusFormat);
  w.Format("vehicle_land_detected", kLandFormat);
  const char* gpsTopic = o.sensorGps ? "sensor_gps" : "vehicle_gps_position";
  if (o.utcAtBootUs != 0) w.Format(gpsTopic, o.sensorGps ? kSensorGpsFormat : kGpsFormat);
  if (o.fillerHz > 0) w.Format("sensor_combined", kSensorCombinedFormat);
  w.InfoString("sys_name", o.sysName);
  w.InfoString("ver_hw", o.verHw);
  w.InfoString("ver_sw", o.verSw);
  w.Info("uint32_t ver_sw_release", UlogBytes{}.U32(0x010E00FF).bytes);
  w.MultiInfo("char[21] boot_console_output", "Board architecture: ");
  w.MultiInfo("char[18] boot_console_output", "generated flight\n", true);
  w.ParamInt("BAT1_N_CELLS", cells);
  // The rated capacity only changes what the log states; the discharge below still runs on
  // capacityMah.
  w.Param("BAT1_CAPACITY", static_cast<float>(o.ratedMah.value_or(o.capacityMah)));
  w.Param("BAT1_V_CHARGED", 4.05f);
  w.Param("BAT1_V_EMPTY", 3.5f);
  w.DefaultParam("BAT1_CAPACITY", -1.0f);

  std::uint16_t nextId = 0;
  const std::uint16_t batteryId = nextId++;
  w.AddLogged(0, "battery_status", batteryId);
  const int extra = std::clamp(o.extraBatteries, 0, 8);
  // The extras need consecutive ids, because the data loop computes them as firstExtraId + i. With
  // two extras the main battery has 0, the extras 1 and 2, and vehicle_status 3.
  const std::uint16_t firstExtraId = nextId;
  for (int i = 0; i < extra; ++i) {
    w.AddLogged(static_cast<std::uint8_t>(i + 1), "battery_status", nextId++);
  }
  const std::uint16_t statusId = nextId++;
  w.AddLogged(0, "vehicle_status", statusId);
  const std::uint16_t landId = nextId++;
  w.AddLogged(0, "vehicle_land_detected", landId);
  const std::uint16_t gpsId = nextId++;
  if (o.utcAtBootUs != 0) w.AddLogged(0, gpsTopic, gpsId);
  const std::uint16_t fillerId = nextId++;
  if (o.fillerHz > 0) w.AddLogged(0, "sensor_combined", fillerId);
  w.Logging(bootUs(0), "[logger] logging started");

  // Periodic sources, each with its period and next time (microseconds since logging started).
  enum Source { kBattery, kStatus, kLand, kGps, kFiller, kSync, kSources };
  // Indexed by Source, like `next`, so both lists must follow the enum's order. The conditions for
  // GPS and filler match those of AddLogged, so neither gets data without a subscription.
  std::uint64_t period[kSources] = {
      Periodic(o.batteryHz), Periodic(o.statusHz),
      Periodic(o.statusHz),  o.utcAtBootUs != 0 ? Periodic(o.gpsHz) : 0,
      Periodic(o.fillerHz),  o.syncMarks ? 1'000'000u : 0};
  // Staggered starts keep the first messages apart. The battery's 1000 must match the 0.001 s that
  // UlogFlight sets as the pack's first reading time.
  std::uint64_t next[kSources] = {1000, 2000, 3000, 4000, 500, 999'000};
  // One-off events: log lines at the phase changes and dropout marks.
  struct Event {
    double at;
    std::string text;  // empty: a dropout mark
  };
  std::vector<Event> events = {{o.armAt, "Armed by external command"},
                               {o.takeoffAt, "Takeoff detected"},
                               {landAt, "Landing detected"},
                               {disarmAt, "Disarmed by landing"}};
  for (int i = 0; i < o.dropouts; ++i) {
    // Spaces the dropouts evenly inside the flight: two in the default flight fall at 15 + 600 / 3
    // = 215 s and at 415 s.
    events.push_back({o.takeoffAt + o.flightSeconds * (i + 1) / (o.dropouts + 1), ""});
  }
  // The loop below takes events from the front only, so they must be in time order. Stability
  // keeps phase lines with equal times as listed, such as arming before takeoff.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  std::size_t nextEvent = 0;

  const std::uint64_t endUs = static_cast<std::uint64_t>(endAt * 1e6);
  // Rough size, so the buffer grows once.
  double perSecond =
      o.batteryHz * (170 + 8 * extra) + 2 * o.statusHz * 60 + o.gpsHz * 60 + o.fillerHz * 53 + 20;
  w.Reserve(static_cast<std::size_t>(perSecond * endAt) + 4096);

  UlogBytes payload;
  BatteryValues values;
  values.cellCount = cells;
  values.serial = o.serialNumber;
  values.packResistance = kCellResistance * cells;
  values.resistanceField = kCellResistance;
  if (packFlight) {
    values.packResistance = o.pack->resistanceOhm;
    values.resistanceField = o.pack->resistanceOhm / cells;
  }
  std::size_t reading = 0;
  double lastBatteryAt = -1, currentAverage = 0;
  bool firstBattery = true;
  // Each pass writes the message of the source that is due next, so data timestamps never go
  // backwards. On a tie the lower Source wins, and a period of 0 leaves a source out.
  while (true) {
    int source = -1;
    for (int s = 0; s < kSources; ++s) {
      if (period[s] != 0 && (source < 0 || next[s] < next[source])) source = s;
    }
    if (source < 0 || next[source] > endUs) break;
    const std::uint64_t nowUs = next[source];
    next[source] += period[source];
    const double t = static_cast<double>(nowUs) * 1e-6;
    const std::uint64_t stamp = o.bootToLogUs + nowUs;
    // Events go out just before the first periodic message at or after their time, but text lines
    // carry their own time, not that message's.
    while (nextEvent < events.size() && events[nextEvent].at <= t) {
      const Event& e = events[nextEvent++];
      if (e.text.empty()) {
        w.Dropout(30);
      } else {
        w.Logging(bootUs(e.at), e.text);
      }
    }
    const bool armed = t >= o.armAt && t < disarmAt;
    const bool flying = t >= o.takeoffAt && t < landAt;
    switch (source) {
      case kBattery: {
        const double current = currentAt(t);
        // Charge since the previous message at the present current: 20 A over 0.1 s is 2 ampere
        // seconds, or 2 / 3.6 = 0.56 mAh. The first message has no predecessor and adds nothing.
        if (lastBatteryAt >= 0) values.discharged += current * (t - lastBatteryAt) / 3.6;
        lastBatteryAt = t;
        // Exponential smoothing that starts at the first sample instead of at 0; later a jump from
        // 10 A to 30 A moves it to 11 A.
        currentAverage =
            firstBattery ? current : currentAverage + 0.05 * (current - currentAverage);
        const double soc = std::max(0.0, 1 - values.discharged / o.capacityMah);
        const double cell = UlogFlightCellVoltage(soc, current);
        double pack = 0;
        // Each cell sits 3 mV below the one before, so four cells show a spread of 9 mV.
        for (int i = 0; i < cells; ++i) {
          values.cells[i] = cell - 0.003 * i;
          pack += values.cells[i];
        }
        values.timestampUs = stamp;
        values.voltage = pack;
        values.voltageFiltered =
            firstBattery ? pack : values.voltageFiltered + 0.2 * (pack - values.voltageFiltered);
        values.current = current;
        values.currentAverage = currentAverage;
        values.remaining = soc;
        values.timeRemaining = current > 0 ? soc * o.capacityMah * 3.6 / current : 0;
        values.id = 1;
        // Simulated readings replace the modelled values, one per message, and the last is
        // repeated if messages outnumber them. Overwriting `discharged` also restarts the integral
        // above from the pack's counter, so no drift builds up.
        if (packFlight && !packFlight->readings.empty()) {
          const PackReading& r =
              packFlight->readings[std::min(reading++, packFlight->readings.size() - 1)];
          values.voltage = values.voltageFiltered = r.voltage;
          values.current = r.current;
          values.currentAverage = currentAverage =
              firstBattery ? r.current : currentAverage + 0.05 * (r.current - currentAverage);
          values.discharged = r.usedMah;
          values.remaining = std::max(0.0, 1 - r.usedMah / o.capacityMah);
          for (int i = 0; i < cells; ++i)
            values.cells[i] = r.cellVoltages[static_cast<std::size_t>(i)];
        }
        firstBattery = false;
        BatteryPayload(battery, values, o, payload);
        w.Data(batteryId, payload.bytes);
        // Further instances: a small backup pack that is barely used.
        for (int i = 0; i < extra; ++i) {
          // A copy, so the main pack's running values stay untouched; what isn't set here, such as
          // the timestamp, is shared with it.
          BatteryValues backup = values;
          backup.cellCount = 2;
          backup.cells[0] = backup.cells[1] = 3.95;
          backup.voltage = backup.voltageFiltered = 7.9;
          backup.current = backup.currentAverage = 0.1;
          backup.discharged = 0.1 * t / 3.6;
          backup.remaining = 0.9;
          backup.serial = static_cast<std::uint16_t>(o.serialNumber + i + 1);
          backup.id = static_cast<std::uint8_t>(i + 2);
          BatteryPayload(battery, backup, o, payload);
          w.Data(static_cast<std::uint16_t>(firstExtraId + i), payload.bytes);
        }
        break;
      }
      case kStatus:
        payload.bytes.clear();
        // armed_time is 0 unless armed and takeoff_time is 0 unless flying, so both return to 0
        // after the flight.
        payload.U64(stamp)
            .U64(armed ? bootUs(o.armAt) : 0)
            .U64(flying ? bootUs(o.takeoffAt) : 0)
            .U64(bootUs(0))
            .U8(flying ? 3 : 4)  // position or hold
            .U8(armed ? 2 : 1)
            .U8(0)
            .Bool(false)
            .U8(2)
            .U8(1)
            .U8(1)
            .U8(o.vehicleType)
            .Bool(false)
            .Bool(false);
        w.Data(statusId, payload.bytes);
        break;
      case kLand:
        payload.bytes.clear();
        payload.U64(stamp).F32(120.0f).Bool(false).Bool(!flying).Bool(!flying).Bool(!flying).Bool(
            false);
        w.Data(landId, payload.bytes);
        break;
      case kGps: {
        const bool fix = t >= o.gpsFixAt;
        payload.bytes.clear();
        // `stamp` counts from boot, so adding the UTC time at boot gives the current UTC.
        payload.U64(stamp).U64(fix ? o.utcAtBootUs + stamp : 0);
        if (o.sensorGps) payload.U32(0x00AD0001);
        // Held at 0 on the ground, which keeps the position still until takeoff.
        const double s = flying ? t - o.takeoffAt : 0;
        payload.I32(static_cast<std::int32_t>(473977420 + 300 * std::sin(s / 60)))
            .I32(static_cast<std::int32_t>(85455940 + 300 * std::cos(s / 60)))
            .I32(488000 + (flying ? 20000 : 0))
            .F32(fix ? 0.8f : 99.0f)
            .F32(fix ? 1.2f : 99.0f)
            .F32(flying ? 5.0f : 0.0f)
            .F32(0.0f)
            .U8(fix ? 3 : 0)
            .U8(fix ? 14 : 0)
            .Bool(fix);
        w.Data(gpsId, payload.bytes);
        break;
      }
      case kFiller: {
        payload.bytes.clear();
        const double phase = t * 7.3;
        payload.U64(stamp)
            .F32(static_cast<float>(0.01 * std::sin(phase)))
            .F32(static_cast<float>(0.01 * std::cos(phase)))
            .F32(0.0f)
            .U32(4000)
            .I32(0)
            .F32(static_cast<float>(0.1 * std::sin(phase * 0.5)))
            .F32(0.0f)
            .F32(-9.81f)
            .U32(4000)
            .U8(0)
            .U8(0)
            .U8(1)
            .U8(1);
        w.Data(fillerId, payload.bytes);
        break;
      }
      case kSync:
        w.Sync();
        break;
      default:
        break;
    }
  }
  return w.Take();
}

}  // namespace

// Without a pack the options go straight to WriteFlight. With one, the pack is simulated first,
// and its cells, capacity, sample rate and phases overwrite those in a copy, so the caller's
// options stay unchanged.
std::string UlogFlight(const UlogFlightOptions& options) {
  if (!options.pack) return WriteFlight(options, nullptr);
  UlogFlightOptions o = options;
  o.pack->firstReadingSeconds = 0.001;  // the first battery message's time
  const PackFlight flight = SimulatePackFlight(*o.pack);
  const PackPhases& ph = flight.phases;
  o.cells = flight.cells;
  o.capacityMah = options.pack->capacityMah;
  o.batteryHz = options.pack->sampleHz;
  o.armAt = ph.armAt;
  o.takeoffAt = ph.takeoffAt;
  // WriteFlight adds these durations up again, which reproduces the pack's landing, disarming and
  // end times.
  o.flightSeconds = ph.landAt - ph.takeoffAt;
  o.landToDisarm = ph.disarmAt - ph.landAt;
  o.disarmToEnd = ph.endAt - ph.disarmAt;
  return WriteFlight(o, &flight);
}

// Measures a 60 s and a 120 s log to get the bytes per second, then extrapolates; the fixed part
// cancels out in the difference. Logs of 1.0 MB and 1.9 MB would mean 15 kB/s, so 10 MB would need
// 60 + 9000 / 15 = 660 s. Requests below the size of the 60 s log get that log.
std::string UlogLargeFlight(std::size_t bytes) {
  UlogFlightOptions o;
  o.fillerHz = 250;
  o.flightSeconds = 60;
  const double small = static_cast<double>(UlogFlight(o).size());
  o.flightSeconds = 120;
  const double perSecond = (static_cast<double>(UlogFlight(o).size()) - small) / 60;
  o.flightSeconds = std::max(60.0, 60 + (static_cast<double>(bytes) - small) / perSecond);
  return UlogFlight(o);
}

}  // namespace zelvana::loggen

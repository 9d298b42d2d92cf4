// PX4 flight logs (ULog): which topics and fields PX4 logs the battery_status samples, the arming
// and landing state and GPS time in, what their values mean, and the reader that gathers them
// with the generic ULog decoder and writes them as an autopilot flight.
#include "formats/ulog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/autopilot_flight.h"
#include "formats/log_reader.h"

namespace zelvana {
namespace {

// ---- The topics and fields read ----

// Topics, in the order of kTopics.
enum Topic : std::size_t { kBatteryTopic, kLandTopic, kStatusTopic, kGpsTopic, kSensorGpsTopic };
// Fields of each topic, in the order of its request.
enum BatteryField : std::size_t {
  kVoltage,
  kCurrent,
  kDischarged,
  kRemaining,
  kCellCount,
  kCellVoltages,
  kResistance,
  kSerial,
  kCapacity,
};
enum LandField : std::size_t { kLanded };
enum StatusField : std::size_t { kArmingState, kVehicleType };
enum GpsField : std::size_t { kUtc };

const std::vector<UlogTopicRequest>& Px4Topics() {
  static const std::vector<UlogTopicRequest> kTopics = {
      {"battery_status",
       {{"voltage_v", "voltage_filtered_v"},  // the filtered voltage in older logs only
        {"current_a"},
        {"discharged_mah"},
        {"remaining"},
        {"cell_count"},
        {"voltage_cell_v"},
        {"internal_resistance_estimate"},
        {"serial_number"},
        {"capacity"}}},
      {"vehicle_land_detected", {{"landed"}}},
      {"vehicle_status", {{"arming_state"}, {"vehicle_type"}}},
      {"vehicle_gps_position", {{"time_utc_usec"}}},
      {"sensor_gps", {{"time_utc_usec"}}},  // the GPS topic of newer PX4 versions
  };
  return kTopics;
}

constexpr double kArmed = 2;  // vehicle_status.arming_state: ARMING_STATE_ARMED

// Turns the records of PX4's topics into the events of a Px4UlogVisitor.
class Px4Events : public UlogVisitor {
 public:
  explicit Px4Events(Px4UlogVisitor& visitor) : visitor_(visitor) {}

  void OnData(const UlogRecord& record) override {
    switch (record.Topic()) {
      case kBatteryTopic:
        Battery(record);
        break;
      case kLandTopic:
        Land(record);
        break;
      case kStatusTopic:
        Status(record);
        break;
      case kGpsTopic:
      case kSensorGpsTopic:
        Gps(record);
        break;
      default:
        break;
    }
  }
  void OnParameter(std::string_view name, double value) override {
    visitor_.OnParameter(name, value);
  }

 private:
  void Battery(const UlogRecord& r) {
    UlogBatterySample s;
    s.timestampUs = r.Timestamp();
    s.voltage = r.Number(kVoltage);
    s.current = r.Number(kCurrent);
    s.dischargedMah = r.Number(kDischarged);
    s.remaining = r.Number(kRemaining);
    const double cells = r.Number(kCellCount);
    s.cellCount = cells >= 0 && cells <= 255 ? static_cast<int>(cells) : 0;
    const std::uint32_t count = std::min<std::uint32_t>(r.Count(kCellVoltages), kUlogMaxCells);
    for (std::uint32_t i = 0; i < count && r.HasElement(kCellVoltages, i); ++i) {
      s.cellVoltages[i] = r.Element(kCellVoltages, i);
      s.cellVoltageCount = static_cast<int>(i) + 1;
    }
    s.internalResistance = r.Number(kResistance);
    const double serial = r.Number(kSerial);
    s.serialNumber = serial >= 0 && serial <= 4294967295.0 ? static_cast<std::uint32_t>(serial) : 0;
    visitor_.OnBattery(s);
    // The capacity does not change: it is looked at only until the first one is found.
    if (!capacityFound_) {
      const double capacity = r.Number(kCapacity);
      if (capacity > 0) {
        capacityFound_ = true;
        visitor_.OnBatteryCapacity(capacity);
      }
    }
  }

  void Land(const UlogRecord& r) {
    if (!r.Has(kLanded)) return;
    const int landed = r.Number(kLanded) != 0 ? 1 : 0;
    if (landed == lastLanded_) return;
    lastLanded_ = landed;
    visitor_.OnLanded(r.Timestamp(), landed);
  }

  void Status(const UlogRecord& r) {
    const std::uint64_t time = r.Timestamp();
    if (r.Has(kArmingState)) {
      const int armed = r.Number(kArmingState) == kArmed ? 1 : 0;
      if (armed != lastArmed_) {
        lastArmed_ = armed;
        visitor_.OnArming(time, armed);
      }
    }
    if (r.Has(kVehicleType)) {
      const double type = r.Number(kVehicleType);
      const int value = type >= 0 && type <= 255 ? static_cast<int>(type) : 0;
      if (value != lastVehicleType_) {
        lastVehicleType_ = value;
        visitor_.OnVehicleType(static_cast<std::uint8_t>(value));
      }
    }
  }

  void Gps(const UlogRecord& r) {
    if (!r.Has(kUtc)) return;
    const std::uint64_t utc = r.Unsigned(kUtc);
    if (utc == 0) return;
    visitor_.OnGpsUtc(r.Timestamp(), utc);
  }

  Px4UlogVisitor& visitor_;
  int lastLanded_ = -1, lastArmed_ = -1, lastVehicleType_ = -1;
  bool capacityFound_ = false;
};

// ---- The reader ----

// vehicle_status.vehicle_type of PX4.
std::string PxVehicleTypeName(int type) {
  switch (type) {
    case 1:
      return "Rotary wing";
    case 2:
      return "Fixed wing";
    case 3:
      return "Rover";
    case 4:
      return "Airship";
    default:
      return "Vehicle";
  }
}

class UlogGatherer : public Px4UlogVisitor {
 public:
  explicit UlogGatherer(AutopilotFlight& flight) : flight_(flight) {}

  void OnBattery(const UlogBatterySample& s) override {
    AutopilotSample sample;
    sample.timeUs = s.timestampUs;
    sample.voltage = s.voltage;
    // PX4 writes -1 for what it does not know.
    if (s.current >= 0.0) sample.current = s.current;
    if (s.remaining >= 0.0) sample.remainingPercent = s.remaining * 100.0;
    if (s.dischargedMah >= 0.0) sample.usedMah = s.dischargedMah;
    if (s.internalResistance > 0.0) sample.resistanceOhm = s.internalResistance;
    sample.cells = static_cast<std::uint8_t>(s.cellCount > 0 ? s.cellCount : 0);
    // The array is as long as the layout gives; cell_count says how many of it are cells.
    int logged = std::min<int>(s.cellVoltageCount, static_cast<int>(AutopilotSample::kMaxCells));
    if (s.cellCount > 0) logged = std::min(logged, s.cellCount);
    std::array<float, AutopilotSample::kMaxCells> cells{};
    for (int c = 0; c < logged; ++c)
      cells[static_cast<std::size_t>(c)] =
          static_cast<float>(s.cellVoltages[static_cast<std::size_t>(c)]);
    flight_.AddSample(sample, std::span<const float>(
                                  cells.data(), static_cast<std::size_t>(std::max(logged, 0))));
    // The first serial number the pack gives (0 is none) names the pack of the log.
    if (serial_ == 0) serial_ = s.serialNumber;
  }
  void OnLanded(std::uint64_t timeUs, bool landed) override {
    flight_.landing.push_back({timeUs, landed});
  }
  void OnArming(std::uint64_t timeUs, bool armed) override {
    flight_.arming.push_back({timeUs, armed});
  }
  void OnVehicleType(std::uint8_t type) override {
    if (!vehicleType_) vehicleType_ = type;
  }
  void OnGpsUtc(std::uint64_t timeUs, std::uint64_t utcUs) override {
    flight_.TakeGpsTime(timeUs, utcUs);
  }
  // The first battery's capacity setting, mAh (-1: not set), and its name before PX4 1.11. A
  // value changed in flight is logged again: the last one counts.
  void OnParameter(std::string_view name, double value) override {
    if (name == "BAT1_CAPACITY") parameterMah_ = value;
    if (name == "BAT_CAPACITY") olderParameterMah_ = value;
  }
  void OnBatteryCapacity(double mah) override { batteryMah_ = mah; }

  // The pack's own statement in battery_status wins over the setting.
  double RatedCapacityMah() const {
    for (const double mah : {batteryMah_, parameterMah_, olderParameterMah_})
      if (mah > 0) return mah;
    return AutopilotSample::kNoValue;
  }

  std::optional<int> vehicleType_;
  std::uint32_t serial_ = 0;

 private:
  AutopilotFlight& flight_;
  double parameterMah_ = AutopilotSample::kNoValue;
  double olderParameterMah_ = AutopilotSample::kNoValue;
  double batteryMah_ = AutopilotSample::kNoValue;
};

// "Rotary wing (PX4, CUBEPILOT_CUBEORANGE)": the vehicle type, the system and its hardware.
std::string VehicleText(const std::optional<int>& type, const UlogInfo& info) {
  std::string names = info.sysName.empty() ? "PX4" : info.sysName;
  if (!info.verHw.empty()) names += ", " + info.verHw;
  return PxVehicleTypeName(type.value_or(0)) + " (" + names + ")";
}

// Gathers the flight of a whole log; returns the pack's serial number (0: none).
std::uint32_t GatherUlog(std::string_view log, AutopilotFlight& flight) {
  flight.ReserveFor(log.size());
  UlogGatherer gatherer(flight);
  const UlogInfo info = DecodePx4Ulog(log, gatherer);
  flight.vehicle = VehicleText(gatherer.vehicleType_, info);
  flight.cut = info.truncated;
  flight.resistancePerCell = true;  // internal_resistance_estimate is per cell
  flight.ratedCapacityMah = gatherer.RatedCapacityMah();
  return gatherer.serial_;
}

void ReadUlog(std::string_view log, LogFormat, const AnalysisOptions&, LogSink& sink) {
  AutopilotFlight flight;
  const std::uint32_t serial = GatherUlog(log, flight);
  HandOnAutopilotFlight(flight, sink, serial != 0 ? std::to_string(serial) : std::string());
}

bool RecognisesUlog(const LogHead& head) { return LooksLikeUlog(head.bytes); }

}  // namespace

UlogInfo DecodePx4Ulog(std::string_view bytes, Px4UlogVisitor& visitor) {
  Px4Events events(visitor);
  return DecodeUlog(bytes, Px4Topics(), events);
}

AutopilotFlight GatherUlogFlight(std::string_view log) {
  AutopilotFlight flight;
  GatherUlog(log, flight);
  return flight;
}

extern const LogReader kUlogReader{LogFormat::kUlog, RecognisesUlog, ReadUlog, nullptr,
                                   kAutopilotTraits};

}  // namespace zelvana

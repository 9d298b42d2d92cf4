// PX4 flight logs (ULog): the battery_status samples, the arming and landing state, GPS time and
// the vehicle's names, gathered by the ULog decoder and written as an autopilot flight.
#include <algorithm>
#include <cmath>
#include <string>

#include "formats/autopilot_flight.h"
#include "formats/log_reader.h"
#include "formats/ulog_decoder.h"

namespace zelvana {
namespace {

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

class UlogGatherer : public UlogVisitor {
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
    sample.cells = s.cellCount > 0 ? s.cellCount : 0;
    // The array is as long as the layout gives; cell_count says how many of it are cells.
    int logged = std::min<int>(s.cellVoltageCount, static_cast<int>(sample.cellVoltages.size()));
    if (s.cellCount > 0) logged = std::min(logged, s.cellCount);
    for (int c = 0; c < logged; ++c)
      sample.cellVoltages[static_cast<std::size_t>(c)] =
          static_cast<float>(s.cellVoltages[static_cast<std::size_t>(c)]);
    sample.cellVoltageCount = static_cast<std::uint8_t>(logged);
    flight_.samples.push_back(sample);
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

  std::optional<int> vehicleType_;
  std::uint32_t serial_ = 0;

 private:
  AutopilotFlight& flight_;
};

// "Rotary wing (PX4, CUBEPILOT_CUBEORANGE)": the vehicle type, the system and its hardware.
std::string VehicleText(const std::optional<int>& type, const UlogInfo& info) {
  std::string names = info.sysName.empty() ? "PX4" : info.sysName;
  if (!info.verHw.empty()) names += ", " + info.verHw;
  return PxVehicleTypeName(type.value_or(0)) + " (" + names + ")";
}

void ReadUlog(std::string_view log, LogFormat, const AnalysisOptions& options,
              AnalysisResult& result) {
  AutopilotFlight flight;
  UlogGatherer gatherer(flight);
  const UlogInfo info = DecodeUlog(log, gatherer);
  flight.vehicle = VehicleText(gatherer.vehicleType_, info);
  flight.cut = info.truncated;
  flight.resistancePerCell = true;  // internal_resistance_estimate is per cell
  WriteAutopilotFlight(flight, options, result);
  if (gatherer.serial_ != 0) result.packSerial = std::to_string(gatherer.serial_);
}

bool RecognisesUlog(const LogHead& head) { return LooksLikeUlog(head.bytes); }

}  // namespace

extern const LogReader kUlogReader{LogFormat::kUlog, RecognisesUlog, ReadUlog};

}  // namespace zelvana

// ArduPilot dataflash logs (.bin): the BAT (or, in old logs, CURR) samples with the cell voltages
// of BCL, arming and landing events, GPS time and the firmware's own text, gathered by the
// dataflash decoder and written as an autopilot flight.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "formats/autopilot_flight.h"
#include "formats/dataflash_decoder.h"
#include "formats/log_reader.h"

namespace zelvana {
namespace {

class DataflashGatherer : public DataflashVisitor {
 public:
  explicit DataflashGatherer(AutopilotFlight& flight) : flight_(flight) {}

  void OnBattery(const DataflashBatterySample& s) override {
    AutopilotSample sample;
    sample.timeUs = s.timeUs;
    sample.voltage = s.voltage;
    sample.current = s.current;
    sample.remainingPercent = s.remainingPercent;
    sample.usedMah = s.consumedMah;
    sample.usedWh = s.energyWh;
    sample.resistanceOhm = s.resistance;
    flight_.AddSample(sample);
    lastFromBat_ = !s.fromCurr;
  }
  // BCL follows the BAT of the same time: its cells are that sample's. A BCL without that BAT
  // before it (or a second one for it) is passed over.
  void OnCellVoltages(std::uint64_t timeUs, std::span<const double> volts) override {
    if (!lastFromBat_ || flight_.samples.empty()) return;
    const AutopilotSample& last = flight_.samples.back();
    if (last.cellVoltageCount != 0 || timeUs < last.timeUs ||
        timeUs - last.timeUs > kCellsAfterBatteryUs)
      return;
    std::array<float, kBclCells> cells{};
    for (std::size_t i = 0; i < volts.size() && i < cells.size(); ++i)
      cells[i] = static_cast<float>(volts[i]);
    flight_.AddCellsToLastSample(
        std::span<const float>(cells.data(), std::min(volts.size(), cells.size())));
  }
  void OnArming(std::uint64_t timeUs, bool armed) override {
    flight_.arming.push_back({timeUs, armed});
  }
  void OnLanded(std::uint64_t timeUs, bool landed) override {
    flight_.landing.push_back({timeUs, landed});
  }
  void OnGpsUtc(std::uint64_t timeUs, std::uint64_t unixUs) override {
    flight_.TakeGpsTime(timeUs, unixUs);
  }
  // "ArduCopter V4.1.0 (...)" names the firmware, "Frame: QUAD" the frame.
  void OnMessage(std::uint64_t, std::string_view text) override {
    if (firmware_.empty() && (text.starts_with("Ardu") || text.starts_with("APM:")))
      firmware_ = std::string(text.substr(0, text.find(" (")));
    if (frame_.empty() && text.starts_with("Frame: ")) frame_ = std::string(text.substr(7));
  }
  // The first battery's capacity setting, mAh (0: not set; BATT2_ and later are other
  // batteries). A value changed in flight is logged again: the last one counts. A value that
  // is the firmware's default (newer logs say it) was never set by the pilot: it says nothing
  // of the pack.
  void OnParameter(std::string_view name, double value, double defaultValue) override {
    if (name == "BATT_CAPACITY") capacityMah_ = value == defaultValue ? 0.0 : value;
  }
  double RatedCapacityMah() const {
    return capacityMah_ > 0 ? capacityMah_ : AutopilotSample::kNoValue;
  }

  std::string VehicleText() const {
    std::string text = firmware_.empty() ? "ArduPilot" : firmware_;
    if (!frame_.empty()) text += " (" + frame_ + ")";
    return text;
  }

 private:
  // The most a BCL may come after its BAT (ArduPilot gives both the same time).
  static constexpr std::uint64_t kCellsAfterBatteryUs = 100'000;

  AutopilotFlight& flight_;
  bool lastFromBat_ = false;
  std::string firmware_;
  std::string frame_;
  double capacityMah_ = AutopilotSample::kNoValue;
};

void ReadDataflash(std::string_view log, LogFormat, const AnalysisOptions&, LogSink& sink) {
  HandOnAutopilotFlight(GatherDataflashFlight(log), sink);
}

bool RecognisesDataflash(const LogHead& head) { return LooksLikeDataflash(head.bytes); }

}  // namespace

AutopilotFlight GatherDataflashFlight(std::string_view log) {
  AutopilotFlight flight;
  flight.ReserveFor(log.size());
  DataflashGatherer gatherer(flight);
  const DataflashInfo info = DecodeDataflash(log, gatherer);
  flight.vehicle = gatherer.VehicleText();
  flight.cut = info.truncated;
  flight.ratedCapacityMah = gatherer.RatedCapacityMah();
  return flight;
}

extern const LogReader kDataflashReader{LogFormat::kDataflash, RecognisesDataflash, ReadDataflash,
                                        nullptr, kAutopilotTraits};

}  // namespace zelvana

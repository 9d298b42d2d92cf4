// The closing lines of a segment: notes, minimum voltage, flight time and the battery verdict.
#include <cmath>
#include <cstdint>
#include <string>

#include "battery/battery.h"
#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"

namespace zelvana {

namespace {

// A discharge time is recorded once tracking wrote it: 0.0 is the start value, and a time that is
// not a finite number names no moment.
bool Recorded(DateTime time) { return time != 0.0 && std::isfinite(time); }

}  // namespace

std::int32_t DischargeSeconds(DateTime dischargeStart, DateTime thresholdTime) {
  const double seconds = std::nearbyint((thresholdTime - dischargeStart) * kSecondsPerDay);
  // 2^63 as a double; a rounded value in [-2^63, 2^63) converts to 64 bits exactly.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(seconds) || seconds >= kLimit || seconds < -kLimit) return 0;
  const auto whole = static_cast<std::int64_t>(seconds);
  // Keep the low 32 bits, read as a signed number (a damaged log with a time stamp of 0 gives
  // a span of billions of seconds, which wraps as the 32-bit field always did).
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

bool DischargeTimesRecorded(const PackState& state) {
  if (!Recorded(state.dischargeStart) || !Recorded(state.thresholdTime)) return false;
  return std::isfinite((state.thresholdTime - state.dischargeStart) * kSecondsPerDay);
}

std::string_view VerdictText(std::int32_t dischargeSeconds, const VerdictLimits& limits) {
  if (dischargeSeconds > limits.yellowLimit) return msg::kVerdictGood;
  if (dischargeSeconds > limits.redLimit) return msg::kVerdictNeedsObservation;
  if (dischargeSeconds > limits.wasteLimit) return msg::kVerdictCritical;
  return msg::kVerdictWaste;
}

void RateBattery(VerdictLamp& lamp, bool diagnosticMode, std::vector<std::string>& summary,
                 std::int32_t dischargeSeconds, const VerdictLimits& limits) {
  if (dischargeSeconds > limits.yellowLimit) {
    lamp.color = kGreen;
    summary.push_back(Concat(msg::kBatteryQualityLabel, msg::kVerdictGood));
  } else if (dischargeSeconds > limits.redLimit) {
    lamp.color = kYellow;
    summary.push_back(Concat(msg::kBatteryQualityLabel, msg::kVerdictNeedsObservation));
  } else if (dischargeSeconds > limits.wasteLimit) {
    lamp.color = kRed;
    summary.push_back(Concat(msg::kBatteryQualityLabel, msg::kVerdictCritical));
  } else {
    lamp.color = kRed;
    lamp.caption = msg::kVerdictWaste;
    summary.push_back(Concat(msg::kBatteryQualityLabel, msg::kVerdictWaste));
  }

  if (diagnosticMode) {
    summary.push_back("Entladung bis Schwellwert: " + std::to_string(dischargeSeconds) + "s");
    summary.push_back("Schwellwerte: " + std::to_string(limits.yellowLimit) + " (gelb), " +
                      std::to_string(limits.redLimit) + " (rot), " +
                      std::to_string(limits.wasteLimit) + " (Schrott)");
  }
}

void WriteSummary(AnalysisResult& result, const SummaryStyle& style,
                  std::vector<std::string>& summary, bool withSegmentHeader,
                  const PackState& state) {
  if (withSegmentHeader)
    summary.push_back(Concat(msg::kSegment, " # ") + std::to_string(state.segment));
  FlightRecord record;
  record.segment = state.segment;
  record.cells = state.cells;
  record.minimumVoltage = state.minVoltage;
  if (state.segmentStarted) {
    record.begin = state.segmentStart;
    record.end = state.time;
  }

  VerdictLimits limits = kStandardLimits;
  const std::int32_t dischargeSeconds = DischargeSeconds(state.dischargeStart, state.thresholdTime);
  if (static_cast<long double>(state.maxCellVoltage) > 4.25L) {
    limits = kHighVoltageLimits;
    summary.emplace_back(msg::kHighVoltageLipoNote);
  }

  summary.push_back(Concat(msg::kMinimumVoltageLabel,
                           FormatOneDecimal(state.minVoltage, style.decimalSeparator)) +
                    "V");

  const ChartModel& chart = result.chart;
  if (chart.IsMarkerActive(chart.voltageWarning2Line))
    summary.emplace_back(msg::kVoltageWarning2Note);
  else if (chart.IsMarkerActive(chart.voltageWarning1Line))
    summary.emplace_back(msg::kVoltageWarning1Note);

  if (static_cast<long double>(state.minVoltage) < VoltageDropThreshold(state.cells))
    summary.emplace_back(msg::kVoltageDropNote);

  if (state.flightDetected) {
    // The flight time runs from the recorded start of the discharge; without one there is no
    // time to show.
    const bool discharging = state.batteryState == BatteryState::kUnderLoad ||
                             state.batteryState == BatteryState::kThresholdReached;
    if (discharging && Recorded(state.dischargeStart)) {
      summary.push_back(
          Concat(msg::kFlightTimeLabel, FormatMinSec(state.time - state.dischargeStart)) + "min");
      record.flightSeconds = (state.time - state.dischargeStart) * kSecondsPerDay;
    }
    const std::string notPossible = Concat(msg::kOneBlank, msg::kAnalysisNotPossible);
    switch (state.batteryState) {
      case BatteryState::kNotCharged:
        summary.push_back(Concat(msg::kBatteryQualityLabel, msg::kNotChargedEnough));
        record.verdict = msg::kNotChargedEnough;
        break;
      case BatteryState::kCharged:
        summary.push_back(Concat(msg::kNoDischargeStart, notPossible));
        record.verdict = msg::kNoDischargeStart;
        break;
      case BatteryState::kUnderLoad:
        summary.push_back(Concat(msg::kInsufficientData, notPossible));
        record.verdict = msg::kInsufficientData;
        break;
      case BatteryState::kThresholdReached:
        // The pack fell from charged straight to the threshold (or a time was never
        // recorded): there is no span under load to grade, so no verdict and no lamp.
        if (DischargeTimesRecorded(state)) {
          RateBattery(result.verdictLamp, style.diagnosticMode, summary, dischargeSeconds, limits);
          record.dischargeSeconds = dischargeSeconds;
          record.verdict = VerdictText(dischargeSeconds, limits);
        } else {
          summary.push_back(Concat(msg::kNoDischargeStart, notPossible));
          record.verdict = msg::kNoDischargeStart;
        }
        break;
    }
  } else {
    summary.emplace_back(msg::kNoFlight);
    record.verdict = msg::kNoFlight;
  }
  result.flights.push_back(std::move(record));

  summary.emplace_back();
}

}  // namespace zelvana

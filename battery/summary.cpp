// The figures and the verdict of a segment, from the pack's state at its end.
#include <cmath>
#include <cstdint>

#include "battery/pack_tracker.h"
#include "common/datetime.h"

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
  // Keep the low 32 bits, read as a signed number: the seconds are a 32-bit field, and a damaged
  // log with a time stamp of 0 gives a span of billions of seconds, which wraps.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

bool DischargeTimesRecorded(const PackState& state) {
  if (!Recorded(state.dischargeStart) || !Recorded(state.thresholdTime)) return false;
  return std::isfinite((state.thresholdTime - state.dischargeStart) * kSecondsPerDay);
}

Verdict Grade(std::int32_t dischargeSeconds, const VerdictLimits& limits) {
  if (dischargeSeconds > limits.yellowLimit) return Verdict::kGood;
  if (dischargeSeconds > limits.redLimit) return Verdict::kNeedsObservation;
  if (dischargeSeconds > limits.wasteLimit) return Verdict::kCritical;
  return Verdict::kWaste;
}

FlightSummary SummariseSegment(const PackState& state, VoltageWarning warning) {
  FlightSummary s;
  s.segment = state.segment;
  s.cells = state.cells;
  s.minimumVoltage = state.minVoltage;
  if (state.segmentStarted) {
    s.begin = state.segmentStart;
    s.end = state.time;
  }
  if (static_cast<long double>(state.maxCellVoltage) > 4.25L) {
    s.highVoltagePack = true;
    s.limits = kHighVoltageLimits;
  }
  s.warning = warning;
  s.voltageDrop = static_cast<long double>(state.minVoltage) < VoltageDropThreshold(state.cells);
  s.flightDetected = state.flightDetected;
  s.finalState = state.batteryState;
  s.dischargeStart = state.dischargeStart;
  s.lastTime = state.time;
  if (!state.flightDetected) {
    s.verdict.reason = NoVerdictReason::kNoFlight;
    return s;
  }
  // The flight time runs from the recorded start of the discharge; without one there is no
  // time to show.
  const bool discharging = state.batteryState == BatteryState::kUnderLoad ||
                           state.batteryState == BatteryState::kThresholdReached;
  if (discharging && Recorded(state.dischargeStart))
    s.flightTime = state.time - state.dischargeStart;
  switch (state.batteryState) {
    case BatteryState::kNotCharged:
      s.verdict.reason = NoVerdictReason::kNotChargedEnough;
      break;
    case BatteryState::kCharged:
      s.verdict.reason = NoVerdictReason::kNoDischargeStart;
      break;
    case BatteryState::kUnderLoad:
      s.verdict.reason = NoVerdictReason::kInsufficientData;
      break;
    case BatteryState::kThresholdReached:
      // The pack fell from charged straight to the threshold (or a time was never recorded):
      // there is no span under load to grade, so no verdict.
      if (DischargeTimesRecorded(state)) {
        const std::int32_t seconds = DischargeSeconds(state.dischargeStart, state.thresholdTime);
        s.dischargeSeconds = seconds;
        s.verdict.verdict = Grade(seconds, s.limits);
      } else {
        s.verdict.reason = NoVerdictReason::kNoDischargeStart;
      }
      break;
  }
  return s;
}

}  // namespace zelvana

#include "formats/autopilot_flight.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/huge_pages.h"
#include "common/messages.h"

namespace zelvana {
namespace {

constexpr double kMicrosPerDay = 86'400'000'000.0;
constexpr DateTime kUnixEpoch = 25569.0;  // 1970-01-01 as a date-time

bool Usable(const AutopilotSample& sample) {
  return sample.voltage > 0.0 && std::isfinite(sample.voltage);
}

// Follows one state through the samples: the last change at or before a time. The changes are
// read where they are when the log gave them in time order (the usual case), else from a copy
// sorted by time.
class StateAt {
 public:
  explicit StateAt(const std::vector<FlightStateChange>& changes) : changes_(changes) {
    const auto earlier = [](const auto& a, const auto& b) { return a.timeUs < b.timeUs; };
    if (!std::is_sorted(changes.begin(), changes.end(), earlier)) {
      sorted_ = changes;
      std::stable_sort(sorted_.begin(), sorted_.end(), earlier);
      changes_ = sorted_;
    }
  }
  // The state at `timeUs`; `before` before the first change. Times are asked in rising order.
  bool At(std::uint64_t timeUs, bool before) {
    while (next_ < changes_.size() && changes_[next_].timeUs <= timeUs) {
      state_ = changes_[next_].on;
      known_ = true;
      ++next_;
    }
    return known_ ? state_ : before;
  }

 private:
  std::span<const FlightStateChange> changes_;
  std::vector<FlightStateChange> sorted_;
  std::size_t next_ = 0;
  bool known_ = false;  // a change came at or before the last time asked
  bool state_ = false;
};

}  // namespace

void AutopilotFlight::TakeGpsTime(std::uint64_t bootUs, std::uint64_t utcUs) {
  constexpr std::uint64_t kYear2100Us = 4'102'444'800'000'000;
  if (utcOffsetUs || utcUs >= kYear2100Us || bootUs >= kYear2100Us) return;
  utcOffsetUs = static_cast<std::int64_t>(utcUs) - static_cast<std::int64_t>(bootUs);
}

void AutopilotFlight::ReserveFor(std::size_t logBytes) {
  samples.reserve(logBytes / kLogBytesPerSampleGuess);
  AdviseHugePages(samples);
}

void HandOnAutopilotFlight(const AutopilotFlight& flight, LogSink& sink, std::string packSerial) {
  const auto toDateTime = [&flight](std::uint64_t bootUs) -> DateTime {
    if (!flight.utcOffsetUs) return static_cast<double>(bootUs) / kMicrosPerDay;
    const double utcUs = static_cast<double>(bootUs) + static_cast<double>(*flight.utcOffsetUs);
    return kUnixEpoch + utcUs / kMicrosPerDay;
  };

  GatheredLog log;
  log.vehicle = flight.vehicle;
  log.timeKind = flight.utcOffsetUs ? TimeKind::kCalendar : TimeKind::kSinceBoot;
  log.timeText = flight.utcOffsetUs ? TimeText::kDateAndTime : TimeText::kTimeOnly;
  log.cut = flight.cut;
  log.ratedCapacityMah = flight.ratedCapacityMah;
  log.resistancePerCell = flight.resistancePerCell;
  log.packSerial = std::move(packSerial);
  // The capacity comes from the log where it gives one; otherwise from the chosen rule.
  log.capacityFromLog =
      std::any_of(flight.samples.begin(), flight.samples.end(),
                  [](const AutopilotSample& s) { return Usable(s) && s.remainingPercent >= 0.0; });

  // The whole log is one segment; its cell count is that of its first sample that gives one.
  GatheredSegment& segment = log.segments.emplace_back();
  for (const AutopilotSample& s : flight.samples)
    if (Usable(s) && s.cells > 0) {
      segment.cellsFromLog = s.cells;
      break;
    }
  segment.samples.reserve(flight.samples.size());
  log.cellVoltages.reserve(flight.cellVoltages.size());
  StateAt armed(flight.arming);
  StateAt landed(flight.landing);
  bool any = false;
  const float* nextCells = flight.cellVoltages.data();
  const float* const cellsEnd = nextCells + flight.cellVoltages.size();
  for (const AutopilotSample& s : flight.samples) {
    GatheredSample& sample = segment.samples.emplace_back();
    sample.seconds = static_cast<double>(s.timeUs) * 1e-6;
    sample.voltage = s.voltage;
    sample.current = s.current;
    sample.usedMah = s.usedMah;
    sample.usedWh = s.usedWh;
    sample.loggedResistanceOhm = s.resistanceOhm;
    const std::size_t count =
        std::min<std::size_t>({s.cellVoltageCount, AutopilotSample::kMaxCells,
                               static_cast<std::size_t>(cellsEnd - nextCells)});
    log.cellVoltages.insert(log.cellVoltages.end(), nextCells, nextCells + count);
    sample.cellVoltageCount = static_cast<std::uint8_t>(count);
    nextCells += count;
    if (!Usable(s)) {
      sample.use = SampleUse::kHealthOnly;
      continue;
    }
    any = true;
    sample.time = toDateTime(s.timeUs);
    if (log.capacityFromLog && s.remainingPercent >= 0.0)
      sample.remainingPercent = s.remainingPercent;
    sample.flying = armed.At(s.timeUs, false) || !landed.At(s.timeUs, true);
  }
  if (!any) log.withoutVoltage = msg::kInsufficientData;  // no battery record with a voltage
  sink.Gathered(std::move(log));
}

}  // namespace zelvana

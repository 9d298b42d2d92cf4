// Blackbox logs of Betaflight, INAV and Cleanflight flight controllers. Each log of a file (the
// firmware starts one at every arming) is a segment with its own summary; the pack health is the
// last log's. The firmware logs `vbatLatest` and `amperageLatest` in every main frame, in units
// that depend on the firmware generation (see BlackboxUnits below and the README).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/messages.h"
#include "common/text.h"
#include "formats/blackbox_decoder.h"
#include "formats/log_reader.h"

namespace zelvana {
namespace {

// The vehicle line of a log whose header names no firmware.
constexpr std::string_view kUnnamedFirmware = "Blackbox log";
// Main frames come hundreds of times a second, the battery readings change far less often: a
// sample is kept when a reading changes, and at least this often while they hold.
constexpr double kHeldSampleSeconds = 0.5;
// A log that starts before the last one ended comes from a new power-up: its clock goes on from
// the last log's end after this pause.
constexpr double kPauseAfterRestartSeconds = 1.0;
// A main frame more than this past the last one needs the next frame within the second to be
// believed.
constexpr double kLeapSeconds = 5.0;
constexpr double kLeapFollowSeconds = 1.0;
// The lowest cell detection voltage of the firmware's cell count.
constexpr double kCellDetectVolts = 4.3;
// Betaflight (from version 3) logs its mode switches as `flightModeFlags`, in the slow frames
// and the flight-mode events, and bit 0 is the arm switch. Cleanflight and INAV log the flight
// modes themselves there, where bit 0 is the angle mode: their logs say nothing of arming but
// the disarm event, and they log while armed.
constexpr std::uint32_t kArmSwitchFlag = 1;
constexpr int kFirstBetaflightWithArmSwitch = 3;

// How a firmware generation logs the pack: the README's table of units says the same.
struct BlackboxUnits {
  enum class Voltage : std::int8_t { kAdc, kTenthVolts, kHundredthVolts };
  enum class Current : std::int8_t { kAdc, kHundredthAmps };
  Voltage voltage = Voltage::kAdc;
  Current current = Current::kAdc;
  double vbatScale = 110;                          // ADC voltage readings: the divider's scale
  double currentOffsetMv = 0, currentScale = 400;  // ADC current readings: mV offset, mV per 10 A

  double Volts(std::int64_t reading) const {
    switch (voltage) {
      case Voltage::kTenthVolts:
        return static_cast<double>(reading) / 10.0;
      case Voltage::kHundredthVolts:
        return static_cast<double>(reading) / 100.0;
      case Voltage::kAdc:
        break;
    }
    // 12-bit ADC on a 3.3 V reference behind a divider of vbatscale / 10.
    return static_cast<double>(reading) * 3.3 * vbatScale / 10.0 / 4095.0;
  }
  double Amps(std::int64_t reading) const {
    if (current == Current::kHundredthAmps) return static_cast<double>(reading) / 100.0;
    if (!(currentScale != 0)) return std::numeric_limits<double>::quiet_NaN();
    const double millivolts = static_cast<double>(reading) * 3300.0 / 4095.0;
    return (millivolts - currentOffsetMv) * 1000.0 / currentScale / 100.0;
  }
};

// The major version of a firmware revision such as "Betaflight 4.2.9 (b2f5b1d5f) STM32F405";
// -1 when `revision` does not start with `name`.
int MajorVersion(std::string_view revision, std::string_view name) {
  if (!revision.starts_with(name)) return -1;
  revision.remove_prefix(name.size());
  while (!revision.empty() && revision.front() == ' ') revision.remove_prefix(1);
  int major = 0;
  bool any = false;
  while (!revision.empty() && revision.front() >= '0' && revision.front() <= '9' && major < 1000) {
    major = major * 10 + (revision.front() - '0');
    revision.remove_prefix(1);
    any = true;
  }
  return any ? major : -1;
}

bool IsInav(const BlackboxHeader& header) {
  return header.Value("Firmware type") == "INAV" ||
         header.Value("Firmware revision").starts_with("INAV");
}

BlackboxUnits UnitsOf(const BlackboxHeader& header) {
  BlackboxUnits units;
  const std::string_view revision = header.Value("Firmware revision");
  const int betaflight = MajorVersion(revision, "Betaflight");
  if (IsInav(header) || betaflight >= 4) {
    units.voltage = BlackboxUnits::Voltage::kHundredthVolts;
    units.current = BlackboxUnits::Current::kHundredthAmps;
    return units;
  }
  if (betaflight >= 0) units.voltage = BlackboxUnits::Voltage::kTenthVolts;
  // Betaflight 3 names its current sensor "currentSensor" where it logs hundredths of an ampere,
  // "currentMeter" (offset, scale) where it logs the ADC reading, as Cleanflight does.
  if (!header.Value("currentSensor").empty() && header.Value("currentMeter").empty())
    units.current = BlackboxUnits::Current::kHundredthAmps;
  const auto scale = BlackboxNumbers(header.Value("vbatscale"));
  if (!scale.empty() && scale.front() > 0) units.vbatScale = static_cast<double>(scale.front());
  const auto meter = BlackboxNumbers(header.Value("currentMeter"));
  if (meter.size() >= 2) {
    units.currentOffsetMv = static_cast<double>(meter[0]);
    units.currentScale = static_cast<double>(meter[1]);
  }
  return units;
}

// The firmware's own cell count: the reading at power-up (vbatref) over the cell detection
// voltage, plus one; 0 where the header gives no such rule or the reading is no pack. The header
// gives the highest cell voltage (vbatcellvoltage's last value, tenths or hundredths of a volt);
// where that is the full-charge voltage of the fuel gauge (INAV logs 4.2 V) rather than the
// detection voltage, a full pack would count one cell too many, so the detection voltage is at
// least Betaflight's 4.3 V.
std::int32_t HeaderCells(const BlackboxHeader& header, const BlackboxUnits& units) {
  if (header.Value("vbatref").empty()) return 0;
  const auto cellVolts = BlackboxNumbers(header.Value("vbatcellvoltage"));
  if (cellVolts.size() < 3 || cellVolts[2] <= 0) return 0;
  const double maxCell = static_cast<double>(cellVolts[2]) / (cellVolts[2] > 100 ? 100.0 : 10.0);
  const double volts = units.Volts(header.vbatRef);
  if (!(maxCell >= 3.5 && maxCell <= 4.6) || !(volts >= 2.5)) return 0;
  const auto cells = static_cast<std::int32_t>(volts / std::max(maxCell, kCellDetectVolts)) + 1;
  return cells <= 16 ? cells : 0;
}

// "2026-05-02T10:15:00.000+00:00" as UTC; nothing for a clock that was never set (year 0).
std::optional<DateTime> LogStartTime(std::string_view text) {
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || *year < 2000) return std::nullopt;
  const auto date = EncodeDate(*year, *month, *day);
  const auto time = EncodeTime(*hour, *minute, *second, number(20, 3).value_or(0));
  if (!date || !time) return std::nullopt;
  DateTime utc = ComposeDateTime(*date, *time);
  // The zone offset after the seconds' fraction: "+hh:mm" or "-hh:mm".
  const std::size_t sign = text.find_first_of("+-", 19);
  if (sign != std::string_view::npos) {
    const auto zoneHours = number(sign + 1, 2), zoneMinutes = number(sign + 4, 2);
    if (zoneHours && zoneMinutes) {
      const double offset = (*zoneHours * 60.0 + *zoneMinutes) / (24.0 * 60.0);
      utc += text[sign] == '+' ? -offset : offset;
    }
  }
  return utc;
}

struct BlackboxSample {
  double seconds;  // since power-up, going on across the logs of the file
  double voltage;
  double current;  // NaN: not measured
  bool armed;
};

// One log of the file, as far as the pack goes.
struct BlackboxSegment {
  std::vector<BlackboxSample> samples;
  std::int32_t headerCells = 0;
  std::optional<DateTime> start;  // the clock time of the log's first main frame
  double startSeconds = 0;        // and its time since power-up
  bool hasCurrent = false;
  // The current sensor's highest reading and how many frames held it.
  CurrentPeak currentPeak;

  // The clock time of a sample.
  DateTime CalendarTime(double seconds) const {
    return start.value_or(0.0) + (seconds - startSeconds) / kSecondsPerDay;
  }
};

// Gathers the samples of every log of a file.
class SampleGatherer final : public BlackboxVisitor {
 public:
  std::vector<BlackboxSegment> segments;
  std::string firmware;  // the first log's firmware revision (or type) and craft
  bool anyBatteryField = false;

  void OnLogStart(std::size_t, std::size_t) override {
    segments.emplace_back();
    voltageField_ = currentField_ = armedField_ = timeField_ = -1;
    armed_ = true;  // the firmware logs while armed unless it says otherwise
    logStartTime_.reset();
    kept_ = false;
    lastTimeUs_ = 0;
    wrapUs_ = 0;
    firstInLog_ = true;
    leap_.reset();
    resumed_ = false;
    currentFrames_ = framesAtHighest_ = 0;
    highestReading_ = std::numeric_limits<std::int64_t>::min();
  }

  void OnHeaderEnd(const BlackboxHeader& header) override {
    BlackboxSegment& segment = segments.back();
    units_ = UnitsOf(header);
    voltageField_ = header.main.Find("vbatLatest");
    currentField_ = header.main.Find("amperageLatest");
    timeField_ = header.timeField;
    const bool armSwitchLogged = MajorVersion(header.Value("Firmware revision"), "Betaflight") >=
                                 kFirstBetaflightWithArmSwitch;
    armedField_ = armSwitchLogged ? header.slow.Find("flightModeFlags") : -1;
    armSwitchInEvents_ = armSwitchLogged;
    anyBatteryField = anyBatteryField || voltageField_ >= 0;
    segment.headerCells = HeaderCells(header, units_);
    logStartTime_ = LogStartTime(header.Value("Log start datetime"));
    if (firmware.empty()) {
      std::string_view revision = header.Value("Firmware revision");
      if (revision.empty()) revision = header.Value("Firmware type");
      firmware = std::string(revision.empty() ? kUnnamedFirmware : revision);
      const std::string_view craft = header.Value("Craft name");
      if (!craft.empty()) firmware += Concat(", ", craft);
    }
  }

  // Main frames are read for the voltage, the current and the time alone.
  void SelectMainFields(const BlackboxHeader&, BlackboxFieldSet& wanted) override {
    wanted.reset();
    for (const int field : {voltageField_, currentField_, timeField_})
      if (field >= 0) wanted.set(static_cast<std::size_t>(field));
  }

  void OnMainFrame(const BlackboxFrame& frame) override {
    if (voltageField_ < 0 || timeField_ < 0) return;
    const auto field = [&](int index) { return frame.Value(static_cast<std::size_t>(index)); };
    // The firmware's clock is 32 bits of microseconds: it wraps after 71 minutes.
    const auto timeUs = static_cast<std::uint32_t>(field(timeField_));
    const bool wraps = !firstInLog_ && timeUs < lastTimeUs_ && lastTimeUs_ - timeUs > (1u << 31);
    double seconds =
        static_cast<double>(wrapUs_ + (wraps ? std::uint64_t{1} << 32 : 0) + timeUs) * 1e-6;
    const bool firstOfLog = firstInLog_;
    if (firstInLog_) {
      firstInLog_ = false;
      // A new power-up: the clock goes on after the last log's end.
      clockShift_ = seconds + clockShift_ < lastEnd_
                        ? lastEnd_ + kPauseAfterRestartSeconds - seconds
                        : clockShift_;
      segments.back().start = logStartTime_;
      segments.back().startSeconds = seconds + clockShift_;
    }
    seconds += clockShift_;
    double amps = std::numeric_limits<double>::quiet_NaN();
    if (currentField_ >= 0) {
      const std::int64_t reading = field(currentField_);
      amps = units_.Amps(reading);
      CountCeiling(reading);
    }
    BlackboxSample sample{seconds, units_.Volts(field(voltageField_)), amps, armed_};
    if (seconds < lastEnd_) return;  // a clock gone back inside a log: a damaged time
    // A leap far past the last frame is believed only when the next frame follows it: a damaged
    // frame that the decoder could not tell from a good one must not end the log's time.
    if (!firstOfLog && !resumed_ && seconds - lastEnd_ > kLeapSeconds) {
      if (!leap_ || std::fabs(seconds - leap_->sample.seconds) > kLeapFollowSeconds) {
        leap_ = Leap{sample, timeUs, wraps};
        return;
      }
      Accept(leap_->sample, leap_->timeUs, leap_->wraps);
    }
    leap_.reset();
    resumed_ = false;
    Accept(sample, timeUs, wraps);
  }

  void Accept(const BlackboxSample& sample, std::uint32_t timeUs, bool wraps) {
    if (wraps) wrapUs_ += std::uint64_t{1} << 32;
    lastTimeUs_ = timeUs;
    lastEnd_ = sample.seconds;
    const bool changed = !kept_ || sample.voltage != held_.voltage ||
                         !(sample.current == held_.current ||
                           (std::isnan(sample.current) && std::isnan(held_.current))) ||
                         sample.armed != held_.armed ||
                         sample.seconds - held_.seconds >= kHeldSampleSeconds;
    if (changed) {
      Keep(sample);
      pending_ = false;
    } else {
      last_ = sample;
      pending_ = true;
    }
  }

  void OnSlowFrame(const BlackboxFrame& frame) override {
    if (armedField_ >= 0)
      armed_ = (frame.Value(static_cast<std::size_t>(armedField_)) & kArmSwitchFlag) != 0;
  }

  void OnEvent(const BlackboxEvent& event) override {
    if (event.type == static_cast<std::uint8_t>(BlackboxEventType::kLoggingResume))
      resumed_ = true;  // the time goes on after the pause
    else if (event.type == static_cast<std::uint8_t>(BlackboxEventType::kDisarm))
      armed_ = false;
    else if (event.type == static_cast<std::uint8_t>(BlackboxEventType::kFlightMode) &&
             armSwitchInEvents_)
      armed_ = (event.value1 & kArmSwitchFlag) != 0;
  }

  void OnLogEnd(const BlackboxLogInfo&) override {
    // The log's last frame closes its time span.
    if (pending_) Keep(last_);
    pending_ = false;
    // How often the current sensor read its highest value, to the last digit: one that
    // saturates does so for a good share of the frames.
    if (currentFrames_ > 0)
      segments.back().currentPeak = {units_.Amps(highestReading_), framesAtHighest_,
                                     currentFrames_};
  }

 private:
  void Keep(const BlackboxSample& sample) {
    BlackboxSegment& segment = segments.back();
    segment.samples.push_back(sample);
    segment.hasCurrent = segment.hasCurrent || !std::isnan(sample.current);
    held_ = sample;
    kept_ = true;
  }

  void CountCeiling(std::int64_t reading) {
    ++currentFrames_;
    if (reading > highestReading_) {
      highestReading_ = reading;
      framesAtHighest_ = 0;
    }
    if (reading == highestReading_) ++framesAtHighest_;
  }

  BlackboxUnits units_;
  std::size_t currentFrames_ = 0, framesAtHighest_ = 0;
  std::int64_t highestReading_ = std::numeric_limits<std::int64_t>::min();
  int voltageField_ = -1, currentField_ = -1, armedField_ = -1, timeField_ = -1;
  bool armSwitchInEvents_ = false;
  bool armed_ = true;
  std::optional<DateTime> logStartTime_;
  bool firstInLog_ = true;
  std::uint32_t lastTimeUs_ = 0;
  std::uint64_t wrapUs_ = 0;
  double clockShift_ = 0;
  double lastEnd_ = 0;
  BlackboxSample held_{}, last_{};
  struct Leap {
    BlackboxSample sample;
    std::uint32_t timeUs;
    bool wraps;
  };
  std::optional<Leap> leap_;  // a frame far past the last one, until the next one confirms it
  bool resumed_ = false;      // logging resumed after a pause: the next frame may leap
  bool kept_ = false, pending_ = false;
};

void ReadBlackbox(std::string_view log, LogFormat, const AnalysisOptions&, LogSink& sink) {
  SampleGatherer gathered;
  const BlackboxInfo decoded = DecodeBlackbox(log, gathered);
  GatheredLog recorded;
  recorded.vehicle = gathered.firmware.empty() ? std::string(kUnnamedFirmware) : gathered.firmware;
  bool anyVoltage = false, allCalendar = true;
  for (const BlackboxSegment& segment : gathered.segments) {
    if (segment.samples.empty()) continue;
    recorded.currentMeasured = recorded.currentMeasured || segment.hasCurrent;
    allCalendar = allCalendar && segment.start.has_value();
    for (const BlackboxSample& s : segment.samples)
      if (s.voltage > 0) {
        anyVoltage = true;
        break;
      }
  }
  recorded.timeKind = allCalendar ? TimeKind::kCalendar : TimeKind::kSinceBoot;
  recorded.timeText = allCalendar ? TimeText::kDateAndTime : TimeText::kTimeOnly;
  for (const BlackboxLogInfo& info : decoded.logs) {
    recorded.damagedFrames += info.damagedFrames;
    recorded.cut = recorded.cut || (info.truncated && !info.endOfLog);
  }
  if (!anyVoltage) {
    recorded.withoutVoltage =
        gathered.anyBatteryField ? msg::kInsufficientData : msg::kNoPackVoltage;
    // A header whose main frames cannot be decoded gives no sample: say why.
    for (const BlackboxLogInfo& info : decoded.logs)
      if (info.mainFramesUnusable) {
        recorded.withoutVoltage =
            Concat(msg::kInsufficientData, " The header has ", info.problem, ".");
        break;
      }
    sink.Gathered(std::move(recorded));
    return;
  }
  // Each log of the file is a segment; its samples are handed on and let go one log at a time.
  for (BlackboxSegment& segment : gathered.segments) {
    if (segment.samples.empty()) continue;
    GatheredSegment& out = recorded.segments.emplace_back();
    out.cellsFromLog = segment.headerCells;
    out.currentPeak = segment.currentPeak;
    out.samples.reserve(segment.samples.size());
    for (const BlackboxSample& s : segment.samples) {
      GatheredSample& sample = out.samples.emplace_back();
      sample.time = allCalendar ? segment.CalendarTime(s.seconds) : s.seconds / kSecondsPerDay;
      sample.seconds = s.seconds;
      sample.voltage = s.voltage;
      sample.current = s.current;
      sample.flying = s.armed;
      sample.use = s.voltage > 0 ? SampleUse::kPack : SampleUse::kHealthOnly;
    }
    std::vector<BlackboxSample>().swap(segment.samples);
  }
  sink.Gathered(std::move(recorded));
}

bool RecognisesBlackbox(const LogHead& head) { return LooksLikeBlackbox(head.bytes); }

}  // namespace

// Each log of a file is a flight of its own; the header's cell rule, else a quantile of the early
// voltages that spikes do not move, gives its cells; its current sensor may stick at a ceiling.
extern const LogReader kBlackboxReader{LogFormat::kBlackbox,
                                       RecognisesBlackbox,
                                       ReadBlackbox,
                                       nullptr,
                                       {.summaries = SegmentSummaries::kEvery,
                                        .takesUserCells = true,
                                        .cellEstimate = CellEstimate::kEarlyQuantile,
                                        .checksCurrentCeiling = true},
                                       /*readsShortLogs=*/true};

}  // namespace zelvana

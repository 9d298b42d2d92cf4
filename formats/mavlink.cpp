// The MAVLink telemetry-log reader. A log is a sequence of records, each an 8-byte time stamp
// and one MAVLink version 2 frame; the walk finds frames by their start byte, takes samples from
// the battery messages, sample times from the boot clock and the calendar time from SYSTEM_TIME.
#include "formats/mavlink.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "battery/battery.h"
#include "common/messages.h"
#include "formats/log_reader.h"
#include "formats/vehicles.h"

namespace zelvana {

std::string MavTypeName(int number) {
  switch (number) {
    case 0:
      return "Generic";
    case 1:
      return "Fixed wing";
    case 2:
      return "QuadRotor (Mantis Q/G)";
    case 3:
      return "Coaxial helicopter";
    case 4:
      return "Helicopter";
    case 7:
      return "Airship";
    case 10:
      return "Ground rover";
    case 13:
      return "HexRotor (H520, H+, H3)";
    case 14:
      return "OctoRotor";
    case 15:
      return "Tricopter";
    case 26:
      return "Gimbal";
    case 30:
      return "Camera";
    default:
      return std::string(msg::kInvalidValue);
  }
}

bool ReadMavFrame(std::string_view log, std::size_t& pos, MavFrame& frame) {
  const auto* data = reinterpret_cast<const unsigned char*>(log.data());
  const std::size_t size = log.size();
  if (pos >= size) return false;
  constexpr unsigned char kStart = 0xFD;
  // The search reads at least one byte and stops at a start byte or at the byte after which
  // the position exceeds size - 20; that byte then stands in for the start byte.
  std::size_t start = pos;
  if (data[start] != kStart) {
    const std::size_t last = size > 20 && size - 20 > start ? size - 20 : start;
    const void* hit = std::memchr(data + start, kStart, last - start + 1);
    start = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : last;
  }
  if (size - start < 2) return false;
  const std::size_t length = data[start + 1];
  // Length byte, then header rest, payload, checksum and the next record's time stamp.
  if (size - start < 20 + length) return false;
  frame.bytes = data + start;
  frame.length = length;
  pos = start + 20 + length;
  return true;
}

namespace {

// Message ids of the MAVLink common set that the reader uses.
enum : std::uint32_t {
  kHeartbeat = 0,
  kSysStatus = 1,
  kSystemTime = 2,
  kAttitude = 30,
  kLocalPositionNed = 32,
  kGlobalPositionInt = 33,
  kBatteryStatus = 147,
  kExtendedSysState = 245,
};

constexpr int kAutopilotComponent = 1;
constexpr std::int64_t kRebootFallMs = 60000;  // a larger fall of the boot clock is a restart
constexpr std::uint64_t kNoCellVoltage = 60000;
constexpr std::uint64_t kVoltageNotSent = 0xFFFF;  // SYS_STATUS voltage_battery: unknown
constexpr DateTime kUnixEpoch = 25569.0;           // 1970-01-01 as a date-time

// UTC date-time of whole seconds since 1970-01-01.
DateTime UnixSecondsToDateTime(std::uint64_t seconds) {
  return kUnixEpoch + static_cast<double>(seconds / 86400) +
         static_cast<double>(seconds % 86400) / kSecondsPerDay;
}

// The working values of one analysis and the handling of each message.
class MavlinkWalk {
 public:
  MavlinkWalk(const AnalysisOptions& options, AnalysisResult& result)
      : options_(options), result_(result) {
    ResetState(current_);
    current_.cells = 4;
    ResetState(previous_);
  }

  void Handle(const MavFrame& frame) {
    switch (frame.MessageId()) {
      case kHeartbeat:
        if (frame.ComponentId() == kAutopilotComponent) mavType_ = frame.PayloadByte(4);
        break;
      case kSysStatus: {
        const std::uint64_t millivolts = frame.PayloadUInt(14, 2);
        if (millivolts == kVoltageNotSent) break;  // no voltage, no sample
        current_.voltage = static_cast<double>(millivolts) / 1000.0;
        TakeRemaining(frame.PayloadByte(30));
        RecordSample();
        break;
      }
      case kSystemTime: {
        // 0 is what a vehicle without GPS time sends: no time at all, not 1970-01-01.
        const std::uint64_t micros = frame.PayloadUInt(0, 8);
        if (micros != 0) lastSystemTime_ = UnixSecondsToDateTime(micros / 1'000'000);
        break;
      }
      case kAttitude:
      case kLocalPositionNed:
      case kGlobalPositionInt:
        UpdateBootTime(frame);
        break;
      case kBatteryStatus: {
        std::uint64_t sum = 0;
        std::int32_t counted = 0;
        for (int i = 0; i < 10; ++i) {
          const std::uint64_t millivolts = frame.PayloadUInt(10 + 2 * i, 2);
          if (millivolts < kNoCellVoltage) {
            sum += millivolts;
            ++counted;
          }
        }
        // Without any cell voltage the message tells nothing about the pack; taking it as a
        // 0 V sample would spoil the minimum voltage and the battery state.
        if (counted == 0) break;
        current_.voltage = static_cast<double>(sum) / 1000.0;
        current_.cells = counted;
        TakeRemaining(frame.PayloadByte(35));
        RecordSample();
        break;
      }
      case kExtendedSysState:
        if (IsFlightMode(vehicle::kMavlinkLog, frame.PayloadByte(1)))
          current_.flightDetected = true;
        break;
      default:
        break;
    }
    if (firstSystemTime_ == 0 && lastSystemTime_ > 0) firstSystemTime_ = lastSystemTime_;
  }

  void WriteProtocol() {
    ChartModel& chart = result_.chart;
    chart.SetMarkerPosition(chart.minimumVoltageLine,
                            static_cast<double>(VoltageDropThreshold(current_.cells)));
    result_.Write("");
    result_.vehicle = MavTypeName(mavType_);
    result_.Write(std::string(msg::kVehicleTypeLabel) + result_.vehicle);
    result_.Write(std::string(msg::kCellsLabel) + std::to_string(current_.cells) + "S");
    // The samples (chart, flight records) count from boot; only the protocol's begin and end
    // come from the clock time of SYSTEM_TIME, where the log has it.
    result_.timeKind = TimeKind::kSinceBoot;
    if (firstSystemTime_ > 0 && firstSystemTime_ < lastSystemTime_) {
      result_.Write(std::string(msg::kBeginTimeLabel) + FormatDateTime(firstSystemTime_));
      result_.Write(std::string(msg::kEndTimeLabel) + FormatDateTime(lastSystemTime_));
    } else {
      result_.Write(std::string(msg::kBeginTimeLabel) + FormatTime(firstBootTime_));
      result_.Write(std::string(msg::kEndTimeLabel) + FormatTime(current_.time));
    }
    result_.Write("");
    // A log without a restart gets one summary; otherwise each finished segment has its own.
    if (summary_.empty()) WriteSummary(result_, Style(), summary_, false, current_);
    for (std::string& line : summary_) result_.Write(std::move(line));
  }

 private:
  // battery_remaining is signed: a negative value (-1, unknown) keeps the last capacity.
  void TakeRemaining(std::uint8_t byte) {
    const auto remaining = static_cast<std::int8_t>(byte);
    if (remaining >= 0) current_.capacity = remaining;
  }

  void UpdateBootTime(const MavFrame& frame) {
    const auto t = static_cast<std::int64_t>(frame.PayloadUInt(0, 4));
    if (t + bootOffsetMs_ < lastBootMs_ - kRebootFallMs) {
      // The vehicle restarted: its times go on from the last one before the restart.
      bootOffsetMs_ = lastBootMs_;
      ++current_.segment;
    }
    current_.time = static_cast<double>(t + bootOffsetMs_) / static_cast<double>(kMsPerDay);
    if (firstBootTime_ == 0 && lastBootMs_ > 0) firstBootTime_ = current_.time;
    lastBootMs_ = t + bootOffsetMs_;
  }

  void RecordSample() {
    TrackSample(result_.chart, options_.diagnosticMode, current_, previous_);
    if (current_.segment != previous_.segment) {
      WriteSummary(result_, Style(), summary_, true, previous_);
    }
    previous_ = current_;
  }

  SummaryStyle Style() const { return {'.', options_.diagnosticMode}; }

  const AnalysisOptions& options_;
  AnalysisResult& result_;
  int mavType_ = 0;
  DateTime lastSystemTime_ = 0;
  DateTime firstSystemTime_ = 0;
  DateTime firstBootTime_ = 0;
  std::int64_t lastBootMs_ = 0;
  std::int64_t bootOffsetMs_ = 0;
  PackState current_;
  PackState previous_;
  std::vector<std::string> summary_;
};

void ReadMavlink(std::string_view log, LogFormat, const AnalysisOptions& options,
                 AnalysisResult& result) {
  result.conversionRuleEnabled = false;  // the capacity comes from the log, not from a rule
  MavlinkWalk walk(options, result);
  std::size_t pos = 0;
  try {
    MavFrame frame;
    while (pos + kMavTailBytes < log.size() && ReadMavFrame(log, pos, frame)) walk.Handle(frame);
  } catch (const std::exception&) {
    // A failure while one frame is handled ends the walk; the protocol shows what was read.
  }
  walk.WriteProtocol();
}

// Many MAVLink version 2 start bytes in the head.
bool RecognisesMavlink(const LogHead& head) {
  return std::count(head.bytes.begin(), head.bytes.end(), '\xFD') > 20;
}

}  // namespace

extern const LogReader kMavlinkReader{LogFormat::kMavlink, RecognisesMavlink, ReadMavlink};

}  // namespace zelvana

// The MAVLink telemetry-log reader. A log is a sequence of records, each an 8-byte time stamp
// and one MAVLink frame (version 2, or version 1 in older logs); the walk takes samples from the
// battery messages, sample times from the boot clock and the calendar time from SYSTEM_TIME.
// A first, cheaper walk over the same frames chooses the battery whose BATTERY_STATUS messages
// are read and, where the log does not give the pack's cell count, finds each segment's highest
// early voltage, from which the count is estimated.
#include "formats/mavlink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "common/messages.h"
#include "formats/log_reader.h"
#include "formats/mavlink_messages.h"
#include "formats/vehicles.h"
#include "model/early_voltage_peak.h"

namespace zelvana {

namespace {

// The messages, fields and values of mavlink_messages.h by the names the reader uses.
enum : std::uint32_t {
  kHeartbeat = MavHeartbeat::kId,
  kSysStatus = MavSysStatus::kId,
  kSystemTime = MavSystemTime::kId,
  kAttitude = MavAttitude::kId,
  kLocalPositionNed = MavLocalPositionNed::kId,
  kGlobalPositionInt = MavGlobalPositionInt::kId,
  kBatteryStatus = MavBatteryStatus::kId,
  kExtendedSysState = MavExtendedSysState::kId,
  kSmartBatteryInfo = MavSmartBatteryInfo::kId,
  kBatteryInfo = MavBatteryInfo::kId,
  kParamValue = MavParamValue::kId,
};
constexpr int kAutopilotComponent = MavHeartbeat::kAutopilotComponent;
constexpr int kNoAutopilot = MavHeartbeat::kNoAutopilot;
constexpr std::uint8_t kArmedFlag = MavHeartbeat::kArmedFlag;
constexpr std::uint64_t kVoltageNotSent = MavSysStatus::kVoltageNotSent;
constexpr int kTypeAt = MavHeartbeat::kTypeAt, kAutopilotAt = MavHeartbeat::kAutopilotAt,
              kBaseModeAt = MavHeartbeat::kBaseModeAt;
constexpr int kSysVoltageAt = MavSysStatus::kVoltageAt, kSysCurrentAt = MavSysStatus::kCurrentAt,
              kSysRemainingAt = MavSysStatus::kRemainingAt;
constexpr int kSlotsAt = MavBatteryStatus::kVoltagesAt,
              kBatteryCurrentAt = MavBatteryStatus::kCurrentAt,
              kBatteryRemainingAt = MavBatteryStatus::kRemainingAt,
              kBatteryIdAt = MavBatteryStatus::kIdAt;
constexpr int kExtSlotsAt = MavBatteryStatus::kVoltagesExtAt;
constexpr int kSlots = MavBatteryStatus::kVoltages, kExtSlots = MavBatteryStatus::kVoltagesExt;
constexpr std::uint64_t kSlotUnused = MavBatteryStatus::kSlotUnused;
constexpr std::uint64_t kSpillMark = MavBatteryStatus::kSpillMark;
using SerialLayout = MavSerialLayout;
constexpr const auto& kSerialLayouts = kMavSerialLayouts;

constexpr std::int64_t kRebootFallMs = 60000;  // a larger fall of the boot clock is a restart
constexpr DateTime kUnixEpoch = 25569.0;       // 1970-01-01 as a date-time

// BATTERY_STATUS voltage slots.
constexpr std::uint64_t kNoCellVoltage = 60000;  // a slot at or above it holds no cell
constexpr std::uint64_t kHighestCellMv = 4500;   // no LiPo or LiHV cell rests above 4.5 V

// The serial number of battery `batteryId` that a battery information frame gives, or an empty
// text. Characters up to the first zero byte, blanks around them dropped; bytes that are not
// printable ASCII become '?'.
std::string BatterySerial(const MavFrame& frame, std::uint8_t batteryId) {
  for (const SerialLayout& layout : kSerialLayouts) {
    if (frame.MessageId() != layout.messageId || !MavChecksumHolds(frame, layout.crcExtra))
      continue;
    if (frame.PayloadByte(layout.idAt) != batteryId) return {};
    if (layout.serialBytes == 0) {
      const auto number = static_cast<std::int32_t>(frame.PayloadUInt(layout.serialAt, 4));
      return number == -1 || number == 0 ? std::string() : std::to_string(number);
    }
    std::string text;
    for (int i = 0; i < layout.serialBytes; ++i) {
      const std::uint8_t c = frame.PayloadByte(layout.serialAt + i);
      if (c == 0) break;
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  return {};
}

constexpr double kNoCapacity = std::numeric_limits<double>::quiet_NaN();

// UTC date-time of whole seconds since 1970-01-01.
DateTime UnixSecondsToDateTime(std::uint64_t seconds) {
  return kUnixEpoch + static_cast<double>(seconds / 86400) +
         static_cast<double>(seconds % 86400) / kSecondsPerDay;
}

// What the voltage slots of a BATTERY_STATUS hold.
enum class SlotForm : std::uint8_t {
  kNone,       // no voltage at all
  kCells,      // cell voltages: their number is the pack's cell count
  kSlotZero,   // only slot 0, at most 4.5 V: one cell, unless the segment sends its pack there
  kPackTotal,  // the pack's voltage in slot 0 (above 4.5 V, or spilling over from 65.534 V)
};

struct BatteryReading {
  SlotForm form = SlotForm::kNone;
  std::uint64_t millivolts = 0;  // the pack voltage
  std::int32_t cells = 0;        // for kCells and kSlotZero
};

BatteryReading ReadBatterySlots(const MavFrame& frame) {
  std::uint64_t slots[kSlots];
  for (int i = 0; i < kSlots; ++i) slots[i] = frame.PayloadUInt(kSlotsAt + 2 * i, 2);
  BatteryReading reading;
  if (slots[0] == kSpillMark) {
    // Slot 0 holds 65534 mV and the following slots the rest of the pack voltage.
    reading.form = SlotForm::kPackTotal;
    for (const std::uint64_t slot : slots)
      if (slot != kSlotUnused) reading.millivolts += slot;
    return reading;
  }
  std::uint64_t extension[kExtSlots];
  for (int i = 0; i < kExtSlots; ++i) extension[i] = frame.PayloadUInt(kExtSlotsAt + 2 * i, 2);
  const auto isExtensionCell = [](std::uint64_t mv) { return mv != 0 && mv < kNoCellVoltage; };
  const bool onlySlotZero = std::none_of(slots + 1, slots + kSlots,
                                         [](std::uint64_t mv) { return mv < kNoCellVoltage; }) &&
                            std::none_of(extension, extension + kExtSlots, isExtensionCell);
  if (onlySlotZero && slots[0] != kSlotUnused && slots[0] > kHighestCellMv) {
    reading.form = SlotForm::kPackTotal;
    reading.millivolts = slots[0];
    return reading;
  }
  for (const std::uint64_t mv : slots) {
    if (mv < kNoCellVoltage) {
      reading.millivolts += mv;
      ++reading.cells;
    }
  }
  for (const std::uint64_t mv : extension) {
    if (isExtensionCell(mv)) {
      reading.millivolts += mv;
      ++reading.cells;
    }
  }
  if (reading.cells > 0) reading.form = onlySlotZero ? SlotForm::kSlotZero : SlotForm::kCells;
  return reading;
}

// The vehicle's boot clock. Times go on across restarts, and each restart starts a segment.
class BootClock {
 public:
  void Take(std::uint64_t bootMs) {
    const auto t = static_cast<std::int64_t>(bootMs);
    if (t + offsetMs_ < lastMs_ - kRebootFallMs) {
      // The vehicle restarted: its times go on from the last one before the restart.
      offsetMs_ = lastMs_;
      ++segment_;
    }
    time_ = static_cast<double>(t + offsetMs_) / static_cast<double>(kMsPerDay);
    if (firstTime_ == 0 && lastMs_ > 0) firstTime_ = time_;
    lastMs_ = t + offsetMs_;
  }
  DateTime Time() const { return time_; }
  // The time `bootMs` of the current boot stands for; NaN where it falls as far as a restart
  // (a message of the next boot before the clock has taken one).
  DateTime TimeOf(std::uint64_t bootMs) const {
    const std::int64_t t = static_cast<std::int64_t>(bootMs) + offsetMs_;
    if (t < lastMs_ - kRebootFallMs) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(t) / static_cast<double>(kMsPerDay);
  }
  DateTime FirstTime() const { return firstTime_; }  // the second boot time taken
  std::int32_t Segment() const { return segment_; }

 private:
  DateTime time_ = 0;
  DateTime firstTime_ = 0;
  std::int64_t lastMs_ = 0;
  std::int64_t offsetMs_ = 0;
  std::int32_t segment_ = 1;
};

bool IsBootTimeMessage(std::uint32_t id) {
  return id == kAttitude || id == kLocalPositionNed || id == kGlobalPositionInt;
}

// What the first walk learnt about one segment.
struct SegmentFacts {
  EarlyVoltagePeak peak;        // of every sample's pack voltage
  bool cells = false;           // a BATTERY_STATUS with cell voltages
  bool slotZero = false;        // a BATTERY_STATUS with slot 0 alone, at most 4.5 V
  bool packTotal = false;       // a BATTERY_STATUS with the pack voltage in slot 0
  std::int32_t firstCells = 0;  // the count of the segment's first cell voltages
  // The log gives the segment's cell count.
  bool GivesCells() const { return cells || (slotZero && !packTotal); }
  // That count, for samples before the first message that gives it.
  std::int32_t GivenCells() const { return cells ? firstCells : 1; }
};

// Which battery the reader follows. A vehicle with several battery monitors (ArduPilot's BATT
// and BATT2, a second smart battery, a monitor of the 5 V rail) sends a BATTERY_STATUS for each,
// told apart by their id; mixed into one track, the samples would jump between the batteries
// and spoil the minimum voltage, the cell count and the verdict. So the reader takes the
// BATTERY_STATUS messages (and the serial number) of one battery for the whole log: battery 0
// where any of its messages carries a voltage (the autopilot's first battery, whose voltage
// SYS_STATUS carries as well), else the first battery that sends a voltage. The choice is made
// before the samples are read, not from the messages seen so far: a log that starts with another
// battery's messages and has battery 0's later gives battery 0's track alone, never a track that
// changes battery half-way.
struct LogSurvey {
  std::uint8_t batteryId = 0;
  std::vector<SegmentFacts> segments;  // only where asked for
  MavCheckedFrames checked;            // the checksums the last pass looked at
};

// The battery of a BATTERY_STATUS that carries a voltage, or -1 for one that carries none (such
// a message gives no sample, whichever battery it is of).
int BatteryWithVoltage(const MavFrame& frame, BatteryReading& reading) {
  reading = ReadBatterySlots(frame);
  if (reading.form == SlotForm::kNone || reading.millivolts == 0) return -1;
  return frame.PayloadByte(kBatteryIdAt);
}

// One pass of the first walk over the frames of `walk`, following survey.batteryId, or where that
// is -1 the first battery with a voltage. With `wantFacts` it gathers each segment's facts from the
// frames the second walk will read; without, it stops as soon as the battery is settled. Returns
// false when battery 0 turned up after another battery's facts were gathered: the pass is to be
// made again for battery 0.
bool SurveyPass(MavFrameWalk& walk, bool wantFacts, int& batteryId,
                std::vector<SegmentFacts>& facts) {
  BootClock clock;
  const auto segmentFacts = [&]() -> SegmentFacts& {
    const auto index = static_cast<std::size_t>(clock.Segment() - 1);
    if (index >= facts.size()) facts.resize(index + 1);
    return facts[index];
  };
  try {
    MavFrame frame;
    while (walk.Next(frame)) {
      const std::uint32_t id = frame.MessageId();
      if (!wantFacts) {
        if (id != kBatteryStatus) continue;
        BatteryReading reading;
        const int battery = BatteryWithVoltage(frame, reading);
        if (battery < 0) continue;
        if (batteryId < 0) batteryId = battery;
        if (battery == 0) {
          batteryId = 0;
          return true;
        }
      } else if (IsBootTimeMessage(id)) {
        clock.Take(frame.PayloadUInt(0, 4));
      } else if (id == kSysStatus) {
        const std::uint64_t mv = frame.PayloadUInt(kSysVoltageAt, 2);
        if (mv != kVoltageNotSent && mv != 0)
          segmentFacts().peak.Add(clock.Time(), static_cast<double>(mv) / 1000.0);
      } else if (id == kBatteryStatus) {
        BatteryReading reading;
        const int battery = BatteryWithVoltage(frame, reading);
        if (battery < 0) continue;
        if (batteryId < 0) batteryId = battery;
        if (battery != batteryId) {
          if (battery == 0) {
            batteryId = 0;
            return false;
          }
          continue;
        }
        SegmentFacts& segment = segmentFacts();
        segment.peak.Add(clock.Time(), static_cast<double>(reading.millivolts) / 1000.0);
        if (reading.form == SlotForm::kCells && !segment.cells) segment.firstCells = reading.cells;
        segment.cells |= reading.form == SlotForm::kCells;
        segment.slotZero |= reading.form == SlotForm::kSlotZero;
        segment.packTotal |= reading.form == SlotForm::kPackTotal;
      }
    }
  } catch (const std::exception&) {
    // As in the second walk: what was read until then counts.
  }
  return true;
}

// The first walk: the battery to follow and, with `wantFacts`, each segment's facts.
LogSurvey SurveyLog(std::string_view log, bool versionOneLog, bool wantFacts) {
  int batteryId = -1;
  std::vector<SegmentFacts> facts;
  LogSurvey survey;
  MavFrameWalk walk(log, versionOneLog);
  if (!SurveyPass(walk, wantFacts, batteryId, facts)) {
    // Battery 0 came after another battery: only now is its whole track known to be wanted.
    facts.clear();
    const MavCheckedFrames first = walk.Checked();
    MavFrameWalk again(log, versionOneLog, &first);
    SurveyPass(again, wantFacts, batteryId, facts);
    survey.checked = again.Checked();
  } else {
    survey.checked = walk.Checked();
  }
  survey.batteryId = static_cast<std::uint8_t>(std::max(batteryId, 0));
  survey.segments = std::move(facts);
  return survey;
}

// The working values of one analysis and the handling of each message.
class MavlinkWalk {
 public:
  MavlinkWalk(const AnalysisOptions& options, LogSink& sink, LogSurvey survey)
      : options_(options),
        sink_(sink),
        batteryId_(survey.batteryId),
        facts_(std::move(survey.segments)) {
    // 4S until the log gives its cells or the user's count replaces them.
    sink_.StartPack(kCellsUntilKnown);
    cellSource_ = UserCells() ? CellCountSource::kUser : CellCountSource::kLog;
  }

  void Handle(const MavFrame& frame) {
    switch (frame.MessageId()) {
      case kHeartbeat:
        if (frame.ComponentId() == kAutopilotComponent) {
          mavType_ = frame.PayloadByte(kTypeAt);
          autopilot_ = frame.PayloadByte(kAutopilotAt);
          if ((frame.PayloadByte(kBaseModeAt) & kArmedFlag) != 0 && autopilot_ != kNoAutopilot)
            sink_.MarkArmed();
        }
        break;
      case kSysStatus: {
        const std::uint64_t millivolts = frame.PayloadUInt(kSysVoltageAt, 2);
        // 65535 is "not sent"; 0 is what an autopilot without a working battery monitor sends.
        if (millivolts == kVoltageNotSent || millivolts == 0) break;
        PackSample sample;
        sample.voltage = static_cast<double>(millivolts) / 1000.0;
        CellsNotGiven();
        sample.current = MavCurrentAmperes(frame.PayloadUInt(kSysCurrentAt, 2));
        sample.remainingPercent = Remaining(frame.PayloadByte(kSysRemainingAt));
        RecordSample(sample);
        break;
      }
      case kSystemTime: {
        // 0 is what a vehicle without GPS time sends: no time at all, not 1970-01-01.
        const std::uint64_t micros = frame.PayloadUInt(0, 8);
        if (micros == 0) break;
        lastSystemTime_ = UnixSecondsToDateTime(micros / 1'000'000);
        // The segment's clock time less its boot time, from the message's own boot time: the
        // segments' records get their clock times (see WriteProtocol).
        const DateTime boot = clock_.TimeOf(frame.PayloadUInt(8, 4));
        if (std::isfinite(boot)) {
          const DateTime utc = kUnixEpoch + static_cast<double>(micros) / 1e6 / kSecondsPerDay;
          const auto segment = static_cast<std::size_t>(clock_.Segment());
          if (clockOffsets_.size() < segment) clockOffsets_.resize(segment, kNoOffset);
          clockOffsets_[segment - 1] = utc - boot;
        }
        break;
      }
      case kAttitude:
      case kLocalPositionNed:
      case kGlobalPositionInt:
        clock_.Take(frame.PayloadUInt(0, 4));
        sink_.SetTime(clock_.Time());
        if (clock_.Segment() != sink_.PackSegment()) cellsGivenInSegment_ = false;
        sink_.SetSegment(clock_.Segment());
        break;
      case kBatteryStatus: {
        // Other batteries' messages are left out as a whole (see LogSurvey).
        if (frame.PayloadByte(kBatteryIdAt) != batteryId_) break;
        const BatteryReading reading = ReadBatterySlots(frame);
        // Without any voltage the message tells nothing about the pack; taking it as a 0 V
        // sample would spoil the minimum voltage and the battery state. A pack does not
        // measure 0 V either.
        if (reading.form == SlotForm::kNone || reading.millivolts == 0) break;
        PackSample sample;
        sample.voltage = static_cast<double>(reading.millivolts) / 1000.0;
        if (reading.form == SlotForm::kCells ||
            (reading.form == SlotForm::kSlotZero && !Facts().packTotal))
          CellsGiven(reading.cells);
        else
          CellsNotGiven();
        sample.current = MavCurrentAmperes(frame.PayloadUInt(kBatteryCurrentAt, 2));
        sample.remainingPercent = Remaining(frame.PayloadByte(kBatteryRemainingAt));
        RecordSample(sample);
        break;
      }
      case kSmartBatteryInfo:
      case kBatteryInfo:
        // The first serial number of the followed battery names the pack of the log.
        if (packSerial_.empty()) packSerial_ = BatterySerial(frame, batteryId_);
        if (std::isnan(designCapacityMah_))
          designCapacityMah_ = MavDesignCapacityMah(frame, batteryId_);
        break;
      case kParamValue:
        // A parameter sent again (asked for again, or changed) replaces the value before.
        if (frame.ComponentId() == kAutopilotComponent) {
          const double mah = MavParamCapacityMah(frame);
          if (!std::isnan(mah)) parameterCapacityMah_ = mah;
        }
        break;
      case kExtendedSysState:
        sink_.MarkLandedStateKnown();
        if (IsFlightMode(vehicle::kMavlinkLog, frame.PayloadByte(1))) sink_.MarkFlying();
        break;
      default:
        break;
    }
    if (firstSystemTime_ == 0 && lastSystemTime_ > 0) firstSystemTime_ = lastSystemTime_;
  }

  // The frames of the log read so far passed by for their checksum (see MavFrameWalk).
  void CountDamagedFrames(std::size_t count) { damagedFrames_ = count; }

  void WriteProtocol() {
    const std::int32_t cells = sink_.PackCells();
    const DateTime end = sink_.PackTime();
    if (!packSerial_.empty()) sink_.PackSerial(packSerial_);
    // The pack's own statement wins over the capacity setting.
    sink_.SetRatedCapacity(designCapacityMah_ > 0 ? designCapacityMah_ : parameterCapacityMah_);
    sink_.FinishPack();
    sink_.BlankLine();
    sink_.Vehicle(MavVehicleName(mavType_, autopilot_));
    sink_.Cells(cells, cellSource_);
    const bool clock = firstSystemTime_ > 0 && firstSystemTime_ < lastSystemTime_;
    if (clock) {
      sink_.Begin(firstSystemTime_, TimeText::kDateAndTime);
      sink_.End(lastSystemTime_, TimeText::kDateAndTime);
    } else {
      sink_.Begin(clock_.FirstTime(), TimeText::kTimeOnly);
      sink_.End(end, TimeText::kTimeOnly);
    }
    if (damagedFrames_ > 0) sink_.DamagedFrames(damagedFrames_);
    sink_.BlankLine();
    // A log without a restart gets one summary; otherwise each finished segment has its own.
    // The records' times are boot times: each segment's clock, where it sent one, dates them.
    sink_.WriteFlights(FlightClosing::kSummary, '.', cellSource_);
    sink_.DateFlights({firstSystemTime_, lastSystemTime_, clockOffsets_});
  }

 private:
  bool UserCells() const { return options_.cellCount > 0; }

  // Clock time less boot time of a segment (days); NaN where it sent no clock time.
  DateTime ClockOffset(std::int32_t segment) const {
    const auto index = static_cast<std::size_t>(segment - 1);
    return segment >= 1 && index < clockOffsets_.size() ? clockOffsets_[index] : kNoOffset;
  }

  const SegmentFacts& Facts() const {
    static const SegmentFacts kNothingKnown;
    const auto index = static_cast<std::size_t>(sink_.PackSegment() - 1);
    return index < facts_.size() ? facts_[index] : kNothingKnown;
  }

  // The sample's message gives the cell count.
  void CellsGiven(std::int32_t cells) {
    cellsGivenInSegment_ = true;
    if (UserCells()) return;
    sink_.SetCells(cells);
    cellSource_ = CellCountSource::kLog;
  }

  // The sample's message gives only the pack voltage: the user's count, the count the segment's
  // cell voltages give (before the first of them too), or the estimate from the segment's
  // highest early voltage.
  void CellsNotGiven() {
    if (UserCells()) return;
    const SegmentFacts& facts = Facts();
    if (facts.GivesCells()) {
      if (!cellsGivenInSegment_) {
        sink_.SetCells(facts.GivenCells());
        cellSource_ = CellCountSource::kLog;
      }
      return;
    }
    if (!sink_.SetCellsFromRestVoltage(facts.peak.Highest())) return;
    cellSource_ = CellCountSource::kEstimated;
  }

  // battery_remaining is signed: a negative value (-1, unknown) keeps the last capacity.
  static double Remaining(std::uint8_t byte) {
    const auto remaining = static_cast<std::int8_t>(byte);
    return remaining >= 0 ? remaining : PackSample::kNoValue;
  }

  void RecordSample(PackSample& sample) {
    sample.time = sink_.PackTime();
    sink_.Add(sample);
  }

  static constexpr std::int32_t kCellsUntilKnown = 4;
  const AnalysisOptions& options_;
  LogSink& sink_;
  std::string packSerial_;        // the followed battery's first serial number
  const std::uint8_t batteryId_;  // the battery whose BATTERY_STATUS messages are read
  const std::vector<SegmentFacts> facts_;
  BootClock clock_;
  int mavType_ = 0;
  int autopilot_ = kMavAutopilotPx4;  // PX4's names until an autopilot heartbeat says otherwise
  bool cellsGivenInSegment_ = false;  // a message of the segment gave the cell count
  CellCountSource cellSource_ = CellCountSource::kLog;
  DateTime lastSystemTime_ = 0;
  DateTime firstSystemTime_ = 0;
  static constexpr DateTime kNoOffset = std::numeric_limits<double>::quiet_NaN();
  std::vector<DateTime> clockOffsets_;         // by segment, from 1: see ClockOffset
  double designCapacityMah_ = kNoCapacity;     // from the battery information messages
  double parameterCapacityMah_ = kNoCapacity;  // the last capacity setting sent
  std::size_t damagedFrames_ = 0;              // frames passed by for their checksum
};

void ReadMavlink(std::string_view log, LogFormat, const AnalysisOptions& options, LogSink& sink) {
  sink.CapacityFromLog();
  const bool versionOneLog = IsVersionOneLog(log);
  // With the user's cell count the segments' facts are not needed, and the first walk stops
  // once the battery is settled (at battery 0's first voltage, in most logs early on).
  LogSurvey survey = SurveyLog(log, versionOneLog, options.cellCount <= 0);
  // The frames the first walk checked are not checked again.
  const MavCheckedFrames checked = std::move(survey.checked);
  MavFrameWalk frames(log, versionOneLog, &checked);
  MavlinkWalk walk(options, sink, std::move(survey));
  try {
    MavFrame frame;
    while (frames.Next(frame)) walk.Handle(frame);
  } catch (const std::exception&) {
    // A failure while one frame is handled ends the walk; the protocol shows what was read.
  }
  walk.CountDamagedFrames(frames.DamagedFrames());
  walk.WriteProtocol();
}

// Many MAVLink version 2 start bytes in the head.
bool RecognisesMavlink(const LogHead& head) {
  return std::count(head.bytes.begin(), head.bytes.end(), static_cast<char>(kMavV2Start)) > 20;
}

}  // namespace

double MavParamCapacityMah(const MavFrame& frame) {
  using P = MavParamValue;
  static constexpr std::string_view kNames[] = {"BATT_CAPACITY", "BAT1_CAPACITY", "BAT_CAPACITY"};
  if (frame.MessageId() != P::kId || frame.PayloadByte(P::kNameAt) != 'B') return kNoCapacity;
  // param_id: the name, then a zero byte unless it fills all 16 characters.
  std::array<char, P::kNameBytes> id{};
  for (int i = 0; i < P::kNameBytes; ++i)
    id[static_cast<std::size_t>(i)] = static_cast<char>(frame.PayloadByte(P::kNameAt + i));
  const std::string_view name(id.data(), std::string_view(id.data(), id.size()).find('\0'));
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames) ||
      !MavChecksumHolds(frame, P::kCrcExtra))
    return kNoCapacity;
  const auto bits = static_cast<std::uint32_t>(frame.PayloadUInt(P::kValueAt, 4));
  const double value = std::bit_cast<float>(bits);
  // Integer parameters travel as their value in a float (ArduPilot), or with the integer's bytes
  // in the float's place (PX4 and others): a positive integer's bytes read as a float far below
  // any capacity.
  if (frame.PayloadByte(P::kTypeAt) == P::kInt32Type && value > 0 &&
      value < std::numeric_limits<float>::min())
    return static_cast<std::int32_t>(bits);
  return value;
}

double MavDesignCapacityMah(const MavFrame& frame, std::uint8_t batteryId) {
  for (const SerialLayout& layout : kSerialLayouts) {
    if (frame.MessageId() != layout.messageId || !MavChecksumHolds(frame, layout.crcExtra))
      continue;
    if (frame.PayloadByte(layout.idAt) != batteryId) return kNoCapacity;
    const auto bits = static_cast<std::uint32_t>(frame.PayloadUInt(layout.capacityAt, 4));
    // Ah to whole mAh: a float's 2.2 is 2200.0000477 mAh.
    const double mah = layout.capacityInAh ? std::round(std::bit_cast<float>(bits) * 1000.0)
                                           : static_cast<std::int32_t>(bits);
    return mah > 0 ? mah : kNoCapacity;
  }
  return kNoCapacity;
}

double MavCurrentAmperes(std::uint64_t field) {
  const auto centiamperes = static_cast<std::int16_t>(field);
  if (centiamperes == -1) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(centiamperes) / 100.0;
}

// The capacity and the current come from the log, the user's cell count applies, and each
// restart of the vehicle closes a segment of its own.
extern const LogReader kMavlinkReader{LogFormat::kMavlink,
                                      RecognisesMavlink,
                                      ReadMavlink,
                                      HoldsMavlinkFrames,
                                      {.logGivesCapacity = true,
                                       .currentMeasured = true,
                                       .summaries = SegmentSummaries::kFinished,
                                       .takesUserCells = true}};

}  // namespace zelvana

/*
 * Turns the calls of a log reader into the protocol lines, chart and flight records of one
 * AnalysisResult. ReadLog and ReadWithSink each build a sink for a single call and let the reader
 * drive it. A reader either goes step by step, with StartPack before any tracker call, then the
 * samples, FinishPack, WriteFlights and, where wanted, DateFlights, or hands over a whole log to
 * Gathered, which runs the steps up to WriteFlights itself. The tracker fills the chart as the
 * pack is followed, and FinishPack leaves the tracked pack for WriteFlights to write out.
 */
#include "analysis/log_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "battery/cell_count.h"
#include "battery/pack_tracker.h"
#include "common/escaped_text.h"
#include "report/protocol.h"

namespace zelvana {
namespace {

// The run's side of the sink: the tracker of the log's pack and the result it writes.
class TrackingSink final : public LogSink {
 public:
  TrackingSink(const PackTraits& traits, const AnalysisOptions& options, AnalysisResult& result)
      : traits_(traits), options_(options), result_(result) {
    result_.chart.capacityShowsBatteryState = options.diagnosticMode;
  }

  // The vehicle's text is the log's own (a firmware's or craft's name): escaped like a file
  // name, so that no control byte reaches a terminal, a saved protocol or the history.
  void Vehicle(std::string text) override { WriteVehicleLine(result_, EscapedText(text)); }
  void Cells(std::int32_t cells, CellCountSource source) override {
    WriteCellsLine(result_, cells, source);
  }
  void Begin(DateTime time, TimeText text) override { WriteBeginLine(result_, time, text); }
  void End(DateTime time, TimeText text) override { WriteEndLine(result_, time, text); }
  void DamagedFrames(std::size_t frames) override {
    result_.damagedFrames = frames;
    WriteDamagedFramesNote(result_, frames);
  }
  void Message(std::string_view line) override { WriteMessageLine(result_, line); }
  void BlankLine() override { WriteBlankLine(result_); }
  void NameVehicle(std::string name) override { result_.vehicle = std::move(name); }
  void Times(TimeKind kind) override { result_.timeKind = kind; }
  void PackSerial(std::string serial) override { result_.packSerial = std::move(serial); }
  void CapacityFromLog() override { result_.capacityFromLog = true; }
  void CapacityAlwaysShown() override { result_.capacityAlwaysShown = true; }

  // Uses the reader's traits as they stand; Gathered calls the private overload with a copy
  // adjusted to its log.
  void StartPack(std::int32_t cells) override { StartPack(cells, traits_); }
  void Reserve(std::size_t samples) override { tracker_->Reserve(samples); }
  void SetCells(std::int32_t cells) override {
    // A count given by the user outranks whatever the log reports later, so the call then changes
    // nothing.
    if (!UserCells()) tracker_->SetCells(cells);
  }
  // False means that the voltage gave no estimate and the count is unchanged. True means an
  // estimate was found, even where SetCells then keeps the user's count.
  bool SetCellsFromRestVoltage(double highestEarlyVoltage) override {
    const std::int32_t estimate = EstimateCells(highestEarlyVoltage);
    if (estimate <= 0) return false;
    SetCells(estimate);
    return true;
  }
  void SetTime(DateTime time) override { tracker_->SetTime(time); }
  void SetSegment(std::int32_t segment) override { tracker_->SetSegment(segment); }
  void MarkFlying() override { tracker_->MarkFlying(); }
  void MarkArmed() override { tracker_->MarkArmed(); }
  void MarkLandedStateKnown() override { tracker_->MarkLandedStateKnown(); }
  void SetRatedCapacity(double mah) override { tracker_->SetRatedCapacity(mah); }
  void Add(const PackSample& sample) override { tracker_->Add(sample); }
  std::int32_t PackCells() const override { return tracker_->Cells(); }
  DateTime PackTime() const override { return tracker_->Time(); }
  std::int32_t PackSegment() const override { return tracker_->Segment(); }
  void FinishPack() override { tracked_ = tracker_->Finish(); }
  void WriteFlights(FlightClosing closing, char decimalSeparator,
                    CellCountSource cellsSource) override;
  void DateFlights(const FlightClock& clock) override;
  void Gathered(GatheredLog log) override;

 private:
  // Both conditions matter: a cell count of 0 or less means the user gave none, and some traits do
  // not take one at all.
  bool UserCells() const { return traits_.takesUserCells && options_.cellCount > 0; }
  void StartPack(std::int32_t cells, const PackTraits& traits);

  // References, not copies: the traits, options and result must outlive the sink.
  const PackTraits& traits_;
  const AnalysisOptions& options_;
  AnalysisResult& result_;
  // Empty until StartPack, and dereferenced without a check, so StartPack must come before every
  // call that reaches the tracker.
  std::optional<PackTracker> tracker_;
  TrackedPack tracked_;
  std::size_t firstFlight_ = 0;  // the first record of the pack's flights
};

void TrackingSink::StartPack(std::int32_t cells, const PackTraits& traits) {
  PackTrackerSettings settings;
  settings.cells = UserCells() ? options_.cellCount : cells;
  // Where the log gives capacity itself, the user's conversion rule is switched off so that it is
  // not applied on top.
  settings.capacityRule = traits.logGivesCapacity ? ConversionRule::kNone : options_.conversionRule;
  settings.skipsLowVoltage = traits.skipsLowVoltage;
  settings.detectsPackChange = traits.detectsPackChange;
  settings.estimatesHealth = traits.currentMeasured;
  settings.levelOnly = traits.levelOnly;
  settings.summaries = traits.summaries;
  settings.chemistry = options_.chemistry;
  settings.reserve = options_.reserve;
  settings.ratedCapacityMah = options_.ratedCapacityMah;
  // Replaces any earlier tracker, so a second StartPack begins with fresh tracking state but goes
  // on with the same chart.
  tracker_.emplace(result_.chart, settings);
}

void TrackingSink::WriteFlights(FlightClosing closing, char decimalSeparator,
                                CellCountSource cellsSource) {
  // Taken before writing, so that the loop below marks just the records appended by this call and
  // leaves earlier ones alone.
  firstFlight_ = result_.flights.size();
  switch (closing) {
    case FlightClosing::kSummary:
      WriteTrackedPack(tracked_, {decimalSeparator, options_.diagnosticMode}, result_);
      break;
    // This closing and the next write the last tracked flight alone, so FinishPack must have left
    // at least one in tracked_.
    case FlightClosing::kDischargeTime:
      WriteDischargeTime(tracked_.flights.back(), result_);
      break;
    case FlightClosing::kFlightSeen:
      WriteFlightSeen(tracked_.flights.back(), result_);
      break;
  }
  for (std::size_t i = firstFlight_; i < result_.flights.size(); ++i)
    result_.flights[i].cellsSource = cellsSource;
}

void TrackingSink::DateFlights(const FlightClock& clock) {
  // Segments count from 1, offsets from 0. With two offsets, segment 2 takes the second, while
  // segments 0 and 3 get NaN, which the finite check below rejects.
  const auto offsetOf = [&clock](std::int32_t segment) {
    const auto index = static_cast<std::size_t>(segment - 1);
    return segment >= 1 && index < clock.offsetBySegment.size()
               ? clock.offsetBySegment[index]
               : std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<FlightRecord>& flights = result_.flights;
  // The records' times are boot times; a log of one segment with clock time takes its clock.
  const bool whole = clock.first > 0 && clock.first < clock.last;
  if (whole && flights.size() == 1) {
    flights.front().begin = clock.first;
    flights.front().end = clock.last;
  }
  // Several segments: each record's boot times become clock times by its segment's clock,
  // where every segment with a record has one (else they all stay boot times).
  bool segmentsDated = flights.size() > 1;
  for (const FlightRecord& record : flights)
    segmentsDated = segmentsDated && std::isfinite(offsetOf(record.segment));
  // All or none, so that boot times and clock times never mix in one result. With an offset of
  // 1000, a record from 10 to 70 becomes 1010 to 1070.
  if (segmentsDated) {
    for (FlightRecord& record : flights) {
      record.begin += offsetOf(record.segment);
      record.end += offsetOf(record.segment);
    }
  }
  // A valid clock range is enough for no flight or one; with several flights every segment needs
  // its own offset.
  result_.timeKind =
      (whole && flights.size() <= 1) || segmentsDated ? TimeKind::kCalendar : TimeKind::kSinceBoot;
}

// A log gathered whole: the cell count of each segment, the current sensor's ceiling, the
// tracking of its samples, then the head of the protocol and the flights.
void TrackingSink::Gathered(GatheredLog log) {
  result_.timeKind = log.timeKind;
  Vehicle(std::move(log.vehicle));
  if (!log.packSerial.empty()) result_.packSerial = log.packSerial;
  const bool anyVoltage = log.withoutVoltage.empty();
  // A non-empty withoutVoltage is the message to show for a log without voltage. Here the run ends
  // before a tracker exists; with cellsLineWithoutVoltage it goes on, writes the cells line, and
  // stops at the later check without flights.
  if (!anyVoltage && !traits_.cellsLineWithoutVoltage) {
    BlankLine();
    Message(log.withoutVoltage);
    return;
  }
  if (log.capacityFromLog) CapacityFromLog();
  PackTraits traits = traits_;
  // The log can add to the reader's traits but not take away from them. The change is made in a
  // copy, because traits_ refers to the reader's own.
  traits.logGivesCapacity = traits.logGivesCapacity || log.capacityFromLog;
  traits.currentMeasured = traits.currentMeasured || log.currentMeasured;

  // One tracker for the whole log; each segment sets its own cell count before its samples.
  StartPack(UserCells() ? options_.cellCount : kCellsWithoutEstimate, traits);
  std::size_t samples = 0;
  for (const GatheredSegment& segment : log.segments) samples += segment.samples.size();
  tracker_->Reserve(samples);
  tracker_->SetRatedCapacity(log.ratedCapacityMah);
  std::optional<CellCountSource> source;
  std::int32_t segmentNumber = 0;
  DateTime begin = 0.0, end = 0.0;
  bool first = true;
  // The cell voltages of all segments lie in one flat array, in sample order. This cursor runs on
  // across segments and must advance for every sample, whatever its use, or later samples would
  // get their neighbours' voltages.
  const double* nextCells = log.cellVoltages.data();
  const double* const cellsEnd = nextCells + log.cellVoltages.size();
  for (const GatheredSegment& segment : log.segments) {
    const CellChoice choice = ChooseSegmentCells(traits.takesUserCells ? options_.cellCount : 0,
                                                 segment, traits.cellEstimate);
    // The log's source holds where every segment has it; an estimate anywhere makes it one.
    if (!source || choice.source != CellCountSource::kLog) source = choice.source;
    // Incremented before use, so the first segment is 1, as DateFlights expects.
    tracker_->SetSegment(++segmentNumber);
    tracker_->SetCells(choice.cells);
    if (traits.checksCurrentCeiling) {
      const CurrentCeiling ceiling = FindCurrentCeiling(segment.currentPeak);
      tracker_->SetCurrentCeiling(ceiling.amps, ceiling.share);
    }
    // The health figures take the whole pack's resistance.
    const double resistanceFactor = log.resistancePerCell ? choice.cells : 1.0;
    for (const GatheredSample& s : segment.samples) {
      PackSample sample;
      sample.time = s.time;
      sample.seconds = s.seconds;
      sample.voltage = s.voltage;
      sample.current = s.current;
      sample.remainingPercent = s.remainingPercent;
      sample.usedMah = s.usedMah;
      sample.usedWh = s.usedWh;
      sample.loggedResistanceOhm = s.loggedResistanceOhm * resistanceFactor;
      sample.flying = s.flying;
      // Limits the count to what is left: with 6 voltages and two samples claiming 4 each, the
      // second gets 2 and later ones none. The span points into log, which lives until this method
      // returns.
      const std::size_t count =
          std::min<std::size_t>(s.cellVoltageCount, static_cast<std::size_t>(cellsEnd - nextCells));
      sample.cellVoltages = std::span<const double>(nextCells, count);
      nextCells += count;
      switch (s.use) {
        case SampleUse::kPack:
          // The protocol's begin and end come from pack samples alone; health-only and time-only
          // samples do not widen the range.
          if (first) begin = s.time;
          first = false;
          end = s.time;
          tracker_->Add(sample);
          break;
        case SampleUse::kHealthOnly:
          tracker_->AddToHealthOnly(sample);
          break;
        case SampleUse::kTimeOnly:
          tracker_->SetTime(s.time);
          break;
      }
    }
  }
  const std::int32_t cells = tracker_->Cells();
  FinishPack();
  // A log without segments never set a source and counts as estimated.
  const CellCountSource cellsSource = source.value_or(CellCountSource::kEstimated);
  Cells(cells, cellsSource);
  if (anyVoltage) {
    Begin(begin, log.timeText);
    End(end, log.timeText);
  }
  if (log.cut) {
    result_.logCut = true;
    WriteLogCutNote(result_);
  }
  if (log.damagedFrames > 0) DamagedFrames(log.damagedFrames);
  if (log.implausibleSamples > 0) {
    result_.implausibleSamples = log.implausibleSamples;
    WriteImplausibleSamplesNote(result_, log.implausibleSamples);
  }
  BlankLine();
  if (!anyVoltage) {
    Message(log.withoutVoltage);
    return;
  }
  WriteFlights(FlightClosing::kSummary, '.', cellsSource);
}

}  // namespace

void ReadLog(const LogReader& reader, std::string_view log, LogFormat format,
             const AnalysisOptions& options, AnalysisResult& result) {
  // The sink writes straight into result, so whatever was written before an exception stays there.
  TrackingSink sink(reader.traits, options, result);
  reader.read(log, format, options, sink);
}

void ReadWithSink(const PackTraits& traits, const AnalysisOptions& options, AnalysisResult& result,
                  const std::function<void(LogSink&)>& read) {
  // The sink is local to this call, so read must not keep the reference after it returns.
  TrackingSink sink(traits, options, result);
  read(sink);
}

}  // namespace zelvana

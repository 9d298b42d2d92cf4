#include "battery/pack_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "battery/pack_capacity.h"
#include "model/verdict.h"
#include "tools/loggen/pack_model.h"

namespace zelvana {
namespace {

// Seconds as a date-time on day 0.
DateTime Seconds(double s) { return s / kSecondsPerDay; }

PackSample Sample(double seconds, double volts, bool flying = true) {
  PackSample s;
  s.time = Seconds(seconds);
  s.voltage = volts;
  s.current = 10.0;
  s.flying = flying;
  return s;
}

// A 3-cell pack from charged (12.6 V) through the load (12.0 V) to the threshold (11.0 V) and,
// with `freshPack`, a charged pack again at the end.
std::vector<PackSample> Discharge(double start, bool freshPack) {
  std::vector<PackSample> samples = {Sample(start, 12.6), Sample(start + 1, 12.0),
                                     Sample(start + 500, 11.0)};
  if (freshPack) samples.push_back(Sample(start + 501, 12.6));
  return samples;
}

TEST(PackTracker, FreshPackAfterTheThresholdStartsANewSegment) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.detectsPackChange = true;
  settings.estimatesHealth = true;
  PackTracker tracker(chart, settings);
  for (const PackSample& s : Discharge(0, true)) tracker.Add(s);
  // The sample after the change opens segment 2 and closes nothing: one summary, the last pack's.
  // That sample still counted for the old pack; the new one starts afresh after it.
  tracker.Add(Sample(502, 12.5));
  const TrackedPack tracked = tracker.Finish();
  ASSERT_EQ(tracked.flights.size(), 1u);
  EXPECT_EQ(tracked.flights[0].segment, 2);
  EXPECT_FALSE(tracked.restarted);
  EXPECT_EQ(tracked.flights[0].minimumVoltage, 999.0);
  EXPECT_EQ(tracked.flights[0].verdict.reason, NoVerdictReason::kNoFlight);
  // The health store was emptied at the change: only the new pack's sample counts.
  ASSERT_TRUE(tracked.health);
  EXPECT_EQ(tracked.health->resistanceEvidence.loadSteps, 0);
}

TEST(PackTracker, EveryPackOfALogWithAPackChangeKeepsItsSummaryAndHealth) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.cells = 4;
  settings.detectsPackChange = true;
  settings.skipsLowVoltage = true;
  settings.estimatesHealth = true;
  settings.ratedCapacityMah = 5000;
  PackTracker tracker(chart, settings);
  // Two packs flown one after the other: 5000 and 4000 mAh, the log running on between them.
  double offset = 0;
  for (const double capacity : {5000.0, 4000.0}) {
    loggen::PackModelOptions o;
    o.cells = 4;
    o.capacityMah = capacity;
    o.hoverAmps = 18;
    o.resistanceOhm = 0.025;
    o.flightSeconds = 0.75 * capacity / (1.25 * 18) * 3.6;
    o.restCurve.clear();
    for (int k = 0; k <= 20; ++k)
      o.restCurve.push_back(RestVoltsPerCell(Chemistry::kLiPo, 100 - 5 * k));
    const loggen::PackFlight flight = loggen::SimulatePackFlight(o);
    for (const loggen::PackReading& r : flight.readings) {
      PackSample s;
      s.time = Seconds(offset + r.time);
      s.voltage = r.voltage;
      s.current = r.current;
      s.flying = r.time > flight.phases.takeoffAt && r.time < flight.phases.landAt;
      tracker.Add(s);
    }
    offset += flight.phases.endAt + 60;
  }
  const TrackedPack tracked = tracker.Finish();
  ASSERT_EQ(tracked.earlierPacks.size(), 1u);
  const EarlierPack& first = tracked.earlierPacks[0];
  EXPECT_EQ(first.flight.segment, 1);
  EXPECT_EQ(first.flight.verdict.reason, NoVerdictReason::kNone);
  ASSERT_TRUE(first.health && tracked.health);
  // Each pack's capacity is its own: the fresh pack's first voltage is no rest voltage of the
  // old one.
  EXPECT_NEAR(first.health->capacityMah, 5000, 500);
  EXPECT_LT(first.health->capacityEvidence.endSocPercent, 40);
  // The user's rated capacity is the named pack's, the last one's.
  EXPECT_TRUE(std::isnan(first.health->ratedCapacityMah));
  EXPECT_TRUE(std::isnan(first.health->stateOfHealthPercent));
  ASSERT_EQ(tracked.flights.size(), 1u);
  EXPECT_EQ(tracked.flights[0].segment, 2);
  EXPECT_NEAR(tracked.health->capacityMah, 4000, 400);
  EXPECT_NEAR(tracked.health->stateOfHealthPercent, 80, 8);
  EXPECT_DOUBLE_EQ(tracked.health->ratedCapacityMah, 5000);
}

TEST(PackTracker, TheLogsRatedCapacityWinsOverTheUsers) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.estimatesHealth = true;
  settings.ratedCapacityMah = 5000;
  PackTracker tracker(chart, settings);
  tracker.SetRatedCapacity(0);  // not set in the log
  for (const PackSample& s : Discharge(0, false)) tracker.Add(s);
  EXPECT_DOUBLE_EQ(tracker.Finish().health->ratedCapacityMah, 5000);

  ChartModel otherChart;
  PackTracker fromLog(otherChart, settings);
  fromLog.SetRatedCapacity(4500);
  for (const PackSample& s : Discharge(0, false)) fromLog.Add(s);
  EXPECT_DOUBLE_EQ(fromLog.Finish().health->ratedCapacityMah, 4500);
}

TEST(PackTracker, EachFinishedSegmentHasItsSummary) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.summaries = SegmentSummaries::kFinished;
  PackTracker tracker(chart, settings);
  for (const PackSample& s : Discharge(0, false)) tracker.Add(s);
  tracker.SetSegment(2);  // the vehicle restarted
  for (const PackSample& s : Discharge(1000, false)) tracker.Add(s);
  tracker.SetSegment(3);
  tracker.Add(Sample(2000, 12.6));
  const TrackedPack tracked = tracker.Finish();
  // Segments 1 and 2 were closed by their successors' first samples; segment 3 never was.
  ASSERT_EQ(tracked.flights.size(), 2u);
  EXPECT_TRUE(tracked.restarted);
  EXPECT_EQ(tracked.flights[0].segment, 1);
  EXPECT_EQ(tracked.flights[1].segment, 2);
  EXPECT_EQ(tracked.flights[0].verdict.verdict, Verdict::kGood);
  EXPECT_EQ(tracked.flights[0].dischargeSeconds, 499);
  // The restart's first sample counts for neither segment's figures.
  EXPECT_EQ(tracked.flights[1].minimumVoltage, 11.0);
  EXPECT_DOUBLE_EQ(tracked.flights[1].begin, Seconds(1001));
}

TEST(PackTracker, LowVoltageSamplesMoveTheTimeButAreNotTracked) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.skipsLowVoltage = true;
  settings.capacityRule = ConversionRule::kYuneec;
  PackTracker tracker(chart, settings);
  tracker.Add(Sample(0, 12.6, false));
  tracker.Add(Sample(5, 0.0, true));  // no pack, but the vehicle flies
  tracker.Add(Sample(9, 4.9, false));
  EXPECT_DOUBLE_EQ(tracker.Time(), Seconds(9));
  const TrackedPack tracked = tracker.Finish();
  EXPECT_EQ(chart.voltage.points.size(), 1u);
  EXPECT_EQ(tracked.flights[0].minimumVoltage, 12.6);
  EXPECT_TRUE(tracked.flights[0].flightDetected);
  EXPECT_DOUBLE_EQ(chart.minimumVoltageLine.position, 9.9);
}

TEST(PackTracker, ArmingIsFlightOnlyWithoutALandedState) {
  for (const bool landedStateKnown : {false, true}) {
    ChartModel chart;
    PackTracker tracker(chart, {});
    tracker.MarkArmed();
    if (landedStateKnown) tracker.MarkLandedStateKnown();
    for (PackSample s : Discharge(0, false)) {
      s.flying = false;
      tracker.Add(s);
    }
    const TrackedPack tracked = tracker.Finish();
    EXPECT_EQ(tracked.flights[0].flightDetected, !landedStateKnown);
    EXPECT_EQ(tracked.flights[0].verdict.Text(), landedStateKnown ? "No flight detected." : "Good");
  }
}

TEST(PackTracker, WarningsCountInFlightOnly) {
  ChartModel chart;
  PackTracker tracker(chart, {});
  PackSample grounded = Sample(0, 12.6, false);
  grounded.warnings = 2;
  tracker.Add(grounded);
  PackSample flying = Sample(3, 12.4, true);
  flying.warnings = 1;
  tracker.Add(flying);
  PackSample later = Sample(7, 12.2, true);
  later.warnings = 1;
  tracker.Add(later);
  EXPECT_FALSE(chart.voltageWarning2Line.active);
  EXPECT_TRUE(chart.voltageWarning1Line.active);
  EXPECT_DOUBLE_EQ(chart.voltageWarning1Line.position, Seconds(3));  // the first one stays
  EXPECT_EQ(tracker.Finish().flights[0].warning, VoltageWarning::kLevel1);
}

TEST(PackTracker, LevelOnlyLogsDrawTheLevelAndNoteTheFlight) {
  ChartModel chart;
  PackTrackerSettings settings;
  settings.levelOnly = true;
  PackTracker tracker(chart, settings);
  PackSample s = Sample(0, 0.0, false);
  s.remainingPercent = 80.0;
  tracker.Add(s);
  const TrackedPack tracked = tracker.Finish();
  EXPECT_FALSE(chart.voltage.active);
  EXPECT_TRUE(chart.capacity.active);
  EXPECT_TRUE(chart.voltage.points.empty());
  ASSERT_EQ(chart.capacity.points.size(), 1u);
  EXPECT_EQ(chart.capacity.points[0].y, 80.0);
  EXPECT_FALSE(tracked.flights[0].flightDetected);
}

TEST(PackTracker, LoggedCapacityIsKeptWhereASampleGivesNone) {
  ChartModel chart;
  PackTracker tracker(chart, {});  // no rule: the capacity comes from the log
  PackSample first = Sample(0, 12.6);
  first.remainingPercent = 90.0;
  tracker.Add(first);
  tracker.Add(Sample(1, 12.5));
  ASSERT_EQ(chart.capacity.points.size(), 2u);
  EXPECT_EQ(chart.capacity.points[1].y, 90.0);
}

TEST(Verdict, TableOrderTextsAndLamp) {
  int severity = 0;
  for (const VerdictRow& row : kVerdicts) {
    EXPECT_EQ(row.severity, severity++);
    EXPECT_EQ(VerdictFromText(row.text), row.verdict);
    EXPECT_EQ(RowOf(row.verdict).text, row.text);
  }
  EXPECT_EQ(RowOf(Verdict::kWaste).lampCaption, "Waste!");
  EXPECT_EQ(RowOf(Verdict::kCritical).lampCaption, "");
  // Reasons and other texts are no verdict.
  for (const NoVerdictRow& row : kNoVerdictReasons) {
    EXPECT_FALSE(VerdictFromText(row.text));
    EXPECT_EQ((FlightVerdict{std::nullopt, row.reason}.Text()), row.text);
  }
  EXPECT_FALSE(VerdictFromText("good"));
  EXPECT_FALSE(VerdictFromText(""));
}

// The history stores a verdict as its text and reads it back typed.
TEST(Verdict, EveryVerdictAndReasonReadsBackFromItsText) {
  for (const VerdictRow& row : kVerdicts) {
    const FlightVerdict verdict{row.verdict};
    EXPECT_EQ(FlightVerdictFromText(verdict.Text()), verdict) << row.text;
  }
  for (const NoVerdictRow& row : kNoVerdictReasons) {
    const FlightVerdict verdict{std::nullopt, row.reason};
    EXPECT_EQ(FlightVerdictFromText(verdict.Text()), verdict) << row.text;
  }
  EXPECT_EQ(FlightVerdictFromText(""), FlightVerdict{});
  EXPECT_EQ(FlightVerdictFromText("Waste"), FlightVerdict{});
}

}  // namespace
}  // namespace zelvana

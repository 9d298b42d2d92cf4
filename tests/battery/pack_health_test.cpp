/*
 * Checks how a pack's resistance, charge, energy and cell spread are worked out from logged
 * samples, and how the figures are written as protocol lines. Samples come either from a simulated
 * flight, whose true resistance is known, or from formulas in the test itself. They go one by one
 * into an estimator, and the figures are then asked for with the number of cells. The protocol
 * tests skip the estimator and start from a fixed set of figures, so a change in the estimation
 * cannot disturb them. The tests share constant tables and helpers but no estimator.
 */
#include "battery/pack_health_estimator.h"
#include "report/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tools/loggen/pack_model.h"

namespace zelvana {
namespace {

using loggen::PackModelOptions;
using loggen::PackProfile;

// The estimate over the readings of a simulated flight.
PackHealth EstimateFlight(const PackModelOptions& o, bool withCells = true) {
  const loggen::PackFlight flight = loggen::SimulatePackFlight(o);
  PackHealthEstimator estimator;
  for (const loggen::PackReading& r : flight.readings) {
    // Only time, voltage and current are copied. The logged charge and energy counters stay unset,
    // so the charge of a simulated flight has to come from integrating the current.
    PackHealthSample s;
    s.time = r.time;
    s.voltage = r.voltage;
    s.current = r.current;
    const auto count = static_cast<std::size_t>(withCells ? flight.cells : 0);
    // The span does not check its length: each reading must hold at least `count` cell voltages. A
    // count of 0 passes an empty span, a sample without cells.
    estimator.Add(s, std::span<const double>(r.cellVoltages.data(), count));
  }
  return estimator.Estimate(flight.cells);
}

// A pack of a drone: cells, capacity, hover current and resistance belong together (a small
// drone's pack has a high resistance and draws little).
PackModelOptions Pack(int cells, double capacityMah, double hoverAmps, double milliohm) {
  PackModelOptions o;
  o.cells = cells;
  o.capacityMah = capacityMah;
  o.hoverAmps = hoverAmps;
  // The tables give milliohms but the model takes ohms: 25 becomes 0.025. Tests that compare with
  // the model's value multiply by 1000 again.
  o.resistanceOhm = milliohm / 1000;
  o.currentNoise = 0.02 * hoverAmps;
  return o;
}

// One way of measuring and logging, independent of the pack. The current noise is a share of the
// hover current, so the same row suits a 1.5 A pack and a 50 A pack.
struct Sensors {
  const char* name;
  double voltageNoise = 0.01, currentNoiseShare = 0.02;
  double sampleHz = 10, currentHz = 0;
  double voltageLag = 0, currentDelay = 0;
  double voltageStep = 0, currentStep = 0;
  double flightSeconds = 480;
};

// The pack holds the true resistance the estimate is judged by; the name becomes the first half of
// the test's name.
struct ResistanceCase {
  const char* name;
  PackModelOptions pack;
};

// Resistance times hover current gives the sag at hover, the size of the signal to be measured:
// from 0.3 V (1.5 A through 200 mOhm) to 1.5 V (50 A through 30 mOhm). The resistance in each name
// has to be kept equal to the last argument by hand.
const ResistanceCase kPacks[] = {
    {"HeavyLift6S_10mOhm", Pack(6, 16000, 40, 10)}, {"Hexa6S_15mOhm", Pack(6, 10000, 30, 15)},
    {"Camera4S_25mOhm", Pack(4, 5000, 18, 25)},     {"WornCamera4S_40mOhm", Pack(4, 5200, 20, 40)},
    {"Big12S_30mOhm", Pack(12, 22000, 50, 30)},     {"Small3S_60mOhm", Pack(3, 2200, 8, 60)},
    {"Racer4S_80mOhm", Pack(4, 1500, 10, 80)},      {"Micro3S_120mOhm", Pack(3, 1300, 5, 120)},
    {"Tiny2S_200mOhm", Pack(2, 1000, 3, 200)},      {"Whoop1S_200mOhm", Pack(1, 500, 1.5, 200)},
};

// Each row changes only the values it names and keeps the defaults of `Sensors` for the rest, so a
// failing row points at its own disturbance. The designated initialisers must follow the order in
// which the fields are declared.
const Sensors kSensors[] = {
    {.name = "Clean"},
    {.name = "Noisy", .voltageNoise = 0.04, .currentNoiseShare = 0.05},
    {.name = "LaggingVoltageLateCurrent", .voltageLag = 0.3, .currentDelay = 0.2},
    {.name = "CurrentAt2HzHeld", .currentHz = 2},
    {.name = "OneHertz", .sampleHz = 1},
    {.name = "Quantised5HzCurrentAt25Hz",
     .sampleHz = 5,
     .currentHz = 25,
     .voltageStep = 0.01,
     .currentStep = 0.01},
    {.name = "SlowFilterCurrentAt1Hz", .voltageNoise = 0.03, .currentHz = 1, .voltageLag = 0.6},
    {.name = "TwoMinuteFlight", .flightSeconds = 120},
};

// Takes the options by value, so the shared table of packs stays as it is and only the returned
// copy carries the sensors' settings.
PackModelOptions With(PackModelOptions o, const Sensors& s, std::uint64_t seed) {
  o.seed = seed;
  o.voltageNoise = s.voltageNoise;
  // Replaces the noise that `Pack` had set. A share of 0.05 on a 40 A pack gives 2 A of noise, on
  // a 1.5 A pack 0.075 A.
  o.currentNoise = s.currentNoiseShare * o.hoverAmps;
  o.sampleHz = s.sampleHz;
  o.currentHz = s.currentHz;
  o.voltageLagSeconds = s.voltageLag;
  o.currentDelaySeconds = s.currentDelay;
  o.voltageStep = s.voltageStep;
  o.currentStep = s.currentStep;
  o.flightSeconds = s.flightSeconds;
  return o;
}

// The fixture has no state of its own; it only carries the pair of pack and sensors, so every
// combination is a test that can fail alone.
class ResistanceOfMixedFlights
    : public ::testing::TestWithParam<std::tuple<ResistanceCase, Sensors>> {};

TEST_P(ResistanceOfMixedFlights, WithinTenPercent) {
  const auto& [c, sensors] = GetParam();
  // Two seeds give two different simulations of the same case, so a figure that fits one run by
  // luck is less likely to pass.
  for (std::uint64_t seed : {1u, 2u}) {
    const PackHealth h = EstimateFlight(With(c.pack, sensors, seed));
    const double truth = c.pack.resistanceOhm * 1000;
    // An assertion that ends the test: without a current the figures compared below would be NaN,
    // and each comparison would fail without saying why.
    ASSERT_TRUE(h.hasCurrent);
    EXPECT_EQ(h.resistanceEvidence.noFigure, NoResistanceReason::kNone) << "seed " << seed;
    // The tolerance grows with the resistance: 1 mOhm either way for the 10 mOhm pack, 20 mOhm for
    // the 200 mOhm ones.
    EXPECT_NEAR(h.resistanceMilliohm, truth, 0.1 * truth) << "seed " << seed;
    EXPECT_NEAR(h.resistancePerCellMilliohm, h.resistanceMilliohm / c.pack.cells, 1e-9);
    // Six load steps are the fewest accepted here, and the hover-only test expects fewer than six.
    // A change of the estimator's minimum has to be made in both places.
    EXPECT_GE(h.resistanceEvidence.loadSteps, 6);
    // The figure has to lie within the middle half of the single steps' readings, or the quartiles
    // shown beside it would contradict it.
    EXPECT_LE(h.resistanceEvidence.lowerQuartileMilliohm, h.resistanceMilliohm);
    EXPECT_GE(h.resistanceEvidence.upperQuartileMilliohm, h.resistanceMilliohm);
  }
}

class NoFigureForHoverOnly : public ::testing::TestWithParam<std::tuple<ResistanceCase, Sensors>> {
};

// Steady hovering still has noise, lag and rounding in its readings. None of these may be taken
// for enough load changes to give a figure, so the same packs and sensors are run as for the mixed
// flights.
TEST_P(NoFigureForHoverOnly, TooFewLoadChanges) {
  const auto& [c, sensors] = GetParam();
  PackModelOptions o = With(c.pack, sensors, 3);
  o.profile = PackProfile::kHoverOnly;
  const PackHealth h = EstimateFlight(o);
  ASSERT_TRUE(h.hasCurrent);
  // NaN stands for a figure that could not be had; a 0 would read as a pack without resistance.
  EXPECT_TRUE(std::isnan(h.resistanceMilliohm));
  EXPECT_TRUE(std::isnan(h.resistancePerCellMilliohm));
  EXPECT_EQ(h.resistanceEvidence.noFigure, NoResistanceReason::kFewLoadSteps);
  EXPECT_LT(h.resistanceEvidence.loadSteps, 6);
  EXPECT_GT(h.usedMah, 0);  // the charge is still known
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<ResistanceCase, Sensors>>& info) {
  // Joins both names, as in "Camera4S_25mOhm_OneHertz". GoogleTest accepts only letters, digits
  // and underscores here and needs each name to be unique, which new table rows must respect.
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Ten packs times eight sensor rows make 80 tests, each flown with two seeds.
INSTANTIATE_TEST_SUITE_P(Packs, ResistanceOfMixedFlights,
                         ::testing::Combine(::testing::ValuesIn(kPacks),
                                            ::testing::ValuesIn(kSensors)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Packs, NoFigureForHoverOnly,
                         ::testing::Combine(::testing::ValuesIn(kPacks),
                                            ::testing::ValuesIn(kSensors)),
                         CaseName);

// Feeds a simulated flight's readings, with their cells, to each estimator.
void Feed(const loggen::PackFlight& flight, std::initializer_list<PackHealthEstimator*> to) {
  for (const loggen::PackReading& r : flight.readings) {
    const PackHealthSample s{.time = r.time, .voltage = r.voltage, .current = r.current};
    const std::span<const double> cells(r.cellVoltages.data(),
                                        static_cast<std::size_t>(flight.cells));
    // Every estimator gets the very same samples in the same order, so a difference between their
    // figures comes from the estimators and not from the simulated noise.
    for (PackHealthEstimator* e : to) e->Add(s, cells);
  }
}

// Long logs are merged into time buckets; a small limit does that to short flights here. The
// figures stay within 1 % of those over every sample, the charge is exact.
TEST(PackHealth, MergedSamplesGiveTheFiguresOfEverySample) {
  // At 50 Hz a flight of 480 s has about 24,000 readings, far above the limit of 4096 used below,
  // so merging is sure to take place.
  const Sensors dense[] = {
      {.name = "Dense", .sampleHz = 50},
      {.name = "DenseNoisyCurrentAt5HzHeld",
       .voltageNoise = 0.04,
       .currentNoiseShare = 0.05,
       .sampleHz = 50,
       .currentHz = 5},
  };
  for (const ResistanceCase& c : kPacks)
    for (const Sensors& sensors : dense) {
      SCOPED_TRACE(std::string(c.name) + "_" + sensors.name);
      const loggen::PackFlight flight = loggen::SimulatePackFlight(With(c.pack, sensors, 1));
      // The two differ only in the limit given to the constructor; the first keeps the default and
      // serves as the reference.
      PackHealthEstimator exact, merged(4096);
      Feed(flight, {&exact, &merged});
      const PackHealth e = exact.Estimate(flight.cells), m = merged.Estimate(flight.cells);
      // The charge may differ by one part in 1e9 only, the energy by one in 1000: energy
      // multiplies voltage by current, and the mean of a product is not the product of the means.
      EXPECT_NEAR(m.usedMah, e.usedMah, 1e-9 * e.usedMah);
      EXPECT_NEAR(m.usedWh, e.usedWh, 1e-3 * e.usedWh);
      // A single cell has no other to differ from, so the one-cell pack has no spread to compare.
      if (flight.cells > 1) {
        EXPECT_NEAR(m.maxCellSpreadVolt, e.maxCellSpreadVolt, 1e-3);
      }
      // The buckets move the windows by up to half a bucket: the figure moves within its own
      // scatter, and stays as close to the truth.
      EXPECT_EQ(m.resistanceEvidence.noFigure, e.resistanceEvidence.noFigure);
      // For a 25 mOhm pack this allows 0.5 mOhm between the two estimates, and the next check 0.75
      // mOhm from the true value.
      EXPECT_NEAR(m.resistanceMilliohm, e.resistanceMilliohm, 0.02 * e.resistanceMilliohm);
      EXPECT_NEAR(m.resistanceMilliohm, c.pack.resistanceOhm * 1000,
                  0.03 * c.pack.resistanceOhm * 1000);
      EXPECT_NEAR(m.resistanceEvidence.loadSteps, e.resistanceEvidence.loadSteps,
                  0.1 * e.resistanceEvidence.loadSteps);
    }
}

// A log that holds its flight twice (the times repeat) reads as the flight once, merged or not.
TEST(PackHealth, AFlightLoggedTwiceCountsOnce) {
  const loggen::PackFlight flight = loggen::SimulatePackFlight(Pack(4, 5000, 18, 25));
  // The first limit is the estimator's own bound for exact samples, the second is small enough to
  // force merging, so the repeat is tried on both paths.
  for (const std::size_t limit : {PackHealthEstimator::kExactSamples, std::size_t{1024}}) {
    SCOPED_TRACE(limit);
    PackHealthEstimator once(limit), twice(limit);
    Feed(flight, {&once, &twice});
    // The second pass starts again at the first reading's time, so the estimator sees time jump
    // back by a whole flight and then meets each time once more.
    Feed(flight, {&twice});
    const PackHealth a = once.Estimate(4), b = twice.Estimate(4);
    EXPECT_NEAR(b.usedMah, a.usedMah, 1e-9 * a.usedMah);
    EXPECT_NEAR(b.usedWh, a.usedWh, 1e-9 * a.usedWh);
    EXPECT_NEAR(b.resistanceMilliohm, a.resistanceMilliohm, 0.01 * a.resistanceMilliohm);
  }
}

// Samples built by hand: `voltage(t, q)` and `current(t)` at the given rates; q is the charge
// drawn in ampere-hours (integrated here at 1 kHz).
template <typename Current, typename Voltage>
PackHealthEstimator Build(double seconds, double voltageHz, double currentHz, Current current,
                          Voltage voltage) {
  // Walks in steps of 1 ms and adds a sample whenever a voltage or a current is due. Charge is
  // summed on every step, not only on the sampled ones, so the open-circuit voltage follows the
  // true current even where the current is logged rarely.
  PackHealthEstimator e;
  double q = 0, nextV = 0, nextI = 0;
  for (double t = 0; t <= seconds; t += 0.001) {
    q += current(t) * 0.001 / 3600;
    // The slack of 1e-9 s keeps a tiny rounding shortfall in `t` from delaying a reading to the
    // next millisecond.
    const bool v = t >= nextV - 1e-9, i = t >= nextI - 1e-9;
    if (!v && !i) continue;
    // Only the readings that are due are filled in. At 10 Hz and 3 Hz the sample at 0 s has both,
    // the one at 0.1 s a voltage only and the one at 0.334 s a current only.
    PackHealthSample s;
    s.time = t;
    if (v) {
      s.voltage = voltage(t, q);
      nextV += 1 / voltageHz;
    }
    if (i) {
      s.current = current(t);
      nextI += 1 / currentHz;
    }
    e.Add(s);
  }
  // Hands back the estimator rather than its figures, so a caller can still set a current ceiling
  // before asking for the estimate.
  return e;
}

// 10 A and 25 A in turns of 10 s.
double SquareCurrent(double t) { return std::fmod(t, 20.0) < 10 ? 10.0 : 25.0; }

TEST(PackHealth, CurrentAtAnotherRateIsPairedWithTheVoltageByTime) {
  // Each change of 15 A moves the voltage by 0.45 V. In 300 s the load changes 29 times between
  // the ends, which leaves room above the 20 steps asked for below.
  const double r = 0.030;
  // Voltage at 10 Hz and current at 3 Hz in samples of their own.
  const PackHealth h = Build(300, 10, 3, SquareCurrent, [&](double t, double q) {
                         return 16.6 - 0.4 * q - r * SquareCurrent(t);
                       }).Estimate(4);
  EXPECT_NEAR(h.resistanceMilliohm, 30, 0.6);
  EXPECT_NEAR(h.resistancePerCellMilliohm, 7.5, 0.15);
  EXPECT_NEAR(h.resistanceEvidence.medianStepAmps, 15, 0.5);
  EXPECT_GE(h.resistanceEvidence.loadSteps, 20);
}

TEST(PackHealth, TheFallingOpenCircuitVoltageIsTakenOut) {
  // Abrupt rises of the current and slow ramps back (which are no steps): every step is a rise,
  // so a fall of the open-circuit voltage across a step would add to every one of them.
  const auto current = [](double t) {
    // Each turn of 30 s holds 10 A for 8 s, jumps to 30 A for 8 s and then sinks over 14 s, about
    // 1.4 A per second. Over 600 s that gives 20 jumps, all upward.
    const double s = std::fmod(t, 30.0);
    return s < 8 ? 10.0 : s < 16 ? 30.0 : 30.0 - 20.0 * (s - 16) / 14;
  };
  // The 20 A jump drops 0.2 V. An error of 10 % is 0.02 V, which at 2 V per ampere-hour is just
  // 0.01 Ah, or 1.2 s at 30 A.
  const double r = 0.010;
  // A steep open-circuit voltage: 2 V per ampere-hour (a small, nearly empty pack).
  const PackHealth h = Build(600, 10, 10, current, [&](double t, double q) {
                         return 16.0 - 2.0 * q - r * current(t);
                       }).Estimate(4);
  // Without the correction each step would read about 10 % high.
  EXPECT_NEAR(h.resistanceMilliohm, 10, 0.3);
}

// Load steps up to a current sensor's ceiling read too few amperes for the voltage they drop:
// with the ceiling known they give no figure, and the steps below it give the true one.
TEST(PackHealth, StepsThatReachTheCurrentCeilingAreLeftOut) {
  const double r = 0.010, ceiling = 40;
  const auto drawn = [](double t) {
    // Each minute has one pulse to 30 A, below the ceiling, and one to 50 A, above it, so good and
    // clipped steps come in equal numbers.
    const double s = std::fmod(t, 60.0);
    return s < 10 ? 10.0 : s < 20 ? 30.0 : s < 30 ? 10.0 : s < 40 ? 50.0 : 10.0;
  };
  const auto estimate = [&](bool ceilingKnown) {
    // The logged current is cut at 40 A while the voltage still follows the full 50 A, as with a
    // real sensor at its limit. Here the open-circuit voltage does not fall, so clipping is the
    // only disturbance.
    PackHealthEstimator e = Build(
        900, 10, 10, [&](double t) { return std::min(drawn(t), ceiling); },
        [&](double t, double) { return 16.0 - r * drawn(t); });
    // The ceiling is set after all samples were added, so it has to act when the estimate is made
    // and not as samples arrive.
    if (ceilingKnown) e.SetCurrentCeiling(ceiling, 0.15);
    return e.Estimate(4);
  };
  const PackHealth known = estimate(true), unknown = estimate(false);
  EXPECT_NEAR(known.resistanceMilliohm, 10, 0.3);
  // Both estimators hold the same samples, so fewer steps here means that the clipped ones were
  // left out rather than corrected.
  EXPECT_LT(known.resistanceEvidence.loadSteps, unknown.resistanceEvidence.loadSteps);
  // Without it the clipped steps (0.4 V over 30 A read) pull the figure up.
  EXPECT_GT(unknown.resistanceEvidence.upperQuartileMilliohm, 12);
}

TEST(PackHealth, WithoutCurrentThereIsNothing) {
  PackHealthEstimator voltageOnly;
  PackHealthEstimator zeros;  // a voltage-only monitor that writes 0 A
  for (int k = 0; k < 600; ++k) {
    PackHealthSample s;
    s.time = k * 0.1;
    s.voltage = 16.0 - k * 0.001;
    s.usedMah = 0;
    // This call has to come before the current is set: both estimators are fed from the same
    // sample, and this one must see no current at all.
    voltageOnly.Add(s);
    s.current = 0;
    zeros.Add(s);
  }
  for (const PackHealthEstimator* e : {&voltageOnly, &zeros}) {
    const PackHealth h = e->Estimate(4);
    EXPECT_FALSE(h.hasCurrent);
    EXPECT_TRUE(std::isnan(h.resistanceMilliohm));
    EXPECT_TRUE(std::isnan(h.usedMah));
    EXPECT_TRUE(std::isnan(h.usedWh));
    EXPECT_TRUE(std::isnan(h.maxCellSpreadVolt));
    // The protocol already has two lines. Without a current nothing may be added, not even the
    // heading, so the size stays 2.
    std::vector<std::string> protocol = {"Battery quality: Good", ""};
    WritePackHealth(h, protocol);
    EXPECT_EQ(protocol.size(), 2u);
  }
  // An estimator without samples must give an answer too, not fail.
  EXPECT_FALSE(PackHealthEstimator().Estimate(4).hasCurrent);
}

TEST(PackHealth, ChargeAndEnergyIntegratedWithoutCounters) {
  PackHealthEstimator e;
  // 10 A at 16 V for 360 s: 1000 mAh and 16 Wh.
  for (int k = 0; k <= 3600; ++k) e.Add({.time = k * 0.1, .voltage = 16.0, .current = 10.0});
  const PackHealth h = e.Estimate(4);
  // The 3601 samples enclose 3600 intervals of 0.1 s, exactly 360 s; one interval more or less
  // would be off by 0.28 mAh, far outside the tolerance.
  EXPECT_NEAR(h.usedMah, 1000, 1e-6);
  EXPECT_NEAR(h.usedWh, 16, 1e-6);
}

TEST(PackHealth, GapsAreNotBridged) {
  PackHealthEstimator e;
  // 100 s, a gap of 60 s (the logger stopped), 100 s: 10 A over 200 s counted, not over 260 s.
  for (int k = 0; k <= 1000; ++k) e.Add({.time = k * 0.1, .voltage = 16.0, .current = 10.0});
  for (int k = 0; k <= 1000; ++k) e.Add({.time = 160 + k * 0.1, .voltage = 16.0, .current = 10.0});
  // Ampere-seconds divided by 3.6 are milliampere-hours: 2000 A s give 555.6 mAh. With the gap
  // bridged it would be 722.2 mAh.
  EXPECT_NEAR(e.Estimate(4).usedMah, 10 * 200 / 3.6, 1e-6);
  // Samples minutes apart are no integral at all: unknown, not zero.
  PackHealthEstimator sparse;
  // Every interval here is as long as the gap above, so none of them counts and nothing is left to
  // sum.
  for (int k = 0; k < 10; ++k) sparse.Add({.time = k * 60.0, .voltage = 16.0, .current = 10.0});
  EXPECT_TRUE(std::isnan(sparse.Estimate(4).usedMah));
}

TEST(PackHealth, LoggedCountersCountTheirRisesAcrossAReset) {
  PackHealthEstimator e;
  // The counters start at 250 mAh (drawn before the log began), rise by 500, are reset to 0
  // and rise by 300 again; the current integrates to something else.
  const double mah[] = {250, 500, 750, 0, 100, 300};
  // Rises of 9 Wh before the reset and 4 Wh after it make 13 Wh; the fall to 0 is not subtracted.
  const double wh[] = {3, 6, 12, 0, 2, 4};
  for (int k = 0; k < 6; ++k)
    e.Add({.time = k * 1.0,
           .voltage = 16.0,
           .current = 1.0,
           .usedMah = mah[k],
           .usedWh = wh[k],
           .loggedResistanceOhm = k < 5 ? 0.020 + 0.001 * k : 0.0});
  const PackHealth h = e.Estimate(4);
  // 1 A over 5 s integrates to about 1.4 mAh, so 800 can only come from the counters.
  EXPECT_DOUBLE_EQ(h.usedMah, 800);
  EXPECT_DOUBLE_EQ(h.usedWh, 13);
  // The last estimate the autopilot gave (a 0 is no estimate).
  EXPECT_DOUBLE_EQ(h.loggedResistanceMilliohm, 24);
}

TEST(PackHealth, CountersThatNeverRiseGiveWayToTheIntegral) {
  // A counter stuck at 0 is present but says nothing. Taking it at its word would report no charge
  // used for a pack that delivered 1000 mAh.
  PackHealthEstimator e;
  for (int k = 0; k <= 3600; ++k)
    e.Add({.time = k * 0.1, .voltage = 16.0, .current = 10.0, .usedMah = 0, .usedWh = 0});
  const PackHealth h = e.Estimate(4);
  EXPECT_NEAR(h.usedMah, 1000, 1e-6);
  EXPECT_NEAR(h.usedWh, 16, 1e-6);
}

TEST(PackHealth, LargestCellSpreadUnderLoad) {
  PackHealthEstimator e;
  for (int k = 0; k < 100; ++k) {
    const bool flying = k >= 20 && k < 80;
    // The pack voltage is the same throughout, so the current is what tells the samples under load
    // from those on the ground.
    const double current = flying ? 20.0 : 0.3;
    // On the ground one cell reads 0.2 V low (a loose balance lead) and is passed over; in the
    // air the spread reaches 0.045 V at sample 50. A 0 is a cell that is not measured.
    const double low = flying ? (k == 50 ? 3.755 : 3.78) : 3.6;
    // Counted as a cell, the 0 would make a spread of 3.8 V. The other samples in the air give
    // 3.80 - 3.78 = 0.02 V, sample 50 gives 3.80 - 3.755 = 0.045 V.
    const std::vector<double> cells = {3.80, 3.79, low, 0.0};
    e.Add({.time = k * 0.1, .voltage = 11.4, .current = current}, cells);
  }
  EXPECT_NEAR(e.Estimate(3).maxCellSpreadVolt, 0.045, 1e-6);

  // Cells that all read the pack's mean are no measurement.
  PackHealthEstimator copies;
  for (int k = 0; k < 100; ++k) {
    const std::vector<double> cells = {3.8, 3.8, 3.8};
    copies.Add({.time = k * 0.1, .voltage = 11.4, .current = 20.0}, cells);
  }
  // Equal values say nothing about the balance, so the spread is unknown; a 0 would claim a
  // perfectly balanced pack.
  EXPECT_TRUE(std::isnan(copies.Estimate(3).maxCellSpreadVolt));
}

TEST(PackHealth, SamplesOutOfOrderAreSorted) {
  loggen::PackModelOptions o = Pack(4, 5000, 18, 25);
  const loggen::PackFlight flight = loggen::SimulatePackFlight(o);
  PackHealthEstimator ordered, shuffled;
  std::vector<PackHealthSample> samples;
  for (const loggen::PackReading& r : flight.readings)
    samples.push_back({.time = r.time, .voltage = r.voltage, .current = r.current});
  for (const PackHealthSample& s : samples) ordered.Add(s);
  // Pairs swapped: each odd sample before the even one.
  for (std::size_t k = 0; k + 1 < samples.size(); k += 2) {
    // The times arrive as 1, 0, 3, 2 and so on, so every second call steps back in time.
    shuffled.Add(samples[k + 1]);
    shuffled.Add(samples[k]);
  }
  // With an odd number of samples the last has no partner; left out, the two estimators would not
  // hold the same data.
  if (samples.size() % 2) shuffled.Add(samples.back());
  EXPECT_DOUBLE_EQ(shuffled.Estimate(4).resistanceMilliohm, ordered.Estimate(4).resistanceMilliohm);
}

TEST(PackHealth, DamagedValuesAreNoReadings) {
  PackHealthEstimator e;
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k <= 3600; ++k) {
    e.Add({.time = k * 0.1, .voltage = 16.0, .current = 10.0});
    // Finite but absurd values, which a check for infinity or NaN alone would let through.
    e.Add({.time = k * 0.1 + 0.05, .voltage = 1e300, .current = -1e300});
    // Voltage and current are plausible here, so the time alone has to rule the sample out.
    e.Add({.time = inf, .voltage = 16.0, .current = 10.0});
    e.Add({.time = k * 0.1 + 0.07, .voltage = -inf, .current = std::nan("")});
  }
  const PackHealth h = e.Estimate(4);
  // The damaged samples lie between the good ones, 0.05 s and 0.07 s after each. They must neither
  // add charge nor break the intervals around them, or the full 1000 mAh would not be reached.
  EXPECT_NEAR(h.usedMah, 1000, 1e-6);
  EXPECT_NEAR(h.usedWh, 16, 1e-6);
}

TEST(PackHealth, ClearStartsAnotherPack) {
  PackHealthEstimator e;
  for (int k = 0; k <= 100; ++k) e.Add({.time = k * 0.1, .voltage = 16.0, .current = 10.0});
  e.Clear();
  EXPECT_EQ(e.Size(), 0u);
  for (int k = 0; k <= 36; ++k) e.Add({.time = 100 + k * 1.0, .voltage = 16.0, .current = 5.0});
  // 5 A for 36 s are 180 A s, or 50 mAh. Had the first pack's 10 s at 10 A been kept, 27.8 mAh
  // would come on top.
  EXPECT_NEAR(e.Estimate(4).usedMah, 50, 1e-6);
}

// Values with more digits than the protocol prints, so that rounding shows: 699.8 s must become
// 11:40, while cutting off the fraction would give 11:39. The reserve keeps its default, printed
// as 3.5 V/cell.
PackHealth Figures() {
  PackHealth h;
  h.hasCurrent = true;
  h.resistanceMilliohm = 38.4;
  h.resistancePerCellMilliohm = 9.6;
  h.resistanceEvidence = {.loadSteps = 14,
                          .lowerQuartileMilliohm = 34.2,
                          .upperQuartileMilliohm = 41.4,
                          .medianStepAmps = 8,
                          .noFigure = NoResistanceReason::kNone};
  h.loggedResistanceMilliohm = 36;
  h.usedMah = 3120.4;
  h.usedWh = 46.24;
  h.maxCellSpreadVolt = 0.0614;
  h.capacityMah = 4310.2;
  h.capacityEvidence = {.startVoltsPerCell = 4.1903,
                        .endVoltsPerCell = 3.7598,
                        .startSocPercent = 98.9,
                        .endSocPercent = 26.6,
                        .chargeMah = 3116,
                        .noFigure = NoCapacityReason::kNone};
  h.ratedCapacityMah = 5000;
  h.stateOfHealthPercent = 86.2;
  h.enduranceSeconds = 699.8;
  h.enduranceAmps = 18.24;
  return h;
}

TEST(PackHealthProtocol, EveryFigure) {
  // The list already ends in an empty line, so the heading must follow it without a second one.
  std::vector<std::string> protocol = {"Battery quality: Good", ""};
  WritePackHealth(Figures(), protocol);
  EXPECT_EQ(protocol, (std::vector<std::string>{
                          "Battery quality: Good",
                          "",
                          "Pack health",
                          "Resistance:      38 mOhm (9.6 mOhm per cell)",
                          "Load steps:      14, middle half 34.2 to 41.4 mOhm",
                          "Logged estimate: 36 mOhm",
                          "Charge used:     3120 mAh, 46.2 Wh",
                          "Capacity:        4310 mAh (86 % of 5000 mAh rated)",
                          "Rest voltage:    4.190 V/cell (99 %) to 3.760 V/cell (27 %)",
                          "Endurance:       11:40 min to 3.5 V/cell at 18.2 A",
                          "Cell spread:     0.061 V under load",
                      }));
}

TEST(PackHealthProtocol, CapacityLines) {
  struct Case {
    const char* name;
    PackHealth health;
    std::vector<std::string> lines;  // after "Charge used"
  };
  PackHealth unrated = Figures();
  // Without a rated capacity the bracket with the percentage and the rating is dropped from the
  // capacity line.
  unrated.ratedCapacityMah = unrated.stateOfHealthPercent = PackHealth::kNoValue;
  unrated.reserve = {EnduranceReserve::Kind::kChargePercent, 20};
  // 7260 s are written as 121:00, so the minutes run on past 60 and no hours appear.
  unrated.enduranceSeconds = 7260;
  PackHealth shallow = Figures();
  shallow.capacityMah = shallow.stateOfHealthPercent = shallow.enduranceSeconds =
      PackHealth::kNoValue;
  shallow.capacityEvidence.endVoltsPerCell = 4.02;
  shallow.capacityEvidence.endSocPercent = 80;
  shallow.capacityEvidence.noFigure = NoCapacityReason::kShallowDischarge;
  // Copied after `shallow` is complete, as is `uncertain` below; a later change to `shallow`
  // reaches both and their expected lines.
  PackHealth noRest = shallow;
  // With one of the two rest voltages gone there is no pair to show, so the whole rest voltage
  // line is left out.
  noRest.capacityEvidence.endVoltsPerCell = PackHealth::kNoValue;
  noRest.capacityEvidence.noFigure = NoCapacityReason::kNoRestVoltage;
  PackHealth uncertain = shallow;
  uncertain.capacityEvidence.noFigure = NoCapacityReason::kUncertain;
  PackHealth noSag = Figures();
  // The capacity is still known here, so the endurance line stays and gives its reason. In the
  // cases without a capacity that line is left out altogether.
  noSag.enduranceSeconds = PackHealth::kNoValue;
  noSag.reserve.value = 3.45;
  const Case cases[] = {
      {"Unrated",
       unrated,
       {"Capacity:        4310 mAh", "Rest voltage:    4.190 V/cell (99 %) to 3.760 V/cell (27 %)",
        "Endurance:       121:00 min to 20 % at 18.2 A"}},
      {"Shallow",
       shallow,
       {"Capacity:        no figure (too shallow a discharge)",
        "Rest voltage:    4.190 V/cell (99 %) to 4.020 V/cell (80 %)"}},
      {"NoRest", noRest, {"Capacity:        no figure (no rest voltage)"}},
      {"Uncertain",
       uncertain,
       {"Capacity:        no figure (the rest voltages leave the charge uncertain)",
        "Rest voltage:    4.190 V/cell (99 %) to 4.020 V/cell (80 %)"}},
      {"NoResistanceForTheReserve",
       noSag,
       {"Capacity:        4310 mAh (86 % of 5000 mAh rated)",
        "Rest voltage:    4.190 V/cell (99 %) to 3.760 V/cell (27 %)",
        "Endurance:       no figure (no resistance for the sag to 3.45 V/cell)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> protocol;
    WritePackHealth(c.health, protocol);
    const auto charge = std::find_if(protocol.begin(), protocol.end(), [](const std::string& l) {
      return l.starts_with("Charge used:");
    });
    // Has to stop the test: if the line were not found, the range below would start past the end
    // of the list.
    ASSERT_NE(charge, protocol.end());
    // Compares just the lines between "Charge used" and the last one, so an extra or absent line
    // fails as well as a wrong one.
    EXPECT_EQ(std::vector<std::string>(charge + 1, protocol.end() - 1), c.lines);
    EXPECT_EQ(protocol.back(), "Cell spread:     0.061 V under load");
  }
}

TEST(PackHealthProtocol, NoFigureAndTheReason) {
  PackHealth h = Figures();
  h.resistanceMilliohm = h.resistancePerCellMilliohm = PackHealth::kNoValue;
  h.loggedResistanceMilliohm = h.usedWh = h.maxCellSpreadVolt = PackHealth::kNoValue;
  h.resistanceEvidence.noFigure = NoResistanceReason::kStepsDisagree;
  // A smaller value shows that the quartiles are written with three significant digits: 4.26
  // beside 41.4.
  h.resistanceEvidence.lowerQuartileMilliohm = 4.26;
  std::vector<std::string> protocol = {"Battery quality: Good"};  // no empty line yet
  WritePackHealth(h, protocol);
  EXPECT_EQ(protocol, (std::vector<std::string>{
                          "Battery quality: Good",
                          "",
                          "Pack health",
                          "Resistance:      no figure (the load steps disagree)",
                          "Load steps:      14, middle half 4.26 to 41.4 mOhm",
                          "Charge used:     3120 mAh",
                          "Capacity:        4310 mAh (86 % of 5000 mAh rated)",
                          "Rest voltage:    4.190 V/cell (99 %) to 3.760 V/cell (27 %)",
                          "Endurance:       11:40 min to 3.5 V/cell at 18.2 A",
                      }));
  h.resistanceEvidence.noFigure = NoResistanceReason::kFewLoadSteps;
  h.resistanceEvidence.loadSteps = 2;
  // Starting from an empty list, the heading comes first with no blank line above it, so the
  // resistance is at index 1.
  protocol.clear();
  WritePackHealth(h, protocol);
  EXPECT_EQ(protocol[1], "Resistance:      no figure (too few load changes)");
  // The quartiles are still set in `h`, so the writer itself has to leave them out for so few
  // steps.
  EXPECT_EQ(protocol[2], "Load steps:      2");  // no spread of two steps
}

}  // namespace
}  // namespace zelvana

#include "battery/rest_voltage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "battery/health_numerics.h"
#include "battery/load_steps.h"

namespace zelvana::health_estimate {
namespace {

// Under load: at least this, and this share of the flight current.
constexpr double kMinLoadAmps = 0.5;
constexpr double kLoadShare = 0.3;
// At rest: the current at most this share of the flight current (and kMinLoadAmps), over the
// last seconds of the quiet stretch, from at least this many voltage samples.
constexpr double kQuietShare = 0.15;
constexpr double kRestSeconds = 10.0;
constexpr double kMinRestSamples = 3;
// A log that starts or ends in the air: its steady current is sought this close to the end, in
// windows as long as a load step's.
constexpr double kSteadySearchSeconds = 30.0;
constexpr double kSteadyLoadShare = 0.1;  // the current's deviation in such a window, at most

// The sums over the samples of one end of the flight at rest.
struct RestSums {
  double weight = 0, volts = 0, amps = 0, drawnAh = 0;
  void Add(const PairedSample& s) {
    weight += s.weight;
    volts += s.weight * s.volts;
    amps += s.weight * s.amps;
    drawnAh += s.weight * s.drawnAh;
  }
  // The mean voltage with the sag of the mean current at `ohm` added back.
  RestPoint Rest(double ohm) const { return {(volts + amps * ohm) / weight, drawnAh / weight}; }
};

struct RestEnds {
  RestSums start, end;
};

// The quiet samples (current at most `quietAmps`) of the last kRestSeconds before the load
// first rises above `loadAmps`, and of the last kRestSeconds of the log after the load last
// fell below it.
RestEnds FindRestEnds(const std::vector<PairedSample>& paired, double loadAmps, double quietAmps) {
  RestEnds ends;
  const auto loaded = [&](const PairedSample& s) { return s.amps > loadAmps; };
  const auto quiet = [&](const PairedSample& s) { return s.amps <= quietAmps; };
  const auto takeoff = std::find_if(paired.begin(), paired.end(), loaded);
  if (takeoff == paired.end()) return ends;  // never under load: no discharge to measure
  // Back from `from` to the last quiet sample before `until`, then kRestSeconds before that.
  const auto addQuietStretch = [&](auto from, auto until, RestSums& sums) {
    const auto lastQuiet = std::find_if(from, until, quiet);
    if (lastQuiet == until) return;
    const double latest = lastQuiet->time;
    for (auto s = lastQuiet; s != until && s->time > latest - kRestSeconds; ++s)
      if (quiet(*s)) sums.Add(*s);
  };
  // Before take-off: back from it.
  addQuietStretch(std::make_reverse_iterator(takeoff), paired.rend(), ends.start);
  // After landing: back from the end of the log to just after the last loaded sample.
  const auto landing = std::find_if(paired.rbegin(), paired.rend(), loaded).base();
  addQuietStretch(paired.rbegin(), std::make_reverse_iterator(landing), ends.end);
  return ends;
}

// Where the log has no quiet stretch at one end (it starts or ends in the air): the loaded
// voltage plus I x R over the first (or last) window of steady current near that end, with the
// pack's measured resistance; none without one.
RestPoint SteadyLoadEnd(const std::vector<PairedSample>& paired, bool atStart, double ohm) {
  if (!(ohm > 0) || paired.empty()) return {};
  const std::size_t n = paired.size();
  const auto at = [&](std::size_t k) -> const PairedSample& {
    return atStart ? paired[k] : paired[n - 1 - k];
  };
  const double edge = at(0).time;
  // Running sums from the edge inwards over the stretch searched, so that each window is a
  // difference of two of them.
  std::vector<RestSums> sums(1);
  std::vector<double> squares(1, 0.0);
  for (std::size_t k = 0;
       k < n && std::fabs(at(k).time - edge) <= kSteadySearchSeconds + kStepWindowSeconds; ++k) {
    RestSums next = sums.back();
    next.Add(at(k));
    sums.push_back(next);
    squares.push_back(squares.back() + at(k).weight * at(k).meanSquareAmps);
  }
  const std::size_t searched = sums.size() - 1;
  std::size_t last = 0;  // one past the window's last sample
  for (std::size_t k = 0; k < searched && std::fabs(at(k).time - edge) <= kSteadySearchSeconds;
       ++k) {
    last = std::max(last, k);
    while (last < searched && std::fabs(at(last).time - at(k).time) < kStepWindowSeconds) ++last;
    RestSums window;
    window.weight = sums[last].weight - sums[k].weight;
    window.volts = sums[last].volts - sums[k].volts;
    window.amps = sums[last].amps - sums[k].amps;
    window.drawnAh = sums[last].drawnAh - sums[k].drawnAh;
    if (window.weight < kMinRestSamples) continue;
    const double mean = window.amps / window.weight;
    const double meanSquare = (squares[last] - squares[k]) / window.weight;
    const double deviation = std::sqrt(std::max(0.0, meanSquare - mean * mean));
    if (mean > 0 && deviation <= kSteadyLoadShare * mean) return window.Rest(ohm);
  }
  return {};
}

// One end: the quiet stretch where it has enough samples, else a steady stretch under load.
RestPoint EndPoint(const RestSums& quiet, const std::vector<PairedSample>& paired, bool atStart,
                   const SagResistance& resistance) {
  return quiet.weight >= kMinRestSamples ? quiet.Rest(resistance.restOhm)
                                         : SteadyLoadEnd(paired, atStart, resistance.measuredOhm);
}

// The mean current over the samples above `amps` (the flight in the air); NaN where none is.
double MeanCurrentAbove(const std::vector<PairedSample>& paired, double amps) {
  double weight = 0, sum = 0;
  for (const PairedSample& s : paired)
    if (s.amps > amps) {
      weight += s.weight;
      sum += s.weight * s.amps;
    }
  return weight > 0 ? sum / weight : kNaN;
}

}  // namespace

FlightCurrents FlightCurrentsOf(double flightAmps) {
  return {flightAmps, std::max(kMinLoadAmps, kLoadShare * flightAmps)};
}

CapacityInput CapacityInputOf(const std::vector<PairedSample>& paired, std::int32_t cells,
                              const FlightCurrents& currents, const SagResistance& resistance) {
  CapacityInput input;
  input.cells = cells;
  input.resistanceOhm = resistance.measuredOhm;
  const double quietAmps = std::max(kMinLoadAmps, kQuietShare * currents.flightAmps);
  const RestEnds ends = FindRestEnds(paired, currents.loadAmps, quietAmps);
  input.start = EndPoint(ends.start, paired, true, resistance);
  input.end = EndPoint(ends.end, paired, false, resistance);
  input.meanFlightAmps = MeanCurrentAbove(paired, currents.loadAmps);
  return input;
}

}  // namespace zelvana::health_estimate

/*
 * Turns a scenario of flights into the text of a radio log plus one truth record per sample line.
 * GenerateRadioLog walks the flights in order, has SimulatePackFlight produce the readings of each
 * pack, turns each reading into a LineState and hands it to Writer. Writer formats the line by the
 * columns of the latest header and stores in the truth record the same rounded numbers it prints.
 * The header therefore has to come before the lines that use it. The log time and Writer's random
 * stream run on across all flights, so a change to an early line can alter everything after it.
 */
#include "tools/loggen/radio.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "tools/loggen/pack_model.h"
#include "tools/loggen/random.h"
#include "tools/loggen/text_out.h"

namespace zelvana::loggen {
namespace {

// The columns a generated log can have.
enum class Col : std::uint8_t {
  kRss1,
  kRss2,
  kRQly,
  kRSnr,
  kAnt,
  kRfmd,
  kTpwr,
  kTRss,
  kTQly,
  kTSnr,
  kRxBt,
  kCurr,
  kCapa,
  kBatPct,
  kFm,
  kVfas,
  kCels,
  kRssi,
  kFuel,
  kAlt,
  kRud,
  kEle,
  kThr,
  kAil,
  kSA,
  kSB,
  kTxBat,
};

std::string_view ColumnName(Col c) {
  switch (c) {
    case Col::kRss1:
      return "1RSS(dB)";
    case Col::kRss2:
      return "2RSS(dB)";
    case Col::kRQly:
      return "RQly(%)";
    case Col::kRSnr:
      return "RSNR(dB)";
    case Col::kAnt:
      return "ANT";
    case Col::kRfmd:
      return "RFMD";
    case Col::kTpwr:
      return "TPWR(mW)";
    case Col::kTRss:
      return "TRSS(dB)";
    case Col::kTQly:
      return "TQly(%)";
    case Col::kTSnr:
      return "TSNR(dB)";
    case Col::kRxBt:
      return "RxBt(V)";
    case Col::kCurr:
      return "Curr(A)";
    case Col::kCapa:
      return "Capa(mAh)";
    case Col::kBatPct:
      return "Bat%(%)";
    case Col::kFm:
      return "FM";
    case Col::kVfas:
      return "VFAS(V)";
    case Col::kCels:
      return "Cels(V)";
    case Col::kRssi:
      return "RSSI(dB)";
    case Col::kFuel:
      return "Fuel(%)";
    case Col::kAlt:
      return "Alt(m)";
    case Col::kRud:
      return "Rud";
    case Col::kEle:
      return "Ele";
    case Col::kThr:
      return "Thr";
    case Col::kAil:
      return "Ail";
    case Col::kSA:
      return "SA";
    case Col::kSB:
      return "SB";
    case Col::kTxBat:
      return "TxBat(V)";
  }
  return "";
}

// The order of each list is the field order of the log, since Writer uses it both for the header
// and for every line. The packSensor and cellsOnlyAfterSecondHeader options are not looked at for
// a Crsf link.
std::vector<Col> Columns(const RadioScenario& s, bool second) {
  if (s.link == RadioLinkKind::kCrsf) {
    if (!second)
      return {Col::kRss1, Col::kRss2,   Col::kRQly, Col::kRSnr, Col::kAnt,  Col::kRfmd,
              Col::kTpwr, Col::kTRss,   Col::kTQly, Col::kTSnr, Col::kRxBt, Col::kCurr,
              Col::kCapa, Col::kBatPct, Col::kFm,   Col::kRud,  Col::kEle,  Col::kThr,
              Col::kAil,  Col::kSA,     Col::kSB,   Col::kTxBat};
    // Logging restarted with fewer link sensors and the pack's columns in another order.
    return {Col::kRss1,   Col::kRQly, Col::kTQly, Col::kRfmd, Col::kCurr, Col::kAlt,  Col::kRxBt,
            Col::kBatPct, Col::kCapa, Col::kFm,   Col::kThr,  Col::kSA,   Col::kTxBat};
  }
  // This set ignores `second`: without a pack sensor, a repeated header names the same columns
  // again.
  if (!s.packSensor)
    return {Col::kRssi, Col::kRxBt, Col::kRud, Col::kEle,
            Col::kThr,  Col::kAil,  Col::kSA,  Col::kTxBat};
  if (!second)
    return {Col::kRssi, Col::kRxBt, Col::kVfas, Col::kCurr, Col::kFuel, Col::kCels,
            Col::kRud,  Col::kEle,  Col::kThr,  Col::kAil,  Col::kSA,   Col::kTxBat};
  if (s.cellsOnlyAfterSecondHeader)
    return {Col::kRssi, Col::kCels, Col::kRxBt, Col::kCurr, Col::kAlt, Col::kThr, Col::kSA};
  return {Col::kAlt, Col::kVfas, Col::kRssi, Col::kCurr, Col::kRxBt, Col::kThr, Col::kSA};
}

// Rounds half away from zero at the given decimal: 15.27 with one decimal becomes 152.7, then 153,
// then 15.3.
double Round(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

// The model's state at one line.
struct LineState {
  bool telemetry = false;  // the receiver is powered and its sensors are known
  bool armed = false, flying = false;
  double voltage = 0, current = 0, capacity = 0, percent = 0;
  std::vector<double> cells;
  // Points to a string literal, so copies of the state can share it and nothing has to free it.
  const char* disarmedMode = "ACRO*";
};

// Appends to the caller's log. It keeps references to the scenario and the output, so both must
// outlive it.
class Writer {
 public:
  Writer(const RadioScenario& s, GeneratedRadioLog& out) : s_(s), out_(out), random_(s.seed) {
    // The start of the log as seconds since midnight: 15:23:11 gives 54000 + 1380 + 11 = 55391.
    daySeconds_ = s.hour * 3600.0 + s.minute * 60.0 + s.second;
  }

  void Header(bool second) {
    // Kept for the following lines, so names and values cannot get out of step until the next
    // header.
    columns_ = Columns(s_, second);
    TextOut o(out_.text);
    o.Put("Date,Time");
    for (const Col c : columns_) o.Put(',').Put(ColumnName(c));
    o.Put('\n');
  }

  // Writes one sample at `t` seconds after the log's start. Truth values whose column is absent,
  // or whose field stays empty for lack of telemetry, keep kNoValue; the armed and flying flags
  // are recorded in either case.
  void Line(double t, const LineState& st, int flight) {
    RadioTruthLine truth;
    // Times as the radio writes them: milliseconds.
    const long long ms = std::llround((daySeconds_ + t) * 1000.0);
    // Taken from the same whole milliseconds as the printed time, so text and truth agree exactly.
    truth.secondsOfDay = static_cast<double>(ms) / 1000.0;
    truth.armed = st.armed;
    truth.flying = st.flying;
    truth.flight = flight;
    TextOut o(out_.text);
    o.Int(s_.year, 4).Put('-').Int(s_.month, 2).Put('-').Int(s_.day, 2).Put(',');
    // Splits the milliseconds by division and remainder: 55391200 gives 15, 23, 11 and, below,
    // 200.
    o.Int(ms / 3600000, 2).Put(':').Int(ms / 60000 % 60, 2).Put(':').Int(ms / 1000 % 60, 2);
    o.Put('.').Int(ms % 1000, 3);
    const bool crsf = s_.link == RadioLinkKind::kCrsf;
    const bool hasVfas = std::find(columns_.begin(), columns_.end(), Col::kVfas) != columns_.end();
    // Stick position from the unrounded current: 12 A gives -100, and the upper limit is reached
    // at about 57 A. On the ground the stick rests at its lowest position.
    const double throttle =
        st.flying ? std::clamp(-400.0 + st.current * 25.0, -1024.0, 1024.0) : -1024.0;
    for (const Col c : columns_) {
      // Written before the telemetry checks, so a missing value leaves an empty field and the
      // later fields keep their places.
      o.Put(',');
      switch (c) {
        case Col::kRss1:
        case Col::kRss2:
        case Col::kTRss:
          // From -60 down to -89. Without telemetry nothing is drawn, so the random sequence
          // depends on the columns and on which lines have telemetry; an added or removed draw
          // changes all later random fields for the same seed.
          if (st.telemetry) o.Int(-60 - random_.Below(30));
          break;
        case Col::kRQly:
        case Col::kTQly:
          if (st.telemetry) o.Int(100 - random_.Below(3));
          break;
        case Col::kRSnr:
        case Col::kTSnr:
          if (st.telemetry) o.Int(5 + random_.Below(6));
          break;
        case Col::kAnt:
          if (st.telemetry) o.Int(random_.Below(2));
          break;
        case Col::kRfmd:
          if (st.telemetry) o.Int(7);
          break;
        case Col::kTpwr:
          if (st.telemetry) o.Int(250);
          break;
        case Col::kRxBt:
          if (!st.telemetry) break;
          // On a Crsf link this field is the flight pack, so it sets the true voltage. Otherwise
          // it is the receiver's supply, 5.02 to 5.06 V, which must stay out of the truth record.
          if (crsf) {
            truth.voltage = Round(st.voltage, 1);
            o.Fixed(truth.voltage, 1);
          } else {
            o.Fixed(5.02 + 0.01 * random_.Below(5), 2);
          }
          break;
        case Col::kCurr:
          if (!st.telemetry) break;
          truth.current = Round(st.current, 1);
          o.Fixed(truth.current, 1);
          break;
        case Col::kCapa:
          if (!st.telemetry) break;
          // Rounded first and stored, so the conversion to an integer below prints the very number
          // kept as truth.
          truth.capacityMah = std::round(st.capacity);
          o.Int(static_cast<long long>(truth.capacityMah));
          break;
        case Col::kBatPct:
        case Col::kFuel:
          if (!st.telemetry) break;
          truth.batteryPercent = std::round(st.percent);
          o.Int(static_cast<long long>(truth.batteryPercent));
          break;
        case Col::kFm:
          if (st.telemetry) o.Put(st.armed ? "ACRO" : st.disarmedMode);
          break;
        case Col::kVfas:
          if (!st.telemetry) break;
          truth.voltage = Round(st.voltage, 2);
          o.Fixed(truth.voltage, 2);
          break;
        case Col::kCels: {
          if (!st.telemetry) break;
          double sum = 0;
          for (std::size_t i = 0; i < st.cells.size(); ++i) {
            if (i) o.Put(':');
            const double cell = Round(st.cells[i], 2);
            // Adds up the rounded cells, because a reader of the log can only sum what is printed:
            // four cells of 3.914 V give 4 * 3.91 = 15.64 V, not 15.66 V.
            sum += cell;
            o.Fixed(cell, 2);
          }
          // With a VFAS column the truth stays with that reading, whichever of the two columns
          // comes first.
          if (!hasVfas) truth.voltage = sum;
          break;
        }
        case Col::kRssi:
          if (st.telemetry) o.Int(70 + random_.Below(30));
          break;
        case Col::kAlt:
          if (st.telemetry) o.Fixed(st.flying ? 12.5 : 0.0, 1);
          break;
        case Col::kRud:
        case Col::kEle:
        case Col::kAil:
          // Sticks and switches are the transmitter's own values, so they are written without
          // telemetry too. These three jitter between -40 and 40 around the centre.
          o.Int(random_.Symmetric(40));
          break;
        case Col::kThr:
          o.Int(std::lround(throttle));
          break;
        case Col::kSA:
          o.Int(st.armed ? 1024 : -1024);
          break;
        case Col::kSB:
          o.Int(0);
          break;
        case Col::kTxBat:
          o.Fixed(7.9, 1);
          break;
      }
    }
    o.Put('\n');
    // One record per sample line and none for a header, so the index into `lines` counts sample
    // lines only.
    out_.lines.push_back(truth);
  }

 private:
  const RadioScenario& s_;
  GeneratedRadioLog& out_;
  // A single stream for the whole log; the pack model gets seeds of its own.
  Random random_;
  double daySeconds_ = 0;
  std::vector<Col> columns_;
};

}  // namespace

GeneratedRadioLog GenerateRadioLog(const RadioScenario& scenario) {
  GeneratedRadioLog out;
  Writer writer(scenario, out);
  // With the second header due before flight 0 there is no earlier part to restart from, so the
  // log opens directly with the second set, and the `f > 0` test below keeps it from being written
  // twice.
  writer.Header(scenario.secondHeaderBeforeFlight == 0);
  double t = 0;  // seconds since the first line
  LineState last;
  for (std::size_t f = 0; f < scenario.flights.size(); ++f) {
    const RadioFlightPlan& plan = scenario.flights[f];
    if (f > 0) {
      // The model stands unplugged: the radio keeps logging without telemetry, or logging is off.
      const double resume = t + plan.pauseBeforeSeconds;
      // A logged pause of 60 s at 0.2 s adds about 300 lines with empty telemetry and flight -1.
      // An unlogged one only leaves a gap in the times.
      if (plan.loggedPause) {
        LineState ground;
        ground.disarmedMode = last.disarmedMode;
        for (; t < resume; t += scenario.intervalSeconds) writer.Line(t, ground, -1);
      }
      // Set exactly, because the loop can overshoot by part of an interval and that would delay
      // the flight.
      t = resume;
    }
    // Comes after the pause, so the ground lines still belong to the old columns. The cast to int
    // lets -1 match no flight.
    if (static_cast<int>(f) == scenario.secondHeaderBeforeFlight && f > 0) writer.Header(true);

    PackModelOptions options;
    // Gives each flight its own seed: scenario seed 11 yields 11000, 11001 and 11002.
    options.seed = scenario.seed * 1000 + f;
    options.cells = plan.cells;
    options.capacityMah = plan.capacityMah;
    options.hoverAmps = plan.hoverAmps;
    options.groundSeconds = plan.groundSeconds;
    options.flightSeconds = plan.flightSeconds;
    // An interval of 0.2 s means 5 readings per second. The interval must be above zero, also for
    // the pause loop to end.
    options.sampleHz = 1.0 / scenario.intervalSeconds;
    options.firstReadingSeconds = 0;
    const PackFlight flight = SimulatePackFlight(options);
    const PackPhases& ph = flight.phases;
    double lastTime = t;
    for (std::size_t i = 0; i < flight.readings.size(); ++i) {
      const PackReading& r = flight.readings[i];
      LineState st;
      // The first second after plugging in: the sensors are not yet known.
      st.telemetry = r.time >= 1.0;
      // Both ranges include their start and exclude their end, so a reading exactly at disarmAt is
      // already disarmed.
      st.armed = r.time >= ph.armAt && r.time < ph.disarmAt;
      st.flying = r.time >= ph.takeoffAt && r.time < ph.landAt;
      st.voltage = r.voltage;
      st.current = std::max(0.0, r.current);
      st.capacity = r.usedMah;
      st.percent = 100.0 * r.remaining;
      // Copies just the cells this pack has; flight.cells must not exceed the number of voltages
      // in the reading.
      st.cells.assign(r.cellVoltages.begin(), r.cellVoltages.begin() + flight.cells);
      // Betaflight reports a blocked arming first.
      st.disarmedMode = r.time < ph.armAt / 2 ? "!ERR*" : "ACRO*";
      lastTime = t + r.time;
      writer.Line(lastTime, st, static_cast<int>(f));
      last = st;
    }
    // One interval past the last line, so that the next flight or pause does not repeat its time.
    t = lastTime + scenario.intervalSeconds;
  }
  return out;
}

std::vector<std::pair<std::string, RadioScenario>> RadioExamples() {
  std::vector<std::pair<std::string, RadioScenario>> examples;
  RadioScenario crsf;
  crsf.link = RadioLinkKind::kCrsf;
  crsf.seed = 11;
  crsf.flights = {{}, {}, {}};
  // Covers the unlogged pause; the third flight below covers a long logged one followed by a new
  // header.
  crsf.flights[1].loggedPause = false;
  crsf.flights[2].pauseBeforeSeconds = 240;
  crsf.secondHeaderBeforeFlight = 2;
  examples.emplace_back("Quad5-2023-05-14-152311", crsf);

  RadioScenario frsky;
  frsky.link = RadioLinkKind::kFrSky;
  frsky.seed = 12;
  frsky.month = 6;
  frsky.day = 2;
  frsky.hour = 10;
  frsky.minute = 15;
  frsky.second = 0;
  frsky.flights = {{}, {}, {}};
  for (RadioFlightPlan& p : frsky.flights) {
    p.cells = 6;
    p.capacityMah = 1300;
    p.hoverAmps = 10;
  }
  frsky.secondHeaderBeforeFlight = 1;
  // From the second flight on there is no VFAS column, so the true voltage switches from VFAS to
  // the sum of the cells.
  frsky.cellsOnlyAfterSecondHeader = true;
  examples.emplace_back("Frsky6S-2023-06-02-101500", frsky);

  // Copied after the settings above, so it keeps the seed, the six-cell packs and the pauses, and
  // differs in its columns and start time.
  RadioScenario receiverOnly = frsky;
  receiverOnly.packSensor = false;
  receiverOnly.secondHeaderBeforeFlight = -1;
  receiverOnly.day = 3;
  receiverOnly.hour = 9;
  receiverOnly.minute = 0;
  examples.emplace_back("Glider-2023-06-03-090000", receiverOnly);
  return examples;
}

}  // namespace zelvana::loggen

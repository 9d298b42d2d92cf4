// EdgeTX / OpenTX SD-card telemetry logs: one pass over the text, lines and fields as views
// into it, one field vector reused for every line.
#include "formats/radio_log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "formats/reader_support.h"

namespace zelvana {
namespace {

constexpr std::string_view kHeaderStart = "Date,Time,";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kSeparator = ',';
constexpr char kDecimal = '.';
// Without the flight controller's word on arming, a model counts as armed from this current or
// this throttle on.
constexpr double kArmedAmps = 2.0;
constexpr double kArmedThrottlePercent = 15.0;
// The stick columns hold the radio's raw channel value, -1024..1024.
constexpr double kStickRange = 1024.0;

// A column name split into the sensor's name and its unit ("RxBt(V)" -> "RxBt", "V").
struct ColumnName {
  std::string_view name, unit;
};

ColumnName SplitColumnName(std::string_view column) {
  column = Trim(column);
  if (column.size() >= 3 && column.back() == ')') {
    const std::size_t open = column.rfind('(');
    if (open != std::string_view::npos && open > 0)
      return {column.substr(0, open), column.substr(open + 1, column.size() - open - 2)};
  }
  return {column, {}};
}

// Volts or amperes of a value given in the unit, or 0 when the unit is none of them.
double ScaleOf(std::string_view unit, char base) {
  if (unit.size() == 1 && unit[0] == base) return 1.0;
  if (unit.size() == 2 && unit[0] == 'm' && unit[1] == base) return 0.001;
  return 0.0;
}

// The columns of one header line that the samples are read from (-1: not in the log).
struct Columns {
  int vfas = -1, cels = -1, rxbt = -1, current = -1, capacity = -1, percent = -1, fuel = -1,
      fuelMah = -1, drawnMah = -1, level = -1;
  int flightMode = -1, throttle = -1;
  double vfasScale = 1, rxbtScale = 1, currentScale = 1;
  bool throttlePercent = false;  // a throttle sensor in percent rather than the stick
  bool crsf = false, frsky = false;
  RadioVoltageSource source = RadioVoltageSource::kNone;
  std::size_t neededFields = 2;
};

bool IsCrsfLinkColumn(std::string_view name) {
  static constexpr std::string_view kNames[] = {"RQly", "TQly", "RFMD", "1RSS", "2RSS",
                                                "RSNR", "TSNR", "TRSS", "TPWR"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

Columns ReadHeader(const std::vector<std::string_view>& fields, RadioLogFacts& facts) {
  Columns c;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::string_view column = Trim(fields[i]);
    if (column.empty()) continue;
    if (std::find(facts.sensors.begin(), facts.sensors.end(), column) == facts.sensors.end())
      facts.sensors.emplace_back(column);
    const auto [name, unit] = SplitColumnName(column);
    const int index = static_cast<int>(i);
    if (IsCrsfLinkColumn(name)) {
      c.crsf = true;
    } else if (name == "VFAS" && c.vfas < 0 && ScaleOf(unit, 'V') > 0) {
      c.vfas = index;
      c.vfasScale = ScaleOf(unit, 'V');
      c.frsky = true;
    } else if (name == "Cels" && c.cels < 0) {
      c.cels = index;
      c.frsky = true;
    } else if (name == "RxBt" && c.rxbt < 0 && ScaleOf(unit, 'V') > 0) {
      c.rxbt = index;
      c.rxbtScale = ScaleOf(unit, 'V');
    } else if (name == "RSSI") {
      c.frsky = true;
    } else if (name == "Curr" && c.current < 0 && ScaleOf(unit, 'A') > 0) {
      c.current = index;
      c.currentScale = ScaleOf(unit, 'A');
    } else if (name == "Capa" && c.capacity < 0 && unit == "mAh") {
      c.capacity = index;
    } else if (name == "mAh" && c.drawnMah < 0 && unit == "mAh") {
      c.drawnMah = index;  // the charge drawn under the name some radios give it
    } else if (name == "Bat%" && c.percent < 0 && unit == "%") {
      c.percent = index;
    } else if (name == "Bat_" && c.level < 0 && unit == "%") {
      c.level = index;  // the battery level where the radio could not keep the '%' in its name
    } else if (name == "Fuel" && c.fuel < 0 && unit == "%") {
      c.fuel = index;
    } else if (name == "Fuel" && c.fuelMah < 0 && unit == "mAh") {
      c.fuelMah = index;  // a fuel sensor set to count the charge drawn
    } else if (name == "FM" && c.flightMode < 0) {
      c.flightMode = index;
    } else if (name == "Thr" && c.throttle < 0 && (unit.empty() || unit == "%")) {
      c.throttle = index;
      c.throttlePercent = unit == "%";
    }
  }
  if (c.percent < 0) c.percent = c.level >= 0 ? c.level : c.fuel;
  if (c.capacity < 0) c.capacity = c.drawnMah >= 0 ? c.drawnMah : c.fuelMah;
  // The CRSF link columns win: an ExpressLRS log may carry an RSSI-like column too.
  if (c.crsf) c.frsky = false;
  if (c.vfas >= 0)
    c.source = RadioVoltageSource::kVfas;
  else if (c.cels >= 0)
    c.source = RadioVoltageSource::kCellSum;
  else if (c.rxbt >= 0 && c.crsf)
    c.source = RadioVoltageSource::kCrsfRxBt;
  const int last = std::max(
      {c.vfas, c.cels, c.rxbt, c.current, c.capacity, c.percent, c.flightMode, c.throttle, 1});
  c.neededFields = static_cast<std::size_t>(last) + 1;
  return c;
}

// A number of the cell, or no value for an empty or unreadable cell.
double ValueOf(std::string_view field, double scale = 1.0) {
  if (field.empty()) return RadioSample::kNoValue;
  const std::optional<double> v = ParseReal(field, kDecimal);
  if (!v || !std::isfinite(*v)) return RadioSample::kNoValue;
  return *v * scale;
}

// A voltage: positive, else no value (an absent sensor reads 0 V, which no flying pack has).
double VoltageOf(std::string_view field, double scale) {
  const double v = ValueOf(field, scale);
  return v > 0 ? v : RadioSample::kNoValue;
}

// The sum of an FLVSS cell list "3.91:3.92:3.90"; no value if one cell cannot be read. The
// radio's own log writes one number, the sum itself, which tells no cell count (`cells` 0).
double CellSum(std::string_view field, int& cells) {
  field = Trim(field);
  cells = 0;
  if (field.empty()) return RadioSample::kNoValue;
  if (field.find(':') == std::string_view::npos) return VoltageOf(field, 1.0);
  double sum = 0;
  while (true) {
    const std::size_t colon = field.find(':');
    const double cell = ValueOf(Trim(field.substr(0, colon)));
    if (!(cell > 0)) return RadioSample::kNoValue;
    sum += cell;
    ++cells;
    if (colon == std::string_view::npos) break;
    field.remove_prefix(colon + 1);
  }
  return sum;
}

// Two or four digits at `p` as a number; false when they are not digits.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "hh:mm:ss" with an optional fraction; seconds of the day.
std::optional<double> ParseTimeOfDay(std::string_view text) {
  text = Trim(text);
  int h = 0, m = 0, s = 0;
  if (text.size() < 8 || !Digits(text, 0, 2, h) || text[2] != ':' || !Digits(text, 3, 2, m) ||
      text[5] != ':' || !Digits(text, 6, 2, s) || h > 23 || m > 59 || s > 60)
    return std::nullopt;
  double fraction = 0;
  if (text.size() > 8) {
    if (text[8] != '.' || text.size() == 9 || text.size() > 18) return std::nullopt;
    double scale = 0.1;
    for (std::size_t i = 9; i < text.size(); ++i, scale *= 0.1) {
      const char c = text[i];
      if (c < '0' || c > '9') return std::nullopt;
      fraction += (c - '0') * scale;
    }
  }
  return h * 3600.0 + m * 60.0 + s + fraction;
}

// "yyyy-mm-dd" as a DateTime (days).
std::optional<DateTime> ParseDate(std::string_view text) {
  text = Trim(text);
  int y = 0, mo = 0, d = 0;
  if (text.size() != 10 || !Digits(text, 0, 4, y) || text[4] != '-' || !Digits(text, 5, 2, mo) ||
      text[7] != '-' || !Digits(text, 8, 2, d))
    return std::nullopt;
  return EncodeDate(y, mo, d);
}

// Radios before EdgeTX 2.8 write "0" in every row of the flight-mode column: no word of the
// flight controller's.
bool IsFlightModeWord(std::string_view mode) { return !mode.empty() && mode != "0"; }

// The flight controller's flight-mode text says disarmed: Betaflight and INAV mark it with
// '*' ("ACRO*"), and write words of their own while arming is not possible or not yet done.
bool FlightModeSaysArmed(std::string_view mode) {
  if (mode.front() == '*' || mode.back() == '*') return false;
  return mode != "OK" && mode != "WAIT" && mode != "!ERR";
}

// How many lines gave each cell count: the day's count is the one most lines give, so that a
// line that lost or gained a reading does not change it.
class CellCounts {
 public:
  void Add(int cells) {
    if (cells > 0 && cells < static_cast<int>(lines_.size()))
      ++lines_[static_cast<std::size_t>(cells)];
  }
  // The count most lines gave (the larger of equals); 0 where none gave one.
  int MostLines() const {
    int best = 0;
    for (std::size_t cells = 1; cells < lines_.size(); ++cells)
      if (lines_[cells] > 0 && lines_[cells] >= lines_[static_cast<std::size_t>(best)])
        best = static_cast<int>(cells);
    return best;
  }

 private:
  std::array<std::size_t, 65> lines_{};  // by cell count; [0] stays 0
};

// Cuts the samples into segments as they come.
class Segmenter {
 public:
  explicit Segmenter(std::vector<RadioSegment>& segments) : segments_(segments) {}
  void Add(const RadioSample& s) {
    const double t = s.time * kSecondsPerDay;
    const bool gap = segments_.empty() || t - lastTime_ > kRadioGapSeconds || t < lastTime_;
    const bool longGround =
        !gap && segments_.back().flown && !s.armed && t - lastArmed_ >= kRadioGroundSplitSeconds;
    if (gap || longGround) segments_.emplace_back();
    RadioSegment& segment = segments_.back();
    if (s.armed) {
      segment.flown = true;
      lastArmed_ = t;
    }
    segment.samples.push_back(s);
    lastTime_ = t;
  }

 private:
  std::vector<RadioSegment>& segments_;
  double lastTime_ = 0, lastArmed_ = 0;
};

}  // namespace

bool RecognisesRadioLog(std::string_view head) {
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    head.remove_prefix(kByteOrderMark.size());
  if (head.substr(0, kHeaderStart.size()) != kHeaderStart) return false;
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  SplitFields(line, kSeparator, fields);
  int sticks = 0;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const auto [name, unit] = SplitColumnName(fields[i]);
    if (!name.empty() && !unit.empty()) return true;
    if (name == "Rud" || name == "Ele" || name == "Thr" || name == "Ail") ++sticks;
  }
  return sticks >= 2;
}

RadioLog ParseRadioLog(std::string_view log) {
  RadioLog result;
  RadioLogFacts& facts = result.facts;
  if (log.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    log.remove_prefix(kByteOrderMark.size());
  // Lines without a readable date and time are passed over wherever they stand. A line cut
  // inside its time (or right after it) may still read as a time, a wrong one; at the end of
  // the log such a line, without any value after its time, is no sample (see
  // WithoutDamagedEnd).
  log = WithoutDamagedEnd(log, log.substr(0, 0), [](std::string_view l, std::string_view) {
    return HasFieldAfter(l, kSeparator, 1) || !ParseDate(FieldAt(l, kSeparator, 0)) ||
           !ParseTimeOfDay(FieldAt(l, kSeparator, 1));
  });
  Segmenter segmenter(result.segments);
  std::vector<std::string_view> fields;
  fields.reserve(64);
  Columns columns;
  bool haveHeader = false;
  // The date text of the line before and its value: most lines repeat it.
  std::string_view lastDateText;
  std::optional<DateTime> lastDate;
  bool armed = false;
  CellCounts cellCounts;

  std::size_t pos = 0;
  while (pos < log.size()) {
    const std::size_t lf = log.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? log.size() : lf;
    std::string_view line = log.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    if (line.substr(0, kHeaderStart.size()) == kHeaderStart) {
      SplitFields(line, kSeparator, fields);
      columns = ReadHeader(fields, facts);
      haveHeader = true;
      ++facts.headerLines;
      if (facts.link == RadioLink::kUnknown)
        facts.link = columns.crsf ? RadioLink::kCrsf
                                  : (columns.frsky ? RadioLink::kFrSky : RadioLink::kUnknown);
      if (facts.voltageSource == RadioVoltageSource::kNone) facts.voltageSource = columns.source;
      continue;
    }
    if (!haveHeader) {
      ++facts.skippedLines;
      continue;
    }
    SplitFields(line, kSeparator, fields, columns.neededFields);
    const std::string_view dateText = FieldOr(fields, 0);
    if (dateText != lastDateText || !lastDate) {
      lastDateText = dateText;
      lastDate = ParseDate(dateText);
    }
    const std::optional<double> seconds = ParseTimeOfDay(FieldOr(fields, 1));
    if (!lastDate || !seconds) {
      ++facts.skippedLines;
      continue;
    }
    const auto field = [&](int index) {
      return index < 0 ? std::string_view{}
                       : Trim(FieldOr(fields, static_cast<std::size_t>(index)));
    };

    RadioSample s;
    s.secondsOfDay = *seconds;
    s.time = *lastDate + *seconds / kSecondsPerDay;
    int listedCells = 0;  // of the pack voltage's cell list
    switch (columns.source) {
      case RadioVoltageSource::kVfas:
        s.voltage = VoltageOf(field(columns.vfas), columns.vfasScale);
        break;
      case RadioVoltageSource::kCellSum:
        s.voltage = CellSum(field(columns.cels), listedCells);
        break;
      case RadioVoltageSource::kCrsfRxBt:
        s.voltage = VoltageOf(field(columns.rxbt), columns.rxbtScale);
        break;
      case RadioVoltageSource::kNone:
      case RadioVoltageSource::kReceiverRxBt:
        // The receiver's voltage: the pack's only if the log shows the pack powers it.
        if (columns.rxbt >= 0) {
          s.voltage = VoltageOf(field(columns.rxbt), columns.rxbtScale);
          s.voltageFromReceiver = true;
        }
        break;
    }
    s.current = ValueOf(field(columns.current), columns.currentScale);
    // A glitch of the link is no sample, and tells nothing of the pack or the receiver.
    if (s.voltage > kRadioMaxPlausibleVolts || std::fabs(s.current) > kRadioMaxPlausibleAmps) {
      ++facts.implausibleLines;
      continue;
    }
    // The cell sensor counts the cells, also where the pack voltage comes from elsewhere.
    if (columns.source == RadioVoltageSource::kCellSum) {
      if (s.voltage > 0) cellCounts.Add(listedCells);
    } else if (columns.cels >= 0) {
      int cells = 0;
      if (CellSum(field(columns.cels), cells) > 0) cellCounts.Add(cells);
    }
    if (columns.source != RadioVoltageSource::kCrsfRxBt && columns.rxbt >= 0) {
      const double rx =
          s.voltageFromReceiver ? s.voltage : VoltageOf(field(columns.rxbt), columns.rxbtScale);
      if (rx > facts.maxReceiverVoltage && rx <= kRadioMaxPlausibleVolts)
        facts.maxReceiverVoltage = rx;
    }
    if (s.voltage > 0 && !s.voltageFromReceiver) facts.hasPackVoltage = true;
    s.capacityMah = ValueOf(field(columns.capacity));
    s.batteryPercent = ValueOf(field(columns.percent));
    const double throttle = ValueOf(field(columns.throttle));
    if (!std::isnan(throttle))
      s.throttle = columns.throttlePercent
                       ? throttle
                       : std::clamp((throttle + kStickRange) / (2 * kStickRange) * 100, 0.0, 100.0);
    s.flightMode = field(columns.flightMode);

    // An empty flight mode keeps the state of the line before.
    if (IsFlightModeWord(s.flightMode)) {
      armed = FlightModeSaysArmed(s.flightMode);
      facts.armingFromFlightMode = true;
    } else if (columns.flightMode < 0 || s.flightMode == "0") {
      armed = s.current >= kArmedAmps || s.throttle >= kArmedThrottlePercent;
    }
    s.armed = armed;
    segmenter.Add(s);
  }
  // A receiver that reads more than its own supply can give is powered by the flight pack.
  const bool receiverReadsThePack = facts.maxReceiverVoltage > kReceiverSupplyMaxVolts;
  for (RadioSegment& segment : result.segments)
    for (RadioSample& sample : segment.samples)
      if (sample.voltageFromReceiver && !receiverReadsThePack)
        sample.voltage = RadioSample::kNoValue;
  if (receiverReadsThePack) {
    facts.hasPackVoltage = true;
    if (facts.voltageSource == RadioVoltageSource::kNone)
      facts.voltageSource = RadioVoltageSource::kReceiverRxBt;
  }
  facts.cells = cellCounts.MostLines();
  if (!facts.hasPackVoltage) result.problem = std::string(msg::kNoPackVoltage);
  return result;
}

}  // namespace zelvana

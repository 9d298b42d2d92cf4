#include "tools/loggen/legacy.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tools/loggen/random.h"
#include "tools/loggen/text_out.h"

namespace zelvana::loggen {
namespace {

constexpr double kThresholdCellVoltage = 3.75;

// One sample line's values.
struct Row {
  int rssi = 0;
  double voltage = 0;  // pack, volts
  double current = 0;
  double altitude = 0;
  double latitude = 0, longitude = 0;
  double speed = 0;
  int satellites = 0;
  double roll = 0, yaw = 0, pitch = 0;
  int motorStatus = 0;
  int mode = kLegacyGroundMode;
  int flags = 0;
};

// A triangle wave from 0 to 1 and back with the given period.
double Triangle(double t, double period) {
  const double phase = std::fmod(t, period) / period;
  return phase < 0.5 ? 2 * phase : 2 - 2 * phase;
}

class Writer {
 public:
  explicit Writer(const LegacyScenario& s)
      : scenario_(s),
        random_(s.seed),
        stepMs_(1000 / (s.sampleHz > 0 ? s.sampleHz : 1)),
        time_(StartTime(s)) {
    out_ = LegacyHeader();
    out_ += "\r\n";
  }

  void AddFlight(const LegacyFlight& f) {
    const int cells = CellsOf(scenario_.vehicle);
    const int flying = LegacyFlyingMode(scenario_.vehicle);
    for (std::int64_t i = 0, n = Samples(f.linkLostSeconds); i < n; ++i) Line(Row{});

    for (std::int64_t i = 0, n = Samples(f.idleBeforeSeconds); i < n; ++i) {
      Row r = Ground(cells, f.restCellVoltage, 0.004);
      Line(r);
    }
    const double startCell = f.restCellVoltage - 0.12;
    const double settled = startCell - 0.08;
    const double settleTime = std::min(45.0, f.dischargeSeconds / 3);
    for (std::int64_t i = 0, n = Samples(f.flightSeconds); i < n; ++i) {
      const double t = Seconds(i);
      double cell;
      if (t < settleTime)
        cell = startCell - 0.08 * t / settleTime;
      else if (t < f.dischargeSeconds)
        cell = settled + (kThresholdCellVoltage - settled) * (t - settleTime) /
                             (f.dischargeSeconds - settleTime);
      else
        cell = kThresholdCellVoltage + (f.landingCellVoltage - kThresholdCellVoltage) *
                                           (t - f.dischargeSeconds) /
                                           (f.flightSeconds - f.dischargeSeconds);
      // Every 97 s the pilot climbs or speeds up for 8 s: more current, more sag.
      const bool burst = t > 30 && std::fmod(t, 97.0) < 8;
      if (burst) cell -= 0.03;
      Row r;
      r.mode = flying;
      r.motorStatus = 255;
      r.rssi = 92 - static_cast<int>(30 * Triangle(t, 400)) + random_.Symmetric(3);
      r.current = (burst ? 19.5 : 11.5) + random_.Symmetric(15) / 10.0;
      const double climb = std::min({t / 20, 1.0, (f.flightSeconds - t) / 20});
      r.altitude = climb * (30 + 30 * Triangle(t, 310)) + random_.Symmetric(20) / 100.0;
      r.latitude = kHomeLat + 0.0012 * Triangle(t, 260) * climb;
      r.longitude = kHomeLon + 0.0018 * Triangle(t + 70, 340) * climb;
      r.speed = burst ? 9.5 : 3.0 + 2 * Triangle(t, 53);
      r.satellites = 14 + random_.Symmetric(1);
      r.roll = random_.Symmetric(300) / 100.0;
      r.pitch = (burst ? -8.0 : -2.0) + random_.Symmetric(200) / 100.0;
      r.yaw = 360 * Triangle(t, 900) - 180;
      if (f.voltageWarnings) r.flags = (cell < 3.60 ? 1 : 0) | (cell < 3.50 ? 2 : 0);
      r.voltage = PackVoltage(cells, cell, 0.006);
      Line(r);
    }
    for (std::int64_t i = 0, n = Samples(f.idleAfterSeconds); i < n; ++i) {
      Row r = Ground(cells, f.landingCellVoltage + 0.10, 0.004);
      // The warning flags follow the voltage also on the ground.
      const double cell = r.voltage / cells;
      if (f.voltageWarnings) r.flags = (cell < 3.60 ? 1 : 0) | (cell < 3.50 ? 2 : 0);
      Line(r);
    }
  }

  std::string& Out() { return out_; }

 private:
  static constexpr double kHomeLat = 47.3975210, kHomeLon = 8.5451130;

  // The cell count per vehicle code, written out again so the generator does not lean on the
  // table it is meant to test.
  static int CellsOf(int vehicle) {
    switch (vehicle) {
      case 1:
        return 6;
      case 2:
      case 3:
      case 4:
        return 3;
      default:
        return 4;
    }
  }

  // Lines in a phase of the given length, and the seconds since its start of line i.
  std::int64_t Samples(double seconds) const {
    return static_cast<std::int64_t>(std::ceil(seconds * 1000 / static_cast<double>(stepMs_)));
  }
  double Seconds(std::int64_t i) const { return static_cast<double>(i * stepMs_) / 1000; }

  // Pack voltage with noise of up to `noise` volts per cell, in hundredths of a volt.
  double PackVoltage(int cells, double cell, double noise) {
    const int noiseMv = static_cast<int>(noise * 1000 * cells);
    const double mv = cell * 1000 * cells + random_.Symmetric(noiseMv);
    return std::nearbyint(mv / 10) / 100;
  }

  Row Ground(int cells, double cell, double noise) {
    Row r;
    r.mode = kLegacyGroundMode;
    r.rssi = 100 + random_.Symmetric(1);
    r.current = 0.4 + random_.Symmetric(1) / 10.0;
    r.latitude = kHomeLat;
    r.longitude = kHomeLon;
    r.satellites = 13 + random_.Symmetric(1);
    r.yaw = 124.5;
    r.voltage = PackVoltage(cells, cell, noise);
    return r;
  }

  // Local time of the first line, taken as UTC. The calendar is std::chrono's, not the
  // program's own date code on purpose: generated logs are an independent check of it.
  static std::chrono::sys_time<std::chrono::milliseconds> StartTime(const LegacyScenario& s) {
    namespace ch = std::chrono;
    const ch::year_month_day date{ch::year{s.year}, ch::month{static_cast<unsigned>(s.month)},
                                  ch::day{static_cast<unsigned>(s.day)}};
    return ch::sys_days{date} + ch::hours{s.hour} + ch::minutes{s.minute} + ch::seconds{s.second};
  }

  void Line(const Row& r) {
    namespace ch = std::chrono;
    const ch::sys_days date = ch::floor<ch::days>(time_);
    const ch::year_month_day ymd{date};
    const ch::hh_mm_ss clock{time_ - date};
    const bool gps = r.satellites > 0;
    TextOut line(out_);
    line.Int(static_cast<int>(ymd.year()), 4)
        .Int(static_cast<unsigned>(ymd.month()), 2)
        .Int(static_cast<unsigned>(ymd.day()), 2)
        .Put(' ')
        .Int(clock.hours().count(), 2)
        .Put(':')
        .Int(clock.minutes().count(), 2)
        .Put(':')
        .Int(clock.seconds().count(), 2)
        .Put(':')
        .Int(clock.subseconds().count(), 3);
    line.Put(',').Int(r.rssi).Put(',').Fixed(r.voltage, 2).Put(',').Fixed(r.current, 2);
    line.Put(',').Fixed(r.altitude, 2).Put(',').Fixed(r.latitude, 7).Put(',');
    line.Fixed(r.longitude, 7).Put(',').Fixed(r.speed, 2).Put(',').Put(gps ? "true" : "false");
    line.Put(',').Int(gps ? 3 : 0).Put(',').Int(r.satellites).Put(',').Fixed(r.roll, 2);
    line.Put(',').Fixed(r.yaw, 2).Put(',').Fixed(r.pitch, 2).Put(',').Int(r.motorStatus);
    line.Put(',').Int(gps ? 97 : 0).Put(',').Int(gps ? 1 : 0).Put(',');
    line.Put(gps ? "true" : "false").Put(',').Fixed(gps ? 1.2 : 0.0, 2).Put(',').Int(r.mode);
    line.Put(',').Int(r.mode == kLegacyGroundMode ? 0 : 1).Put(',').Int(scenario_.vehicle);
    line.Put(',').Int(r.flags).Put(',').Fixed(gps ? 0.9 : 0.0, 2).Put(',');
    line.Fixed(gps ? 1.3 : 0.0, 2).Put(',').Int(gps ? r.satellites / 2 : 0).Put("\r\n");
    time_ += ch::milliseconds{stepMs_};
  }

  const LegacyScenario& scenario_;
  BasicRandom<XorShift64Star> random_;
  std::int64_t stepMs_;
  std::chrono::sys_time<std::chrono::milliseconds> time_;
  std::string out_;
};

}  // namespace

int LegacyFlyingMode(int vehicle) { return vehicle == 3 ? 8 : 3; }

std::string LegacyHeader() {
  return ",fsk_rssi,voltage,current,altitude,latitude,longitude,tas,gps_used,fix_type,"
         "satellites_num,roll,yaw,pitch,motor_status,imu_status,gps_status,cgps_used,"
         "cgps_accuracy,f_mode,ctrl_mode,vehicle_type,error_flags,gps_accH,gps_accV,sats_glonass";
}

std::string GenerateLegacyLog(const LegacyScenario& scenario) {
  Writer writer(scenario);
  for (const LegacyFlight& flight : scenario.flights) writer.AddFlight(flight);
  // The controller ends its files with an empty line.
  writer.Out() += "\r\n";
  return std::move(writer.Out());
}

std::vector<LegacyExample> LegacyExamples() {
  std::vector<LegacyExample> examples;
  const auto add = [&examples](std::string name, int vehicle, std::uint64_t seed,
                               std::vector<LegacyFlight> flights) {
    LegacyScenario s;
    s.vehicle = vehicle;
    s.seed = seed;
    s.flights = std::move(flights);
    examples.push_back({std::move(name), std::move(s)});
  };
  // A healthy Typhoon H pack: 14 minutes under load to the threshold.
  add("legacy_good", 5, 11,
      {{.dischargeSeconds = 840, .flightSeconds = 1230, .landingCellVoltage = 3.62}});
  // An ageing Q500 pack: the threshold after a little over 4 minutes.
  add("legacy_needs_observation", 2, 12,
      {{.dischargeSeconds = 250, .flightSeconds = 1080, .landingCellVoltage = 3.55}});
  // A worn Blade Chroma pack: the threshold after about a minute.
  add("legacy_critical", 4, 13,
      {{.dischargeSeconds = 65, .flightSeconds = 900, .landingCellVoltage = 3.45}});
  // A dead H920 pack: the threshold 20 s after take-off, deep sag before landing.
  add("legacy_waste", 1, 14,
      {{.dischargeSeconds = 20, .flightSeconds = 600, .landingCellVoltage = 3.25}});
  // Two Typhoon H packs in one log: the second one is weaker.
  add("legacy_pack_change", 5, 15,
      {{.dischargeSeconds = 700,
        .flightSeconds = 900,
        .idleAfterSeconds = 40,
        .landingCellVoltage = 3.62},
       {.linkLostSeconds = 120,
        .idleBeforeSeconds = 45,
        .dischargeSeconds = 300,
        .flightSeconds = 600,
        .landingCellVoltage = 3.58}});
  // A Blade 350QX flown until the vehicle raised both voltage warnings.
  add("legacy_voltage_warnings", 3, 16,
      {{.dischargeSeconds = 520,
        .flightSeconds = 1150,
        .idleAfterSeconds = 40,
        .landingCellVoltage = 3.45,
        .voltageWarnings = true}});
  return examples;
}

std::string GenerateLargeLegacyLog(std::size_t bytes) {
  LegacyScenario scenario;
  Writer writer(scenario);
  static constexpr double kDischarge[] = {840, 250, 65, 20};
  for (std::size_t i = 0; writer.Out().size() < bytes; ++i) {
    LegacyFlight flight;
    flight.linkLostSeconds = i == 0 ? 0 : 60;
    flight.dischargeSeconds = kDischarge[i % 4];
    flight.landingCellVoltage = 3.5;
    flight.voltageWarnings = true;
    writer.AddFlight(flight);
  }
  return std::move(writer.Out());
}

}  // namespace zelvana::loggen

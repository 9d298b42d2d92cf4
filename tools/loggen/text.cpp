/*
 * Writes three kinds of text flight log from one simulated flight. Fly turns the options into one
 * Sample per second, carrying position, charge and used capacity from each second to the next.
 * BreezeLog, HubsanLog and CustomLog each take that list, add a fixed start time through Clock and
 * format the samples in their own layout, so equal options describe the same flight in all three.
 * CustomFormatDefs takes no options: it describes the layout of CustomLog, and the two have to be
 * changed together.
 */
#include "tools/loggen/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "tools/loggen/random.h"
#include "tools/loggen/text_out.h"

namespace zelvana::loggen {
namespace {

// Open-circuit voltage of one LiPo cell over the state of charge (0 to 1).
double RestingCellVoltage(double charge) {
  // Voltages at charges 0, 0.1, 0.2 and so on to 1, joined by straight lines below.
  static constexpr std::array<double, 11> kVolts = {3.30, 3.62, 3.71, 3.75, 3.79, 3.83,
                                                    3.87, 3.92, 3.98, 4.06, 4.18};
  const double x = std::clamp(charge, 0.0, 1.0) * 10.0;
  // Capped at 9 so that `i + 1` stays inside the table at full charge. A charge of 0.55 gives x =
  // 5.5 and i = 5, halfway between 3.83 and 3.87, so 3.85 V.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), 9);
  return kVolts[i] + (kVolts[i + 1] - kVolts[i]) * (x - static_cast<double>(i));
}

// One second of a flight as every family's writer needs it.
struct Sample {
  int second = 0;  // since the log began
  bool flying = false;
  int phase = 0;  // 0 before take-off, 1 climb, 2 cruise, 3 return, 4 landed
  double cellVoltage = 0.0;
  double charge = 0.0;   // 0 to 1
  double current = 0.0;  // amperes of a four-cell pack
  double usedMah = 0.0;
  double altitude = 0.0;
  double speed = 0.0;
  double heading = 0.0;
  double distance = 0.0;
  double north = 0.0, east = 0.0;  // metres from the take-off point
};

// A plausible flight: a pause on the ground, a climb, a cruise with changing speed and
// heading, the way back and a landing, then a pause on the ground. The pack sags under load
// and discharges with the current drawn.
std::vector<Sample> Fly(const TextFlightOptions& o) {
  // Every random value of the flight comes from this one stream, so adding, removing or reordering
  // a draw changes the logs of every seed.
  Random random(o.seed);
  // Negative durations count as zero, which keeps the total valid for the reserve below.
  const int takeOff = std::max(o.groundSecondsBefore, 0);
  const int flight = std::max(o.flightSeconds, 0);
  const int landing = takeOff + flight;
  const int total = landing + std::max(o.groundSecondsAfter, 0);
  const double capacityMah = 5200.0;
  std::vector<Sample> samples;
  samples.reserve(static_cast<std::size_t>(total));
  // One object lives through the whole loop and a copy is stored each second. Fields not set in a
  // step therefore carry over, which is how position, heading, charge and used capacity build up.
  Sample s;
  s.charge = 0.965 + random.Between(0.0, 0.02);
  double targetSpeed = 0.0, targetAltitude = 40.0;
  double headingDrift = 0.0;
  for (int t = 0; t < total; ++t) {
    s.second = t;
    s.flying = t >= takeOff && t < landing;
    const int intoFlight = t - takeOff;
    const int toLanding = landing - t;
    if (!s.flying) {
      s.phase = t < takeOff ? 0 : 4;
      s.speed = 0.0;
      s.altitude = 0.0;
    } else if (intoFlight < 25) {
      // The climb is tested first, so a flight of 25 s or less consists of it alone. The target of
      // 40 m is reached in its 23rd second and 3 m/s in its 10th.
      s.phase = 1;
      s.altitude = std::min(s.altitude + 1.8, targetAltitude);
      s.speed = std::min(s.speed + 0.3, 3.0);
    } else if (toLanding > 90) {
      // Cruise needs more than 90 s left after the 25 s climb, so it only occurs in flights longer
      // than 115 s.
      s.phase = 2;
      // True in the first cruise second (25) and every 60 s after it, so the targets are drawn
      // before the lines below use them.
      if (intoFlight % 60 == 25) {
        targetSpeed = random.Between(2.0, 12.0);
        targetAltitude = random.Between(30.0, 80.0);
        headingDrift = random.Between(-6.0, 6.0);
      }
      // Closes a fifth of the gap each second: from 3 m/s towards 10 m/s the next speed is 4.4 m/s
      // before noise.
      s.speed += (targetSpeed - s.speed) * 0.2 + random.Noise(0.15);
      s.altitude += (targetAltitude - s.altitude) * 0.05 + random.Noise(0.2);
      s.heading += headingDrift + random.Noise(2.0);
    } else {
      // Back to the take-off point, then straight down.
      s.phase = 3;
      // Direction from the present point to the origin, in degrees clockwise from north.
      const double home = std::atan2(-s.east, -s.north) * 180.0 / std::numbers::pi;
      // The remainder picks the shorter way round: heading 350 and home -90 differ by -440, which
      // becomes -80, so this second turns by -24 degrees.
      s.heading += std::remainder(home - s.heading, 360.0) * 0.3;
      const double away = std::hypot(s.north, s.east);
      // Aims to be home 30 s before landing: 300 m away with 90 s left gives 300 / 60 = 5 m/s.
      s.speed = toLanding > 30 ? std::min(10.0, away / std::max(toLanding - 30, 1)) : 0.0;
      // Dividing by the seconds left makes the descent even: 60 m with 30 s left drops 2 m each
      // second and reaches 0 in the last flying second. While flying, toLanding is at least 1.
      if (toLanding <= 30) s.altitude = std::max(0.0, s.altitude - s.altitude / toLanding);
    }
    // Noise can push a slow speed or a low altitude below zero.
    s.speed = std::max(s.speed, 0.0);
    s.altitude = std::max(s.altitude, 0.0);
    // Adding 360 first brings a negative heading into range: -20 becomes 340, where fmod alone
    // would leave it negative.
    s.heading = std::fmod(s.heading + 360.0, 360.0);
    // A step lasts one second, so the speed in m/s is also the distance in metres.
    s.north += s.speed * std::cos(s.heading * std::numbers::pi / 180.0);
    s.east += s.speed * std::sin(s.heading * std::numbers::pi / 180.0);
    // Pulls in what the flight home left over: 10 m shrinks to about 1 cm in 30 s.
    if (s.phase == 3 && toLanding <= 30) s.north *= 0.8, s.east *= 0.8;
    s.distance = std::hypot(s.north, s.east);

    // Hover takes about 9.5 A from a 4S pack; speed and climbing add to it.
    const double load = s.flying ? 1.0 + 0.04 * s.speed + (s.phase == 1 ? 0.25 : 0.0) : 0.0;
    // Cruising at 10 m/s gives a load of 1.4 and so about 13.3 A; on the ground the electronics
    // take about 0.35 A.
    s.current = s.flying ? 9.5 * load + random.Noise(0.4) : 0.35 + random.Noise(0.02);
    // One ampere for one second is 1 / 3.6 mAh, so 9.5 A uses about 2.64 mAh per sample.
    s.usedMah += s.current / 3.6;
    // Not limited at zero, so a very long flight can go below it; code that needs a charge from 0
    // to 1 clamps it.
    s.charge -= s.current / 3.6 / capacityMah;
    // Volts per cell: a load of 1.4 lowers each cell by about 0.105 V. The sag ends at landing, so
    // the voltage jumps back up there.
    const double sag = s.flying ? 0.075 * load + random.Noise(0.006) : 0.0;
    s.cellVoltage = RestingCellVoltage(s.charge) - sag;
    samples.push_back(s);
  }
  return samples;
}

namespace ch = std::chrono;

// Calendar date and clock of a sample: the log's start plus `seconds`. The calendar is
// std::chrono's, not the program's own date code: generated logs are an independent check of it.
struct Clock {
  Clock(ch::sys_seconds start, int seconds)
      : time(start + ch::seconds{seconds}),
        midnight(ch::floor<ch::days>(time)),
        date(midnight),
        timeOfDay(time - midnight) {}
  int Year() const { return static_cast<int>(date.year()); }
  int Month() const { return static_cast<int>(static_cast<unsigned>(date.month())); }
  int Day() const { return static_cast<int>(static_cast<unsigned>(date.day())); }
  long long Hour() const { return timeOfDay.hours().count(); }
  long long Minute() const { return timeOfDay.minutes().count(); }
  long long Second() const { return timeOfDay.seconds().count(); }

  // The constructor computes each of these members from the ones before it. Members are
  // initialised in declaration order, so this order has to stay.
  ch::sys_seconds time;
  ch::sys_days midnight;
  ch::year_month_day date;
  ch::hh_mm_ss<ch::seconds> timeOfDay;
};

// A start time of the logs below, taken as UTC.
ch::sys_seconds At(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  // The date is not checked, so it has to be one that exists.
  return ch::sys_days{ch::year{year} / ch::month{month} / ch::day{day}} + ch::hours{hour} +
         ch::minutes{minute} + ch::seconds{second};
}

// Latitude and longitude of a point `north` and `east` metres from a home position.
double Latitude(double home, double north) { return home + north / 111'320.0; }
// A degree of longitude shrinks with the cosine of the latitude: at 47.4 degrees north, 100 m east
// is about 0.00133 degrees. The home latitude is used for the whole flight.
double Longitude(double homeLat, double homeLon, double east) {
  return homeLon + east / (111'320.0 * std::cos(homeLat * std::numbers::pi / 180.0));
}

}  // namespace

std::string BreezeLog(const TextFlightOptions& options) {
  const std::vector<Sample> samples = Fly(options);
  // The date is repeated as text in the header below; change both together.
  const ch::sys_seconds start = At(2019, 7, 14, 10, 31, 5);
  const double homeLat = 47.37652, homeLon = 8.54112;
  std::string out;
  out.reserve(samples.size() * 140 + 512);
  // These ten lines and the 24 column names must match the fields written per sample, because
  // readers find the values by position.
  out +=
      "YC Breeze telemetry\n"
      "Vehicle,Yuneec Breeze 4K\n"
      "Firmware,1.0.66\n"
      "App,Breeze Cam 1.4.6\n"
      "Serial,BRZ4K0716A2391\n"
      "Date,2019-07-14\n"
      "TimeZone,UTC\n"
      "Rate,1 Hz\n"
      "Columns,24\n"
      "UTC,TimeStamp,flightMode,distance,altitude,latitude,longitude,gpsAccH,satellites,"
      "speed,heading,gpsStatus,imuStatus,rcStatus,fMode,motorStatus,errorFlags,temperature,"
      "rcSignal,wifiSignal,batteryTemp,battery,cameraStatus,gimbalTilt\n";
  // Breeze flight modes: 1 pilot, 2 selfie, 16 journey, 18 return home; 3 is motors off.
  for (const Sample& s : samples) {
    const Clock c(start, s.second);
    int mode = 3;
    const char* modeName = "MotorsOff";
    if (s.flying) {
      if (s.phase == 3) {
        // The return is tested first. During cruise the mode changes with every 120 s of log time:
        // second 130 is Journey, 250 is Selfie and 370 is Pilot again.
        mode = 18, modeName = "ReturnHome";
      } else if (s.phase == 2 && s.second / 120 % 3 == 1) {
        mode = 16, modeName = "Journey";
      } else if (s.phase == 2 && s.second / 120 % 3 == 2) {
        mode = 2, modeName = "Selfie";
      } else {
        mode = 1, modeName = "Pilot";
      }
    }
    // Scales the charge to 0 to 255, so a half-full pack gives 127.5, rounded to 128. The clamp
    // keeps an overdrawn pack at 0.
    const int level = static_cast<int>(std::lround(std::clamp(s.charge, 0.0, 1.0) * 255.0));
    TextOut line(out);
    line.Int(c.Year(), 4).Put('-').Int(c.Month(), 2).Put('-').Int(c.Day(), 2).Put(' ');
    line.Int(c.Hour(), 2).Put(':').Int(c.Minute(), 2).Put(':').Int(c.Second(), 2).Put(',');
    line.Int(18432 + s.second * 1000).Put(',').Put(modeName).Put(',').Fixed(s.distance, 1);
    line.Put(',').Fixed(s.altitude, 1).Put(',').Fixed(Latitude(homeLat, s.north), 6).Put(',');
    line.Fixed(Longitude(homeLat, homeLon, s.east), 6).Put(',');
    // Fields such as this accuracy and the satellite count vary with the second alone and draw no
    // random numbers, which leaves the simulated flight untouched.
    line.Fixed(1.2 + 0.3 * (s.second % 7) / 7.0, 1).Put(',').Int(14 + s.second / 97 % 4);
    // The fixed 3,1,1 fills the three status columns, which puts the numeric mode in field 14.
    line.Put(',').Fixed(s.speed, 1).Put(',').Fixed(s.heading, 0).Put(",3,1,1,").Int(mode);
    line.Put(',').Int(s.flying ? 1 : 0).Put(",0,").Fixed(31.5 + s.second / 200.0, 1).Put(',');
    line.Int(96 + s.second % 5).Put(',').Int(88 + s.second % 9).Put(',');
    line.Fixed(27.0 + 14.0 * (1.0 - s.charge), 1).Put(',').Int(level).Put(",1,");
    line.Fixed(s.flying ? 15.0 + s.second % 30 : 0.0, 0).Put('\n');
  }
  return out;
}

std::string HubsanLog(const TextFlightOptions& options) {
  const std::vector<Sample> samples = Fly(options);
  const ch::sys_seconds start = At(2019, 8, 3, 16, 2, 11);
  // The header repeats this position and the start date as text, so they must be changed in both
  // places.
  const double homeLat = 52.37021, homeLon = 4.89517;
  std::string out;
  out.reserve(samples.size() * 90 + 512);
  out +=
      "H501S FlightLog\r\n"
      "Device;H501S X4\r\n"
      "Firmware;V1.1.06\r\n"
      "App;X-Hubsan 2.3.1\r\n"
      "Date;2019-08-03\r\n"
      "Home Lat;52.37021\r\n"
      "Home Lon;4.89517\r\n"
      "Units;deg;deg;m;m;m/s;deg;;V;%\r\n"
      "Rate;1 Hz\r\n"
      "Time;frames;Lat;Lon;Elev;Dist;Speed;Heading;Sats;Voltage;RSSI;Mode\r\n";
  int frames = 0;
  for (const Sample& s : samples) {
    const Clock c(start, s.second);
    // A running total that grows by 24, 25 or 26 per line and so always rises; the first line
    // shows 24.
    frames += 24 + s.second % 3;
    // The simulation gives the voltage of one cell, and this pack has two in series.
    const double pack = 2.0 * s.cellVoltage;
    TextOut line(out);
    line.Int(c.Hour(), 2).Put(':').Int(c.Minute(), 2).Put(':').Int(c.Second(), 2).Put(';');
    line.Int(frames).Put(';').Fixed(Latitude(homeLat, s.north), 6).Put(';');
    line.Fixed(Longitude(homeLat, homeLon, s.east), 6).Put(';').Fixed(s.altitude, 1).Put(';');
    line.Fixed(s.distance, 1).Put(';').Fixed(s.speed, 1).Put(';').Fixed(s.heading, 0).Put(';');
    line.Int(9 + s.second / 150 % 5).Put(';').Fixed(pack, 2).Put(';');
    // Loses one point per full 20 m: 500 m gives 75, and from 800 m on it stays at 60.
    line.Int(100 - std::min(40, static_cast<int>(s.distance / 20))).Put(';');
    line.Int(s.flying ? (s.phase == 3 ? 3 : 1) : 0).Put("\r\n");
  }
  return out;
}

std::string CustomLog(const TextFlightOptions& options) {
  const std::vector<Sample> samples = Fly(options);
  const ch::sys_seconds start = At(2020, 5, 23, 9, 12, 40);
  std::string out;
  out.reserve(samples.size() * 60 + 256);
  out +=
      "FlightRecorder export\r\n"
      "Pack: 4S LiPo 5200 mAh\r\n"
      "Date/Time\tAltitude [m]\tSpeed [m/s]\tVoltage [V]\tCurrent [A]\tUsed [mAh]\r\n";
  for (const Sample& s : samples) {
    const Clock c(start, s.second);
    TextOut line(out);
    line.Int(c.Day(), 2).Put('.').Int(c.Month(), 2).Put('.').Int(c.Year(), 4).Put(' ');
    line.Int(c.Hour(), 2).Put(':').Int(c.Minute(), 2).Put(':').Int(c.Second(), 2).Put('\t');
    // The decimal comma cannot be mistaken for a separator here, because the fields are split by
    // tabs.
    line.FixedComma(s.altitude, 1).Put('\t').FixedComma(s.speed, 1).Put('\t');
    // Four cells in series, written as field 3, where CustomFormatDefs says the voltage is.
    line.FixedComma(4.0 * s.cellVoltage, 2).Put('\t').FixedComma(s.current, 1).Put('\t');
    line.Fixed(s.usedMah, 0).Put("\r\n");
  }
  return out;
}

std::string CustomFormatDefs() {
  // The first nine lines are read by position, so none may be added or dropped among them. The
  // notes repeat their values and need the same edits.
  return "\t\n"
         ",\n"
         "3\n"
         "5\n"
         "dd.mm.yyyy hh:nn:ss\n"
         "0\n"
         "4\n"
         "1\n"
         "3\n"
         "\n"
         "Only the nine lines above are read; these notes are not.\n"
         "Line 1: field separator of the log, here a tab character.\n"
         "Line 2: decimal separator of its numbers, here a comma.\n"
         "Line 3: first data line 3 (the log's first line is line 0).\n"
         "Line 4: the first data line has at least 5 + 1 fields.\n"
         "Line 5: time pattern of the time field.\n"
         "Line 6: the time is field 0 (the first field is field 0).\n"
         "Line 7: a pack of 4 cells in series.\n"
         "Line 8: the voltage field is multiplied by 1.\n"
         "Line 9: the voltage is field 3.\n";
}

}  // namespace zelvana::loggen

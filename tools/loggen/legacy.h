// Legacy comma-separated telemetry as the remote controllers of the older Yuneec and Blade
// models record it: a header line of column names (the time column has none, so the file
// begins with ",fsk_rssi,voltage,current,"), then one line per sample at a few hertz. The
// battery follows a simple per-cell model: a resting voltage on the ground, a sag when the
// motors take the load, a discharge that reaches 3.75 V per cell a chosen time after take-off,
// and a recovery after landing. Everything is deterministic: the same scenario gives the same
// bytes on every machine (integer noise, no transcendental functions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvana::loggen {

// One pack: ground time, a flight, ground time again.
struct LegacyFlight {
  double linkLostSeconds = 0;        // lines without telemetry (all zero) before power-up
  double idleBeforeSeconds = 60;     // on the ground, motors off, charged pack
  double dischargeSeconds = 840;     // take-off to 3.75 V per cell under load
  double flightSeconds = 1200;       // take-off to landing
  double idleAfterSeconds = 30;      // on the ground after landing
  double restCellVoltage = 4.17;     // charged pack, no load
  double landingCellVoltage = 3.62;  // under load just before landing
  // The vehicle raises warning 1 (flag bit 0) below 3.60 V and warning 2 (bit 1) below
  // 3.50 V per cell under load.
  bool voltageWarnings = false;
};

struct LegacyScenario {
  int vehicle = 5;  // vehicle type code written in every line
  int sampleHz = 5;
  std::uint64_t seed = 1;
  // Local time of the first line.
  int year = 2019, month = 6, day = 15, hour = 10, minute = 12, second = 3;
  std::vector<LegacyFlight> flights;
};

// Flight modes written by the generator: one that counts as flying for the vehicle, and the
// ground mode (16), which counts as flying for none of the legacy vehicles.
int LegacyFlyingMode(int vehicle);
inline constexpr int kLegacyGroundMode = 16;

// Column of "f_mode" in the header; the vehicle code follows two and the flags three columns on.
inline constexpr int kLegacyModeColumn = 19;

std::string LegacyHeader();
std::string GenerateLegacyLog(const LegacyScenario& scenario);

struct LegacyExample {
  std::string name;  // file name without ".csv"
  LegacyScenario scenario;
};
// The example logs of the repository: one per verdict grade, a pack change, voltage warnings.
std::vector<LegacyExample> LegacyExamples();

// A log of at least `bytes` bytes: 20-minute flights of alternating pack quality, one after
// the other with pack changes in between (for benchmarks).
std::string GenerateLargeLegacyLog(std::size_t bytes);

}  // namespace zelvana::loggen

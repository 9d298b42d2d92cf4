// PX4 ULog flight logs built in memory: a writer for single messages (tests build exactly the
// shapes they need, damage included) and a whole plausible flight for examples and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/loggen/bytes.h"
#include "tools/loggen/pack_model.h"

namespace zelvana::loggen {

// Little-endian field values of one data message, in the order of the topic's format.
using UlogBytes = LittleEndianBytes;

// Appends ULog messages to a log in memory. Every method returns the writer for chaining.
class UlogWriter {
 public:
  // The 16-byte header (magic, `version`, `startUs`), then the flag bits message if `flagBits`.
  explicit UlogWriter(std::uint64_t startUs = 0, bool flagBits = true, std::uint8_t version = 1);

  // Any message: 3-byte header (size, type) and body. Bodies longer than 65535 bytes throw.
  UlogWriter& Message(char type, std::string_view body);
  // 'F': "name:fields", `fields` as "uint64_t timestamp;float[4] x;" (the text is not checked).
  UlogWriter& Format(std::string_view name, std::string_view fields);
  // 'I': key "type name", e.g. "char[3] sys_name", and its value bytes.
  UlogWriter& Info(std::string_view key, std::string_view value);
  // 'I' with the key "char[<length of value>] name".
  UlogWriter& InfoString(std::string_view name, std::string_view value);
  // 'M': like Info, continuing the previous value of the same key if `continued`.
  UlogWriter& MultiInfo(std::string_view key, std::string_view value, bool continued = false);
  // 'P': "float name" or "int32_t name".
  UlogWriter& Param(std::string_view name, float value);
  UlogWriter& ParamInt(std::string_view name, std::int32_t value);
  // 'Q': a default parameter value (`types`: bit 0 system default, bit 1 configuration default).
  UlogWriter& DefaultParam(std::string_view name, float value, std::uint8_t types = 1);
  // 'A': subscribes instance `multiId` of topic `name` under `msgId`.
  UlogWriter& AddLogged(std::uint8_t multiId, std::string_view name, std::uint16_t msgId);
  // 'R': ends the subscription `msgId`.
  UlogWriter& Remove(std::uint16_t msgId);
  // 'D': one data message of subscription `msgId`.
  UlogWriter& Data(std::uint16_t msgId, std::string_view payload);
  // 'L' and 'C': text output (`level` as the Linux kernel's: '0' emergency .. '7' debug).
  UlogWriter& Logging(std::uint64_t timestampUs, std::string_view text, char level = '6');
  UlogWriter& TaggedLogging(std::uint64_t timestampUs, std::uint16_t tag, std::string_view text,
                            char level = '6');
  // 'S': a sync mark; 'O': a dropout of `ms` milliseconds.
  UlogWriter& Sync();
  UlogWriter& Dropout(std::uint16_t ms);
  // Bytes as given: damage, cut messages, headers with sizes that lie.
  UlogWriter& Raw(std::string_view bytes);

  // Marks what is written from here on as appended data: sets the data-appended flag and the
  // first free appended offset to the current length. Needs the flag bits message; throws
  // after three calls.
  UlogWriter& BeginAppended();
  // Sets byte `index` (0..7) of the incompatible flags (with the flag bits message).
  UlogWriter& IncompatFlags(int index, std::uint8_t bits);

  const std::string& Bytes() const { return out_; }
  std::size_t Size() const { return out_.size(); }
  std::string Take() { return std::move(out_); }
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void MessageHeader(char type, std::size_t size);

  std::string out_;
  std::size_t flagBitsBody_ = 0;  // where the flag bits message's body starts; 0 if none
  int appended_ = 0;
};

// The fields that carry a battery_status message's voltage.
enum class UlogVoltageFields {
  kVoltageV,      // voltage_v (current PX4)
  kBoth,          // voltage_v and voltage_filtered_v, as older PX4 logged them
  kFilteredOnly,  // voltage_filtered_v alone
};

// A generated flight: the vehicle powers up, arms, takes off, hovers and cruises with a current
// that varies smoothly, lands, disarms. Times in seconds since logging started.
struct UlogFlightOptions {
  int cells = 4;
  double capacityMah = 5000;
  double usedFraction = 0.75;  // of the capacity, over the flight
  double flightSeconds = 600;  // from takeoff to landing
  double armAt = 10, takeoffAt = 15, landToDisarm = 5, disarmToEnd = 5;
  std::uint64_t bootToLogUs = 12'000'000;  // the log starts this long after boot
  double batteryHz = 10;
  double statusHz = 2;  // vehicle_status and vehicle_land_detected
  double gpsHz = 5;
  double fillerHz = 0;  // sensor_combined, which only adds bulk (benchmarks)
  // UTC at boot in microseconds since 1970 (2021-04-18 10:15:00); 0 leaves out GPS. GPS time
  // reads 0 until `gpsFixAt`.
  std::uint64_t utcAtBootUs = 1618740900000000;
  double gpsFixAt = 3;
  bool sensorGps = false;  // sensor_gps instead of vehicle_gps_position
  UlogVoltageFields voltageFields = UlogVoltageFields::kVoltageV;
  bool cellVoltages = true;  // voltage_cell_v[14] (older layout: [10])
  bool internalResistance = true;
  std::uint16_t serialNumber = 4711;
  int extraBatteries = 0;        // further battery_status instances (multi_id 1, 2, ...)
  std::uint8_t vehicleType = 1;  // rotary wing
  std::string sysName = "PX4";
  std::string verHw = "PX4_FMU_V5";
  std::string verSw = "e2b4a8b1";
  bool syncMarks = true;  // a sync message every second
  int dropouts = 0;       // dropout marks spread over the flight
  // battery_status from a pack model with a known resistance: its readings at its sample rate,
  // its cells, capacity and flight phases (they replace the fields above), per-cell voltages,
  // the counter, and internal_resistance_estimate per cell as PX4 writes it.
  std::optional<PackModelOptions> pack;
  // The pack's rated capacity in mAh as the log gives it, in the BAT1_CAPACITY parameter and in
  // battery_status.capacity (which holds 0 for a value at or below 0); none: capacityMah.
  std::optional<double> ratedMah;
};

// Per-cell voltage under load of the generated flights: 4.2 V full at rest, about 3.6 V at the
// end of a flight with the default options.
double UlogFlightCellVoltage(double stateOfCharge, double currentA);

// Writes the whole log. Deterministic for the same options.
std::string UlogFlight(const UlogFlightOptions& options);

// A clean flight log of about `bytes` bytes (sensor_combined at 250 Hz gives the bulk).
std::string UlogLargeFlight(std::size_t bytes);

}  // namespace zelvana::loggen

// Blackbox logs as Betaflight, INAV and Cleanflight write them: the encoders of the field
// packings, a writer that predicts and packs frames as the firmware does, and whole generated
// files (one or more logs) whose pack follows the pack model (tools/loggen/pack_model.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/loggen/pack_model.h"

namespace zelvana::loggen {

// Field packings; each appends to `out`.
void BlackboxPutUnsignedVb(std::string& out, std::uint32_t value);
void BlackboxPutSignedVb(std::string& out, std::int32_t value);
void BlackboxPutNeg14Bit(std::string& out, std::int32_t value);
void BlackboxPutTag8_8Svb(std::string& out, const std::int32_t* values, int count);
void BlackboxPutTag2_3S32(std::string& out, const std::int32_t* values);
void BlackboxPutTag2_3SVariable(std::string& out, const std::int32_t* values);
// Values must fit 16 bits. Data version 1 pairs 4-bit values into one byte (low nibble first) and
// writes 16-bit values little-endian; version 2 writes a stream of nibbles, high first.
void BlackboxPutTag8_4S16(std::string& out, const std::int32_t* values, int dataVersion);

// A field of a frame type. Main fields have a predictor and an encoding for 'I' and for 'P'
// frames; other frame types use the 'I' pair.
struct BlackboxFieldSpec {
  std::string name;
  bool isSigned = false;
  int iPredictor = 0, iEncoding = 1;
  int pPredictor = 0, pEncoding = 1;
};

struct BlackboxLogLayout {
  int dataVersion = 2;
  int iInterval = 32;
  int pNum = 1, pDenom = 1;
  bool pIntervalAsRatio = true;  // "P interval:1/4" rather than "P interval:4" (pNum 1 only)
  std::int32_t minThrottle = 1150, minMotor = 48, vbatRef = 1680;
  std::vector<BlackboxFieldSpec> main, slow, gps, gpsHome;
  // Header lines written after the field definitions, as "H name:value".
  std::vector<std::pair<std::string, std::string>> extraHeader;
};

// Writes one log: the header, then frames predicted and packed as the firmware does. Main frames
// must be given in loop-iteration order, only for the iterations the layout's intervals log.
class BlackboxLogWriter {
 public:
  explicit BlackboxLogWriter(BlackboxLogLayout layout);
  void Main(bool intra, std::span<const std::int32_t> values);
  void Slow(std::span<const std::int32_t> values);
  void Gps(std::span<const std::int32_t> values);
  void GpsHome(std::span<const std::int32_t> values);
  void SyncBeep(std::uint32_t timeUs);
  void FlightMode(std::uint32_t flags, std::uint32_t previousFlags);
  void Disarm(std::uint32_t reason);
  void LoggingResume(std::uint32_t iteration, std::uint32_t timeUs);
  void InflightAdjustment(std::uint8_t function, std::int32_t value);
  void EndOfLog();
  const std::string& bytes() const { return out_; }
  const BlackboxLogLayout& layout() const { return layout_; }

 private:
  void Pack(const std::vector<BlackboxFieldSpec>& fields, bool pFrame,
            const std::vector<std::int32_t>& residuals);
  BlackboxLogLayout layout_;
  std::string out_;
  std::vector<std::int32_t> prev1_, prev2_, gpsPrev_, home_;
  std::uint32_t lastIteration_ = 0;
  std::int32_t lastTime_ = 0;
};

enum class BlackboxFirmware : std::uint8_t {
  kCleanflight,  // data version 1; vbatLatest and amperageLatest are ADC readings (vbatscale,
                 // currentMeter)
  kBetaflight3,  // vbatLatest in 0.1 V, amperageLatest an ADC reading (currentMeter)
  kBetaflight4,  // 0.01 V and 0.01 A; currentSensor; disarm events
  kInav,         // 0.01 V and 0.01 A; GPS frames
};

// The S frames' flightModeFlags: Betaflight logs its mode switches there (bit 0 the arm
// switch, set while armed); Cleanflight and INAV log the flight modes (bit 0 the angle mode,
// which the generated INAV logs fly in throughout, Cleanflight's in acro). Those two log only
// while armed, as the firmware does by default; the Betaflight logs also on the ground.
inline constexpr std::uint32_t kBlackboxArmedFlag = 1;
inline constexpr std::uint32_t kBlackboxAngleModeFlag = 1;
bool BlackboxLogsOnlyWhileArmed(BlackboxFirmware firmware);

struct BlackboxLogOptions {
  BlackboxFirmware firmware = BlackboxFirmware::kBetaflight4;
  PackModelOptions pack;
  int loopHz = 250;  // loop iterations a second
  int iInterval = 32;
  int pDenom = 2;  // one in pDenom iterations is logged
  bool endOfLog = true;
  bool pauseAndResume = false;  // a pause of logging half-way, then a logging-resume event
  // "Log start datetime" of the firmware that writes one; empty: the generator's own.
  std::string startDatetime;
  // The current sensor's highest reading, amperes (0: the ADC's full scale where the firmware
  // logs ADC readings, else none).
  double currentCeilingAmps = 0;
  // The pack is plugged in at power-up, so the header's reading then (vbatref) gives the cell
  // count; false: the flight controller ran on USB first and vbatref is 0.
  bool cellRule = true;
  // Voltage spikes of 15 % over two frames, this many, every half second from the first second.
  int voltageSpikes = 0;
};

// What a generated log holds, to compare a decoder's output with.
struct BlackboxTruthFrame {
  bool intra = false;
  std::uint32_t iteration = 0;
  std::uint32_t timeUs = 0;
  std::int32_t vbat = 0;             // as logged: ADC units or 0.01 V
  std::int32_t amperage = 0;         // as logged: ADC units or 0.01 A
  std::vector<std::int32_t> values;  // every main field
};

struct BlackboxTruthLog {
  BlackboxFirmware firmware = BlackboxFirmware::kBetaflight4;
  std::vector<BlackboxTruthFrame> frames;
  std::vector<std::vector<std::int32_t>> slowFrames;
  std::vector<std::vector<std::int32_t>> gpsFrames;
  std::size_t events = 0;
  std::int32_t vbatScale = 110, vbatRef = 0, currentOffset = 0, currentScale = 400;
  PackPhases phases;
};

// The volts and amperes of a logged reading of `firmware`. ADC readings: 3.3 V reference, 12 bits;
// volts = reading * 3.3 * vbatscale / 10 / 4095; centiamperes = (millivolts - offset) * 1000 /
// scale.
double BlackboxVolts(BlackboxFirmware firmware, std::int32_t vbat, std::int32_t vbatScale);
double BlackboxAmps(BlackboxFirmware firmware, std::int32_t amperage, std::int32_t offset,
                    std::int32_t scale);

// One file holding a log for each entry of `logs`, in order; `truth` (if given) receives what each
// holds.
std::string GenerateBlackboxFile(const std::vector<BlackboxLogOptions>& logs,
                                 std::vector<BlackboxTruthLog>* truth = nullptr);

// A single log of about `bytes` bytes (or more), Betaflight 4, for timing runs.
std::string GenerateLargeBlackboxLog(std::size_t bytes);

}  // namespace zelvana::loggen

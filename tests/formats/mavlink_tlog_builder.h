// Builds small MAVLink telemetry logs in test code, record by record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::testing {

class TlogBuilder {
 public:
  TlogBuilder& heartbeat(std::uint8_t type, std::uint8_t component = 1) {
    return frame(loggen::kMavHeartbeat, loggen::HeartbeatPayload(type), component);
  }
  TlogBuilder& sysStatus(std::uint16_t millivolts, std::int8_t remaining) {
    return frame(loggen::kMavSysStatus, loggen::SysStatusPayload(millivolts, remaining));
  }
  TlogBuilder& systemTime(std::uint64_t unixMicros) {
    return frame(loggen::kMavSystemTime, loggen::SystemTimePayload(unixMicros, 1000));
  }
  TlogBuilder& attitude(std::uint32_t bootMs) {
    return frame(loggen::kMavAttitude, loggen::AttitudePayload(bootMs, 0.1f, 0.2f, 0.3f));
  }
  TlogBuilder& localPosition(std::uint32_t bootMs) {
    return frame(loggen::kMavLocalPositionNed, loggen::LocalPositionPayload(bootMs, 1, 2, -3));
  }
  TlogBuilder& globalPosition(std::uint32_t bootMs) {
    return frame(loggen::kMavGlobalPositionInt,
                 loggen::GlobalPositionPayload(bootMs, 473977000, 85456000, 500000, 12000));
  }
  TlogBuilder& battery(std::initializer_list<std::uint16_t> cellsMv, std::int8_t remaining) {
    return frame(loggen::kMavBatteryStatus, loggen::BatteryStatusPayload(cellsMv, remaining));
  }
  TlogBuilder& battery(const std::vector<std::uint16_t>& cellsMv, std::int8_t remaining) {
    return frame(
        loggen::kMavBatteryStatus,
        loggen::BatteryStatusPayload(cellsMv.data(), static_cast<int>(cellsMv.size()), remaining));
  }
  // A heartbeat with its autopilot and base_mode (bit 128: armed).
  TlogBuilder& vehicle(std::uint8_t type, std::uint8_t autopilot, std::uint8_t baseMode = 0,
                       std::uint8_t component = 1) {
    return frame(loggen::kMavHeartbeat, loggen::HeartbeatPayload(type, autopilot, baseMode),
                 component);
  }
  TlogBuilder& sysStatus(std::uint16_t millivolts, std::int8_t remaining, std::int16_t currentCa) {
    return frame(loggen::kMavSysStatus, loggen::SysStatusPayload(millivolts, remaining, currentCa));
  }
  // BATTERY_STATUS with the voltage slots as given (the others 65535) and voltages_ext.
  TlogBuilder& batterySlots(const std::vector<std::uint16_t>& slotsMv,
                            const std::vector<std::uint16_t>& extMv = {},
                            std::int8_t remaining = 50, std::int16_t currentCa = -1) {
    return frame(loggen::kMavBatteryStatus,
                 loggen::BatteryStatusPayload(
                     slotsMv.data(), static_cast<int>(std::min<std::size_t>(slotsMv.size(), 10)),
                     remaining, currentCa, extMv.data(), static_cast<int>(extMv.size())));
  }
  // BATTERY_STATUS of battery `id` with the voltage slots as given (the others 65535).
  TlogBuilder& batteryOf(std::uint8_t id, const std::vector<std::uint16_t>& slotsMv,
                         std::int8_t remaining = 50, std::int16_t currentCa = -1) {
    return frame(loggen::kMavBatteryStatus,
                 loggen::BatteryStatusPayload(
                     slotsMv.data(), static_cast<int>(std::min<std::size_t>(slotsMv.size(), 10)),
                     remaining, currentCa, id));
  }
  // A record with a version 1 frame.
  TlogBuilder& v1(std::uint8_t id, std::string_view payload, std::uint8_t component = 1) {
    writer_.FrameV1(id, payload, component);
    return *this;
  }
  TlogBuilder& landed(std::uint8_t landedState) {
    return frame(loggen::kMavExtendedSysState, loggen::ExtendedSysStatePayload(landedState));
  }
  // Any message; trailing zero bytes of the payload are dropped as senders do.
  TlogBuilder& frame(std::uint32_t id, std::string_view payload, std::uint8_t component = 1) {
    writer_.Frame(id, payload, component);
    return *this;
  }
  // A battery information message naming the serial number of battery `id`, with the
  // checksum of its layout (or of `crcExtra` where given).
  TlogBuilder& serial(loggen::MavSerialMessage message, const std::string& serialNumber,
                      std::uint8_t id = 0, int crcExtra = -1) {
    const std::uint32_t messageId = message == loggen::MavSerialMessage::kBatteryInfo
                                        ? loggen::kMavBatteryInfo
                                        : loggen::kMavSmartBatteryInfo;
    writer_.FrameExtra(messageId, loggen::BatterySerialPayload(message, serialNumber, id),
                       crcExtra >= 0 ? static_cast<std::uint8_t>(crcExtra)
                                     : loggen::BatterySerialCrcExtra(message));
    return *this;
  }
  // Any message with the checksum of `crcExtra` (a layout of its own, or a wrong checksum).
  TlogBuilder& frameExtra(std::uint32_t id, std::string_view payload, std::uint8_t crcExtra) {
    writer_.FrameExtra(id, payload, crcExtra);
    return *this;
  }
  // A frame whose payload is exactly `payload`, zero bytes at its end kept.
  TlogBuilder& untrimmed(std::uint32_t id, std::string_view payload) {
    writer_.TimeStamp();
    bytes_ += loggen::MavFrameV2(id, payload, 0, 1, 1, false);
    return *this;
  }
  TlogBuilder& raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
  }

  // The records so far, as they stand.
  const std::string& bytes() const { return bytes_; }
  // The records followed by zero bytes past the walk's end bound, so that every frame is read.
  std::string log() const { return bytes_ + std::string(300, '\0'); }

 private:
  std::string bytes_;
  loggen::TlogWriter writer_{bytes_};
};

// Runs the reader on `log` as it stands.
inline ReaderRun AnalyseTlog(const std::string& log) {
  ReaderRun run;
  ReadLog(run, log, LogFormat::kMavlink);
  return run;
}

}  // namespace zelvana::testing

// MAVLink version 2 telemetry logs (as ground stations record them): the frame walk and the
// names of the vehicle types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvana {

// Text of a MAV_TYPE number; "invalid value" for numbers without a name here.
std::string MavTypeName(int number);

// One frame as the walk read it. `bytes` points at its start byte; the bytes at offsets 0 to
// 19 + length (header, payload, checksum and the next record's time stamp) lie in the buffer.
struct MavFrame {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;  // payload length L

  // Little-endian value of `count` (1 to 8) bytes from payload offset `offset`. Offsets -8 to
  // -1 reach back into the header; payload bytes at or beyond L read as 0, since senders drop
  // trailing zero bytes of a payload.
  std::uint64_t PayloadUInt(int offset, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | PayloadByte(offset + i);
    return value;
  }
  std::uint8_t PayloadByte(int offset) const {
    return offset < static_cast<std::ptrdiff_t>(length) ? bytes[10 + offset] : 0;
  }
  std::uint32_t MessageId() const { return static_cast<std::uint32_t>(PayloadUInt(-3, 3)); }
  std::uint8_t ComponentId() const { return bytes[6]; }
};

// Frames whose start byte lies in this many last bytes of a log are not searched for.
inline constexpr std::size_t kMavTailBytes = 275;

// Reads the next frame from `pos`: searches for the start byte 0xFD, giving up once the
// position has passed size - 20 (the byte where it gave up is then taken as the start byte),
// and takes the length byte and the L + 18 bytes after it. On success `pos` is just past the
// frame and the time stamp behind it. Returns false, leaving `pos`, when the log ends inside
// the frame or `pos` is at its end.
bool ReadMavFrame(std::string_view log, std::size_t& pos, MavFrame& frame);

}  // namespace zelvana

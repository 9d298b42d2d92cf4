// MAVLink frames in a telemetry log: finding them, checking their checksums, walking a whole log
// frame by frame, and recognising a log by its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvana {

inline constexpr unsigned char kMavV2Start = 0xFD;
inline constexpr unsigned char kMavV1Start = 0xFE;
inline constexpr std::size_t kMavV2Header = 10;  // start byte to message id
inline constexpr std::size_t kMavV1Header = 6;

// One frame as the walk read it. `bytes` points at its start byte. For a version 2 frame the
// bytes at offsets 0 to 19 + length (header, payload, checksum and the next record's time stamp)
// lie in the buffer; for a version 1 frame header, payload and checksum.
struct MavFrame {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;             // payload length L
  std::size_t header = kMavV2Header;  // bytes before the payload: 10 (version 2) or 6 (version 1)

  // Little-endian value of `count` (1 to 8) bytes from payload offset `offset`. Offsets -8 to
  // -1 reach back into the header; payload bytes at or beyond L read as 0, since senders drop
  // trailing zero bytes of a payload.
  std::uint64_t PayloadUInt(int offset, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | PayloadByte(offset + i);
    return value;
  }
  std::uint8_t PayloadByte(int offset) const {
    return offset < static_cast<std::ptrdiff_t>(length)
               ? bytes[static_cast<std::ptrdiff_t>(header) + offset]
               : 0;
  }
  bool VersionOne() const { return header == kMavV1Header; }
  std::uint32_t MessageId() const {
    return VersionOne() ? bytes[5] : static_cast<std::uint32_t>(PayloadUInt(-3, 3));
  }
  std::uint8_t ComponentId() const { return VersionOne() ? bytes[4] : bytes[6]; }
};

// Frames whose start byte lies in this many last bytes of a log are not searched for.
inline constexpr std::size_t kMavTailBytes = 275;

// Reads the next version 2 frame from `pos`: searches for the start byte 0xFD, giving up once
// the position has passed size - 20 (the byte where it gave up is then taken as the start byte),
// and takes the length byte and the L + 18 bytes after it. On success `pos` is just past the
// frame and the time stamp behind it. Returns false, leaving `pos`, when the log ends inside
// the frame or `pos` is at its end. Checksums are not looked at.
bool ReadMavFrame(std::string_view log, std::size_t& pos, MavFrame& frame);

// CRC_EXTRA (the checksum's last byte, fixed by the message's layout) of the messages the reader
// reads and of a few that every vehicle sends often (kMavCheckedMessages in mavlink_messages.h);
// -1 for the others.
int MavCrcExtra(std::uint32_t messageId);

// CRC_EXTRA of the messages the telemetry-log reader reads (kMavReadMessages in
// mavlink_messages.h); -1 for the others.
int MavReadCrcExtra(std::uint32_t messageId);

enum class MavCheck : std::uint8_t {
  kValid,           // a whole frame of a known message with a correct checksum
  kUnknownMessage,  // a whole frame whose message has no CRC_EXTRA here: it cannot be checked
  kBroken,          // no start byte, a frame running past the end, or a wrong checksum
};

// Checks the frame whose start byte (0xFD or 0xFE) is at `at`; fills `frame` unless kBroken.
MavCheck CheckMavFrame(std::string_view log, std::size_t at, MavFrame& frame);

// True when the checksum behind the payload of a walked frame (whose bytes run to its
// checksum) holds with `crcExtra`: for messages whose layout changed over the years, the
// CRC_EXTRA tells the layouts apart. Detection and the walk never use it.
bool MavChecksumHolds(const MavFrame& frame, std::uint8_t crcExtra);

// True for a walked frame of a message the reader reads whose checksum does not hold: damaged
// on its way to the ground station or on the card.
bool MavFrameDamaged(const MavFrame& frame);

// Bytes of a checked frame from its start byte to its end (signature included).
std::size_t MavFrameSize(const MavFrame& frame);

// Detection's closer look and the walk's choice of frames see this many bytes of a log.
inline constexpr std::size_t kMavLookBytes = 65536;
// Checked frames that make a log a MAVLink log.
inline constexpr int kMavFramesToRecognise = 3;

// True when the first kMavLookBytes of `log` hold at least kMavFramesToRecognise checked frames
// (version 1 or 2), two of them one right after the other as records (the second starting 8
// bytes, a time stamp, after the first one's end). A random byte starts a checked frame with a
// chance of about 1 in 400 million (a start byte, a known message, a checksum that holds); text
// in UTF-8 holds no start bytes at all.
bool HoldsMavlinkFrames(std::string_view log);

// True when the first kMavLookBytes of `log` hold checked version 1 frames and no checked
// version 2 frame: then 0xFD bytes are no start bytes.
bool IsVersionOneLog(std::string_view log);

// Frame after frame through a whole log.
//  - A log with version 2 frames is walked as ReadMavFrame walks it, up to kMavTailBytes before
//    its end; a 0xFE the search meets is read as a version 1 frame when its checksum holds.
//  - A version 1 log is walked record by record: a frame of a known message must pass its
//    checksum; one of another message is taken where the previous record ends. Where neither
//    holds, the walk searches on for a checked frame. Every whole frame is read.
// Damaged frames of the messages the reader reads (MavFrameDamaged) are passed by where the
// walk would have taken them, and counted: a version 2 frame at a start byte, a version 1 frame
// where the previous record ended. The walk goes on from where it would have gone on after them.
// What a walk found of the version 2 frames' checksums: where the checked frames end and where
// the damaged ones start, in order.
struct MavCheckedFrames {
  std::size_t checkedTo = 0;
  std::vector<std::size_t> damagedAt;
};

class MavFrameWalk {
 public:
  // With `before`, what a walk over the same log found before: the version 2 frames it checked
  // are taken as it found them, their checksums not computed again.
  MavFrameWalk(std::string_view log, bool versionOneLog, const MavCheckedFrames* before = nullptr)
      : log_(log), versionOne_(versionOneLog), before_(before) {}
  bool Next(MavFrame& frame);
  // The damaged frames passed by so far.
  std::size_t DamagedFrames() const { return damaged_; }
  // The version 2 frames checked so far.
  const MavCheckedFrames& Checked() const { return checked_; }

 private:
  bool NextVersionOne(MavFrame& frame);
  // Whether the version 2 frame just read is damaged; kept in checked_.
  bool Damaged(const MavFrame& frame);

  std::string_view log_;
  std::size_t pos_ = 0;
  bool versionOne_ = false;
  bool inStep_ = false;  // pos_ is where the last frame's record ended
  std::size_t damaged_ = 0;
  MavCheckedFrames checked_;
  const MavCheckedFrames* before_ = nullptr;
  std::size_t beforeNext_ = 0;  // the next of before_->damagedAt to meet
};

}  // namespace zelvana

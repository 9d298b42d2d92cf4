// Finding, checking and walking MAVLink frames (see mavlink_frames.h).
#include "formats/mavlink_frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "formats/mavlink_messages.h"

namespace zelvana {

namespace {

constexpr std::size_t kTimeStampBytes = 8;  // each record's time stamp before its frame
constexpr std::size_t kChecksumBytes = 2;
constexpr std::size_t kSignatureBytes = 13;     // after the checksum of a signed version 2 frame
constexpr std::uint8_t kSignedFlag = 0x01;      // incompatibility flag of a signed frame
constexpr std::size_t kV2ReadBytes = 20;        // header, checksum and the next time stamp
constexpr std::size_t kSearchEndDistance = 20;  // the search gives up past size - 20

// CRC_EXTRA of the checked messages (kMavCheckedMessages) by id, -1 for the other ids.
constexpr std::array<std::int16_t, 256> kCrcExtraById = [] {
  std::array<std::int16_t, 256> table{};
  table.fill(-1);
  for (const MavCheckedMessage& message : kMavCheckedMessages) table[message.id] = message.crcExtra;
  return table;
}();
static_assert(std::all_of(std::begin(kMavCheckedMessages), std::end(kMavCheckedMessages),
                          [](const MavCheckedMessage& m) { return m.id < kCrcExtraById.size(); }));

// CRC_EXTRA of the messages the reader reads (kMavReadMessages) by id, -1 for the other ids.
constexpr std::array<std::int16_t, 256> kReadCrcExtraById = [] {
  std::array<std::int16_t, 256> table{};
  table.fill(-1);
  for (const MavCheckedMessage& message : kMavReadMessages) table[message.id] = message.crcExtra;
  return table;
}();
static_assert(std::all_of(std::begin(kMavReadMessages), std::end(kMavReadMessages),
                          [](const MavCheckedMessage& m) {
                            return m.id < kReadCrcExtraById.size();
                          }));

// The MAVLink checksum (CRC-16/MCRF4XX): start 0xFFFF, then each byte accumulated.
constexpr std::uint16_t Accumulate(std::uint16_t crc, std::uint8_t byte) {
  auto tmp = static_cast<std::uint8_t>(byte ^ (crc & 0xFF));
  tmp = static_cast<std::uint8_t>(tmp ^ (tmp << 4));
  return static_cast<std::uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
}

// The same checksum eight bytes at a time ("slicing by 8"): kCrcTables[k][b] is the checksum
// change of byte b followed by k zero bytes. Every frame a log's walk takes is checked, so the
// checksum must cost little next to reading the frame.
constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrcTables = [] {
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned b = 0; b < 256; ++b) tables[0][b] = Accumulate(0, static_cast<std::uint8_t>(b));
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned b = 0; b < 256; ++b)
      tables[k][b] =
          static_cast<std::uint16_t>((tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF]);
  return tables;
}();

// The checksum of `count` bytes and then the CRC_EXTRA byte, from 0xFFFF.
std::uint16_t FrameChecksum(const unsigned char* bytes, std::size_t count, std::uint8_t extra) {
  const auto& t = kCrcTables;
  std::uint16_t crc = 0xFFFF;
  // Up to eight bytes, `n` of them (2 to 8), in one step: the checksum's two bytes go into the
  // first two; byte i then changes it as table n - 1 - i says.
  const auto step = [](std::uint16_t c, const unsigned char* b, std::size_t n) {
    std::uint16_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned v = b[i] ^ (i == 0 ? c & 0xFF : i == 1 ? c >> 8 : 0);
      next = static_cast<std::uint16_t>(next ^ kCrcTables[n - 1 - i][v]);
    }
    return next;
  };
  for (; count >= 8; bytes += 8, count -= 8) crc = step(crc, bytes, 8);
  // The rest and the CRC_EXTRA byte (one byte at least: the frame's header has more).
  unsigned char rest[8];
  for (std::size_t i = 0; i < count; ++i) rest[i] = bytes[i];
  rest[count] = extra;
  if (count == 0) return static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ extra) & 0xFF]);
  return step(crc, rest, count + 1);
}

// Version 2 from the start byte at `start`, checksums not looked at: the legacy read.
bool TakeV2(const unsigned char* data, std::size_t size, std::size_t start, std::size_t& pos,
            MavFrame& frame) {
  if (size - start < 2) return false;
  const std::size_t length = data[start + 1];
  // Length byte, then header rest, payload, checksum and the next record's time stamp.
  if (size - start < kV2ReadBytes + length) return false;
  frame = MavFrame{data + start, length, kMavV2Header};
  pos = start + kV2ReadBytes + length;
  return true;
}

// Like ReadMavFrame; with `takeV1` a 0xFE met before the first 0xFD is read as a version 1
// frame when its checksum holds.
bool ReadFrame(std::string_view log, std::size_t& pos, MavFrame& frame, bool takeV1) {
  const auto* data = reinterpret_cast<const unsigned char*>(log.data());
  const std::size_t size = log.size();
  if (pos >= size) return false;
  // The search reads at least one byte and stops at a start byte or at the byte after which
  // the position exceeds size - 20; that byte then stands in for the start byte.
  std::size_t start = pos;
  if (data[start] != kMavV2Start) {
    const std::size_t last = size > kSearchEndDistance && size - kSearchEndDistance > start
                                 ? size - kSearchEndDistance
                                 : start;
    const void* hit = std::memchr(data + start, kMavV2Start, last - start + 1);
    const std::size_t v2At =
        hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : last + 1;
    for (std::size_t at = start; takeV1 && at < v2At; ++at) {
      const void* v1 = std::memchr(data + at, kMavV1Start, v2At - at);
      if (!v1) break;
      at = static_cast<std::size_t>(static_cast<const unsigned char*>(v1) - data);
      MavFrame checked;
      if (CheckMavFrame(log, at, checked) == MavCheck::kValid) {
        frame = checked;
        pos = std::min(size, at + MavFrameSize(checked) + kTimeStampBytes);
        return true;
      }
    }
    start = hit ? v2At : last;
  }
  return TakeV2(data, size, start, pos, frame);
}

// Calls `take(frame)` for each checked frame whose start byte lies in the first kMavLookBytes,
// passing over the bytes of each; stops when `take` returns false.
template <typename Take>
void ForEachCheckedFrame(std::string_view log, Take take) {
  const auto* data = reinterpret_cast<const unsigned char*>(log.data());
  const std::size_t end = std::min(log.size(), kMavLookBytes);
  std::size_t at = 0;
  while (at < end) {
    if (data[at] == kMavV2Start || data[at] == kMavV1Start) {
      MavFrame frame;
      if (CheckMavFrame(log, at, frame) == MavCheck::kValid) {
        if (!take(frame)) return;
        at += MavFrameSize(frame);
        continue;
      }
    }
    ++at;
  }
}

}  // namespace

bool ReadMavFrame(std::string_view log, std::size_t& pos, MavFrame& frame) {
  return ReadFrame(log, pos, frame, false);
}

int MavCrcExtra(std::uint32_t messageId) {
  return messageId < kCrcExtraById.size() ? kCrcExtraById[messageId] : -1;
}

int MavReadCrcExtra(std::uint32_t messageId) {
  return messageId < kReadCrcExtraById.size() ? kReadCrcExtraById[messageId] : -1;
}

MavCheck CheckMavFrame(std::string_view log, std::size_t at, MavFrame& frame) {
  const auto* data = reinterpret_cast<const unsigned char*>(log.data());
  const std::size_t size = log.size();
  if (at >= size || size - at < 2) return MavCheck::kBroken;
  const bool v1 = data[at] == kMavV1Start;
  if (!v1 && data[at] != kMavV2Start) return MavCheck::kBroken;
  const std::size_t header = v1 ? kMavV1Header : kMavV2Header;
  const std::size_t length = data[at + 1];
  if (size - at < header + length + kChecksumBytes) return MavCheck::kBroken;
  MavFrame read{data + at, length, header};
  if (!v1) {
    const std::uint8_t flags = data[at + 2];
    if ((flags & ~kSignedFlag) != 0) return MavCheck::kBroken;  // flags no sender uses
    if ((flags & kSignedFlag) != 0 && size - at < MavFrameSize(read)) return MavCheck::kBroken;
  }
  const int extra = MavCrcExtra(read.MessageId());
  if (extra < 0) {
    frame = read;
    return MavCheck::kUnknownMessage;
  }
  const std::uint16_t crc =
      FrameChecksum(data + at + 1, header + length - 1, static_cast<std::uint8_t>(extra));
  const std::size_t sum = at + header + length;
  if ((data[sum] | data[sum + 1] << 8) != crc) return MavCheck::kBroken;
  frame = read;
  return MavCheck::kValid;
}

bool MavChecksumHolds(const MavFrame& frame, std::uint8_t crcExtra) {
  const std::uint16_t crc =
      FrameChecksum(frame.bytes + 1, frame.header + frame.length - 1, crcExtra);
  const unsigned char* sum = frame.bytes + frame.header + frame.length;
  return (sum[0] | sum[1] << 8) == crc;
}

bool MavFrameDamaged(const MavFrame& frame) {
  const int extra = MavReadCrcExtra(frame.MessageId());
  return extra >= 0 && !MavChecksumHolds(frame, static_cast<std::uint8_t>(extra));
}

std::size_t MavFrameSize(const MavFrame& frame) {
  const bool signedFrame = !frame.VersionOne() && (frame.bytes[2] & kSignedFlag) != 0;
  return frame.header + frame.length + kChecksumBytes + (signedFrame ? kSignatureBytes : 0);
}

bool HoldsMavlinkFrames(std::string_view log) {
  int count = 0;
  bool inRecords = false;  // two checked frames one time stamp apart, as records follow
  const unsigned char* previousEnd = nullptr;
  const auto enough = [&] { return count >= kMavFramesToRecognise && inRecords; };
  ForEachCheckedFrame(log, [&](const MavFrame& frame) {
    if (previousEnd && frame.bytes == previousEnd + kTimeStampBytes) inRecords = true;
    previousEnd = frame.bytes + MavFrameSize(frame);
    ++count;
    return !enough();
  });
  return enough();
}

bool IsVersionOneLog(std::string_view log) {
  bool v1 = false, v2 = false;
  ForEachCheckedFrame(log, [&](const MavFrame& frame) {
    (frame.VersionOne() ? v1 : v2) = true;
    return !v2;
  });
  return v1 && !v2;
}

bool MavFrameWalk::Next(MavFrame& frame) {
  if (versionOne_) return NextVersionOne(frame);
  while (pos_ + kMavTailBytes < log_.size() && ReadFrame(log_, pos_, frame, true)) {
    if (!Damaged(frame)) return true;
    // Where the search gave up, the byte taken as the start byte is none: no frame was there
    // to be damaged (zero bytes that pad a log's end, for one).
    if (frame.bytes[0] == kMavV2Start) ++damaged_;
  }
  return false;
}

bool MavFrameWalk::Damaged(const MavFrame& frame) {
  const auto at =
      static_cast<std::size_t>(reinterpret_cast<const char*>(frame.bytes) - log_.data());
  bool damaged = false;
  if (before_ && at < before_->checkedTo) {
    // Frames come in the order of their places in the log, in both walks.
    const std::vector<std::size_t>& known = before_->damagedAt;
    while (beforeNext_ < known.size() && known[beforeNext_] < at) ++beforeNext_;
    damaged = beforeNext_ < known.size() && known[beforeNext_] == at;
  } else {
    damaged = MavFrameDamaged(frame);
  }
  checked_.checkedTo = at + 1;
  if (damaged) checked_.damagedAt.push_back(at);
  return damaged;
}

bool MavFrameWalk::NextVersionOne(MavFrame& frame) {
  const auto* data = reinterpret_cast<const unsigned char*>(log_.data());
  const std::size_t size = log_.size();
  while (pos_ < size) {
    if (data[pos_] == kMavV1Start) {
      MavFrame read;
      const MavCheck check = CheckMavFrame(log_, pos_, read);
      if (check == MavCheck::kValid || (check == MavCheck::kUnknownMessage && inStep_)) {
        pos_ = std::min(size, pos_ + MavFrameSize(read) + kTimeStampBytes);
        inStep_ = true;
        if (check == MavCheck::kUnknownMessage && MavFrameDamaged(read)) {
          ++damaged_;
          continue;
        }
        frame = read;
        return true;
      }
      // A whole frame of a message the reader reads, where the previous record ended, whose
      // checksum does not hold.
      if (inStep_ && size - pos_ >= kMavV1Header &&
          size - pos_ >= kMavV1Header + data[pos_ + 1] + kChecksumBytes &&
          MavReadCrcExtra(data[pos_ + 5]) >= 0)
        ++damaged_;
    }
    // Out of step: only a checked frame is trusted again.
    inStep_ = false;
    const void* next = std::memchr(data + pos_ + 1, kMavV1Start, size - pos_ - 1);
    pos_ = next ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - data) : size;
  }
  return false;
}

}  // namespace zelvana

// ULog flight logs (PX4): a single pass over the whole file that hands the data messages of the
// topics asked for, with the fields asked for, to a visitor. The decoder knows the container,
// not what the topics mean (see formats/ulog.h for PX4's).
//
// A ULog file is a 16-byte header followed by messages, each with a 3-byte header (uint16_t size
// of the body, one type letter). Format messages ('F') describe the layout of every topic as
// text; a subscription ('A') binds a message id to a topic instance; data messages ('D') carry the
// topic's bytes. The decoder resolves a topic's layout once per subscription and then only reads
// fields at known offsets. It needs nothing but the standard library.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvana {

// True if `head` starts with the ULog file magic ("ULog" 0x01 0x12 0x35).
bool LooksLikeUlog(std::string_view head);

// The basic field types of ULog formats.
enum class UlogType : std::uint8_t {
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kFloat,
  kDouble,
  kBool,
  kChar,
};

// Size in bytes of one value of `type`.
std::size_t UlogTypeSize(UlogType type);

// The basic type named `name` ("uint8_t", "float", ...); false for other names.
bool UlogTypeFromName(std::string_view name, UlogType& type);

// The value of `type` stored little-endian at `offset` of `data`, as a double (bool: 0 or 1);
// NaN if the value does not lie wholly inside `data`.
double UlogReadNumber(std::string_view data, std::size_t offset, UlogType type);

// Value loads from data known to lie inside the buffer: unaligned, little-endian.
template <typename T>
T UlogLoadLe(const char* p) {
  T v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    char reversed[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) reversed[i] = p[sizeof(T) - 1 - i];
    std::memcpy(&v, reversed, sizeof v);
  }
  return v;
}

// The value of `type` at `p` as a double (bool: 0 or 1).
inline double UlogLoadNumber(const char* p, UlogType type) {
  switch (type) {
    case UlogType::kInt8:
      return UlogLoadLe<std::int8_t>(p);
    case UlogType::kUint8:
    case UlogType::kChar:
      return UlogLoadLe<std::uint8_t>(p);
    case UlogType::kBool:
      return UlogLoadLe<std::uint8_t>(p) != 0 ? 1.0 : 0.0;
    case UlogType::kInt16:
      return UlogLoadLe<std::int16_t>(p);
    case UlogType::kUint16:
      return UlogLoadLe<std::uint16_t>(p);
    case UlogType::kInt32:
      return UlogLoadLe<std::int32_t>(p);
    case UlogType::kUint32:
      return UlogLoadLe<std::uint32_t>(p);
    case UlogType::kInt64:
      return static_cast<double>(UlogLoadLe<std::int64_t>(p));
    case UlogType::kUint64:
      return static_cast<double>(UlogLoadLe<std::uint64_t>(p));
    case UlogType::kFloat:
      return UlogLoadLe<float>(p);
    case UlogType::kDouble:
      return UlogLoadLe<double>(p);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Integer fields (time stamps) without the detour through double; negative or non-finite
// values give 0.
inline std::uint64_t UlogLoadUnsigned(const char* p, UlogType type) {
  switch (type) {
    case UlogType::kUint64:
      return UlogLoadLe<std::uint64_t>(p);
    case UlogType::kInt64: {
      const std::int64_t v = UlogLoadLe<std::int64_t>(p);
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    default: {
      const double v = UlogLoadNumber(p, type);
      return std::isfinite(v) && v >= 0 && v < 1.8e19 ? static_cast<std::uint64_t>(v) : 0;
    }
  }
}

// ---- What to read ----

// One field asked for: the names are tried in order and the first one the topic's layout has is
// read, so the names older firmware used can follow the current one. A name is that of a basic
// field or array of the topic ("voltage_v"), or of one inside a nested type ("info[1].v").
// Character arrays are text, not numbers: a field of that name counts as absent.
using UlogFieldNames = std::vector<std::string_view>;

// A topic to read: the data messages of instance `multiId` of `topic` that carry a "timestamp"
// field (a topic without time stamps tells nothing useful), with the fields asked for.
struct UlogTopicRequest {
  std::string_view topic;
  std::vector<UlogFieldNames> fields;
  std::uint8_t multiId = 0;
};

// Where a field lies in the data messages of a subscription.
struct UlogFieldLocation {
  std::uint32_t offset = 0;
  std::uint32_t end = 0;    // offset + size of one element; 0 when the topic has no such field
  std::uint32_t count = 0;  // array length; 1 for a plain field
  UlogType type = UlogType::kUint8;

  bool Present() const { return end != 0; }
  bool In(std::size_t length) const { return end != 0 && end <= length; }
};

// One data message of a topic asked for, with its fields in the order they were asked for.
// Messages may be shorter than the layout (trailing padding and later fields are not always
// logged): a field that does not lie wholly inside the message reads as absent.
class UlogRecord {
 public:
  UlogRecord(std::size_t topic, std::string_view data, const UlogFieldLocation& timestamp,
             std::span<const UlogFieldLocation> fields)
      : topic_(topic), data_(data), timestamp_(timestamp), fields_(fields) {}

  // Index of the topic in the requests.
  std::size_t Topic() const { return topic_; }
  // The message's "timestamp" (always inside it), microseconds since boot.
  std::uint64_t Timestamp() const {
    return UlogLoadUnsigned(data_.data() + timestamp_.offset, timestamp_.type);
  }
  // The topic's layout has the field (whether or not this message holds it).
  bool Present(std::size_t field) const { return fields_[field].Present(); }
  // The message holds the field (the first element of an array).
  bool Has(std::size_t field) const { return fields_[field].In(data_.size()); }
  // The field as a number; NaN when the message does not hold it.
  double Number(std::size_t field) const {
    const UlogFieldLocation& f = fields_[field];
    return f.In(data_.size()) ? UlogLoadNumber(data_.data() + f.offset, f.type)
                              : std::numeric_limits<double>::quiet_NaN();
  }
  // The field as an exact unsigned integer (see UlogLoadUnsigned); only where Has(field).
  std::uint64_t Unsigned(std::size_t field) const {
    const UlogFieldLocation& f = fields_[field];
    return UlogLoadUnsigned(data_.data() + f.offset, f.type);
  }
  // The field's array length in the layout (1 for a plain field, 0 when absent).
  std::uint32_t Count(std::size_t field) const {
    return fields_[field].Present() ? fields_[field].count : 0;
  }
  // Element `index` of an array field lies wholly inside the message.
  bool HasElement(std::size_t field, std::uint32_t index) const {
    const UlogFieldLocation& f = fields_[field];
    const std::uint64_t end =
        f.end + std::uint64_t{index} * (std::uint64_t{f.end} - std::uint64_t{f.offset});
    return f.Present() && index < f.count && end <= data_.size();
  }
  // Element `index` of an array field; only where HasElement(field, index).
  double Element(std::size_t field, std::uint32_t index) const {
    const UlogFieldLocation& f = fields_[field];
    return UlogLoadNumber(data_.data() + f.offset + std::size_t{index} * (f.end - f.offset),
                          f.type);
  }

 private:
  std::size_t topic_;
  std::string_view data_;
  const UlogFieldLocation& timestamp_;
  std::span<const UlogFieldLocation> fields_;
};

// Receives what the decoder finds, in file order. Every callback does nothing by default.
class UlogVisitor {
 public:
  virtual ~UlogVisitor() = default;
  // Every data message of a topic asked for.
  virtual void OnData(const UlogRecord& /*record*/) {}
  // Every parameter message ('P'), from the definitions and from the data.
  virtual void OnParameter(std::string_view /*name*/, double /*value*/) {}
};

// What the decoder learnt about the file itself.
struct UlogInfo {
  int version = 0;            // the header's format version
  std::uint64_t startUs = 0;  // the header's time stamp: start of logging, since boot
  std::string sysName;        // info sys_name
  std::string verHw;          // info ver_hw
  std::string verSw;          // info ver_sw
  bool appendedData = false;  // the file carries appended data, which was read too
  int dropouts = 0;           // dropout marks and their total length
  std::uint64_t dropoutMs = 0;
  bool truncated = false;  // the file ends inside a message or its header
  std::string problem;     // one short sentence on the first damage found; empty if none
};

// Decodes a whole file held in memory, reading the topics of `topics` (their indices are the
// records' Topic()). Never reads outside `bytes`; keeps everything read before any damage.
UlogInfo DecodeUlog(std::string_view bytes, std::span<const UlogTopicRequest> topics,
                    UlogVisitor& visitor);

}  // namespace zelvana

#include "formats/ulog_decoder.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log_buffer.h"

namespace zelvana {
namespace {

constexpr std::string_view kMagic{"ULog\x01\x12\x35", 7};
constexpr std::string_view kSyncMagic{"\x2F\x73\x13\x20\x25\x0C\xBB\x12", 8};
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kMessageHeaderSize = 3;

// Limits that keep hostile formats cheap: nesting depth, the size of one type (a data message is at
// most 65535 bytes, so anything larger is never read), the length of one array and the number of
// fields that nested types may expand to.
constexpr int kMaxDepth = 16;
constexpr std::uint64_t kMaxTypeSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxArrayLength = std::uint64_t{1} << 20;
constexpr std::size_t kMaxNestedLeaves = 4096;

std::uint16_t Le16(const char* p) { return UlogLoadLe<std::uint16_t>(p); }

bool IsPadding(std::string_view name) { return name.starts_with("_padding"); }

// One field of a format message as written: "type name" or "type[length] name".
struct RawField {
  std::string typeName;
  std::uint64_t count = 1;
  bool isArray = false;
  std::string name;
  std::string error;  // non-empty if the field text could not be understood
};

struct Format {
  std::vector<RawField> fields;
  // Size memo of the current resolution round.
  enum class State : std::uint8_t { kUnknown, kVisiting, kDone, kFailed } state = State::kUnknown;
  std::uint64_t size = 0;
  std::string error;
};

// "uint8_t[12] name" -> type, array length, name.
RawField ParseField(std::string_view text) {
  RawField field;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::size_t space = text.rfind(' ');
  if (space == std::string_view::npos || space == 0 || space + 1 == text.size()) {
    field.error = "a field without type or name";
    return field;
  }
  std::string_view type = text.substr(0, space);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  field.name = std::string(text.substr(space + 1));
  const std::size_t bracket = type.find('[');
  if (bracket != std::string_view::npos) {
    if (type.back() != ']' || bracket == 0 || bracket + 2 >= type.size()) {
      field.error = "a malformed array";
      return field;
    }
    std::uint64_t length = 0;
    for (const char c : type.substr(bracket + 1, type.size() - bracket - 2)) {
      if (c < '0' || c > '9') {
        field.error = "a malformed array";
        return field;
      }
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
      if (length > kMaxArrayLength) {
        field.error = "an array too long";
        return field;
      }
    }
    field.count = length;
    field.isArray = true;
    type = type.substr(0, bracket);
  }
  field.typeName = std::string(type);
  return field;
}

// A basic field of a resolved layout; nested types are expanded to "outer.inner" names (with
// "[i]" for arrays of nested types), padding fields left out.
struct Leaf {
  std::string name;
  UlogType type = UlogType::kUint8;
  std::uint32_t offset = 0;
  std::uint32_t count = 1;
};

using FieldRef = UlogFieldLocation;

// A resolved subscription of a topic asked for: where its fields lie.
struct Binding {
  std::size_t topic = 0;  // index into the requests
  FieldRef timestamp;
  std::vector<FieldRef> fields;  // in the order of the request's fields
};

class Decoder {
 public:
  Decoder(std::string_view bytes, std::span<const UlogTopicRequest> topics, UlogVisitor& visitor)
      : bytes_(bytes), topics_(topics), visitor_(visitor) {}

  UlogInfo Run();

 private:
  void Problem(std::string text) {
    if (info_.problem.empty()) info_.problem = std::move(text);
  }

  // Returns false if the file must not be read further.
  bool FlagBits(std::string_view body, std::size_t bodyEnd, std::vector<std::size_t>& segments);
  // Reads the messages of [pos, end); a message cut at `end` is damage only in the `last` one.
  void Segment(std::size_t pos, std::size_t end, bool last);
  // Every message but data.
  void Definition(char type, std::string_view body);
  void FormatMessage(std::string_view body);
  void InfoMessage(std::string_view body);
  void ParameterMessage(std::string_view body);
  void Subscribe(std::string_view body);
  void Data(std::string_view body);

  // Layout resolution.
  std::optional<std::uint64_t> TypeSize(const std::string& name, int depth, std::string& error);
  std::optional<std::uint64_t> FieldSize(const RawField& field, int depth, std::string& error,
                                         UlogType& basic, Format*& nested);
  bool Place(const std::vector<RawField>& fields, const std::string& prefix, std::uint64_t offset,
             int depth, std::vector<Leaf>& leaves, std::size_t& budget, std::string& error);
  bool Resolve(std::string_view name, std::vector<Leaf>& leaves, std::string& error);

  std::string_view bytes_;
  std::span<const UlogTopicRequest> topics_;
  std::size_t released_ = 0;  // mapped pages before this offset were let go of
  UlogVisitor& visitor_;
  UlogInfo info_;

  std::map<std::string, Format, std::less<>> formats_;
  bool formatsChanged_ = false;
  std::vector<std::uint32_t> table_;  // msg_id -> index into bindings_ + 1; 0 when not read
  std::vector<Binding> bindings_;
};

std::optional<std::uint64_t> Decoder::FieldSize(const RawField& field, int depth,
                                                std::string& error, UlogType& basic,
                                                Format*& nested) {
  if (!field.error.empty()) {
    error = "has " + field.error;
    return std::nullopt;
  }
  std::uint64_t element;
  nested = nullptr;
  if (UlogTypeFromName(field.typeName, basic)) {
    element = UlogTypeSize(basic);
  } else {
    const auto size = TypeSize(field.typeName, depth + 1, error);
    if (!size) return std::nullopt;
    element = *size;
    nested = &formats_.find(field.typeName)->second;
  }
  const std::uint64_t total = element * field.count;  // both are at most 2^20
  if (total > kMaxTypeSize) {
    error = "is too large";
    return std::nullopt;
  }
  return total;
}

std::optional<std::uint64_t> Decoder::TypeSize(const std::string& name, int depth,
                                               std::string& error) {
  if (depth > kMaxDepth) {
    error = "nests types too deeply";
    return std::nullopt;
  }
  const auto it = formats_.find(name);
  if (it == formats_.end()) {
    error = "refers to the unknown type " + name;
    return std::nullopt;
  }
  Format& format = it->second;
  switch (format.state) {
    case Format::State::kDone:
      return format.size;
    case Format::State::kFailed:
      error = format.error;
      return std::nullopt;
    case Format::State::kVisiting:
      error = "has nested types that contain themselves";
      return std::nullopt;
    case Format::State::kUnknown:
      break;
  }
  format.state = Format::State::kVisiting;
  std::uint64_t size = 0;
  for (const RawField& field : format.fields) {
    UlogType basic;
    Format* nested;
    const auto fieldSize = FieldSize(field, depth, error, basic, nested);
    if (!fieldSize || (size += *fieldSize) > kMaxTypeSize) {
      if (fieldSize) error = "is too large";
      format.state = Format::State::kFailed;
      format.error = error;
      return std::nullopt;
    }
  }
  format.state = Format::State::kDone;
  format.size = size;
  return size;
}

// Appends the basic fields of `fields` placed at `offset`, expanding nested types while `budget`
// lasts (the topic's own fields, at depth 0, are always placed). Returns false at the first field
// whose size is unknown (unknown type, cycle, too large), with `error` telling why; the fields
// before it are kept.
bool Decoder::Place(const std::vector<RawField>& fields, const std::string& prefix,
                    std::uint64_t offset, int depth, std::vector<Leaf>& leaves, std::size_t& budget,
                    std::string& error) {
  for (const RawField& field : fields) {
    UlogType basic;
    Format* nested;
    const auto size = FieldSize(field, depth, error, basic, nested);
    if (!size) return false;
    if (offset + *size > kMaxTypeSize) {
      error = "is too large";
      return false;
    }
    if (IsPadding(field.name)) {
      // Only there to align what follows.
    } else if (!nested) {
      if (depth == 0 || budget > 0) {
        if (depth > 0) --budget;
        leaves.push_back({prefix + field.name, basic, static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(field.count)});
      }
    } else {
      const std::uint64_t element = field.count > 0 ? *size / field.count : 0;
      for (std::uint64_t i = 0; i < field.count && budget > 0; ++i) {
        std::string name = prefix + field.name;
        if (field.isArray) name += "[" + std::to_string(i) + "]";
        // The nested sizes are known by now, so this cannot fail.
        Place(nested->fields, name + ".", offset + i * element, depth + 1, leaves, budget, error);
      }
    }
    offset += *size;
  }
  return true;
}

// The basic fields of topic `name` with their offsets, resolved once per subscription.
bool Decoder::Resolve(std::string_view name, std::vector<Leaf>& leaves, std::string& error) {
  if (formatsChanged_) {
    for (auto& entry : formats_) entry.second.state = Format::State::kUnknown;
    formatsChanged_ = false;
  }
  const auto it = formats_.find(name);
  if (it == formats_.end()) {
    error = "is missing";
    return false;
  }
  std::size_t budget = kMaxNestedLeaves;
  return Place(it->second.fields, "", 0, 0, leaves, budget, error);
}

// The numeric field `name` (char strings are not numbers); absent if there is none.
FieldRef Find(const std::vector<Leaf>& leaves, std::string_view name) {
  FieldRef ref;
  for (const Leaf& leaf : leaves) {
    if (leaf.name != name) continue;
    if (leaf.type == UlogType::kChar && leaf.count > 1) break;
    if (leaf.count == 0) break;
    ref.offset = leaf.offset;
    ref.end = leaf.offset + static_cast<std::uint32_t>(UlogTypeSize(leaf.type));
    ref.count = leaf.count;
    ref.type = leaf.type;
    break;
  }
  return ref;
}

void Decoder::FormatMessage(std::string_view body) {
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    Problem("A damaged format message was skipped.");
    return;
  }
  Format format;
  std::string_view rest = body.substr(colon + 1);
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view text = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    if (text.find_first_not_of(' ') == std::string_view::npos) continue;
    format.fields.push_back(ParseField(text));
  }
  formats_.insert_or_assign(std::string(body.substr(0, colon)), std::move(format));
  formatsChanged_ = true;
}

// Splits the key of an info or parameter message: "type name".
bool SplitKey(std::string_view key, std::string_view& type, std::string_view& name) {
  const std::size_t space = key.find(' ');
  if (space == std::string_view::npos) return false;
  type = key.substr(0, space);
  name = key.substr(space + 1);
  return true;
}

void Decoder::InfoMessage(std::string_view body) {
  if (body.empty() ||
      1 + static_cast<std::size_t>(static_cast<std::uint8_t>(body[0])) > body.size()) {
    Problem("A damaged information message was skipped.");
    return;
  }
  const std::size_t keyLength = static_cast<std::uint8_t>(body[0]);
  std::string_view type, name;
  if (!SplitKey(body.substr(1, keyLength), type, name) || !type.starts_with("char[")) return;
  std::string_view value = body.substr(1 + keyLength);
  const std::size_t zero = value.find('\0');
  if (zero != std::string_view::npos) value = value.substr(0, zero);
  if (name == "sys_name") {
    info_.sysName = std::string(value);
  } else if (name == "ver_hw") {
    info_.verHw = std::string(value);
  } else if (name == "ver_sw") {
    info_.verSw = std::string(value);
  }
}

void Decoder::ParameterMessage(std::string_view body) {
  if (body.empty() ||
      1 + static_cast<std::size_t>(static_cast<std::uint8_t>(body[0])) > body.size()) {
    Problem("A damaged parameter message was skipped.");
    return;
  }
  const std::size_t keyLength = static_cast<std::uint8_t>(body[0]);
  std::string_view typeName, name;
  UlogType type;
  if (!SplitKey(body.substr(1, keyLength), typeName, name) || !UlogTypeFromName(typeName, type))
    return;
  const std::string_view value = body.substr(1 + keyLength);
  if (value.size() >= UlogTypeSize(type))
    visitor_.OnParameter(name, UlogLoadNumber(value.data(), type));
}

void Decoder::Subscribe(std::string_view body) {
  if (body.size() < 3) {
    Problem("A damaged subscription message was skipped.");
    return;
  }
  const std::uint8_t multiId = static_cast<std::uint8_t>(body[0]);
  const std::uint16_t msgId = Le16(body.data() + 1);
  std::string_view name = body.substr(3);
  const std::size_t zero = name.find('\0');
  if (zero != std::string_view::npos) name = name.substr(0, zero);
  if (msgId >= table_.size()) table_.resize(std::size_t{msgId} + 1, 0);
  table_[msgId] = 0;  // a reused id forgets its old topic
  std::size_t topic = 0;
  while (topic < topics_.size() &&
         (topics_[topic].topic != name || topics_[topic].multiId != multiId))
    ++topic;
  if (topic == topics_.size()) return;

  std::vector<Leaf> leaves;
  std::string error;
  if (!Resolve(name, leaves, error))
    Problem("The format of " + std::string(name) + " " + error + ".");
  Binding b;
  b.topic = topic;
  b.timestamp = Find(leaves, "timestamp");
  if (!b.timestamp.Present()) return;  // a topic without time stamps tells nothing useful
  for (const UlogFieldNames& names : topics_[topic].fields) {
    FieldRef field;
    for (const std::string_view fieldName : names) {
      field = Find(leaves, fieldName);
      if (field.Present()) break;
    }
    b.fields.push_back(field);
  }
  bindings_.push_back(std::move(b));
  table_[msgId] = static_cast<std::uint32_t>(bindings_.size());
}

void Decoder::Data(std::string_view body) {
  if (body.size() < 2) return;
  const std::uint16_t msgId = Le16(body.data());
  if (msgId >= table_.size() || table_[msgId] == 0) return;
  const Binding& b = bindings_[table_[msgId] - 1];
  const std::string_view data = body.substr(2);
  if (!b.timestamp.In(data.size())) return;
  visitor_.OnData(UlogRecord(b.topic, data, b.timestamp, b.fields));
}

void Decoder::Definition(char type, std::string_view body) {
  switch (type) {
    case 'F':
      FormatMessage(body);
      break;
    case 'I':
      InfoMessage(body);
      break;
    case 'P':
      ParameterMessage(body);
      break;
    case 'A':
      Subscribe(body);
      break;
    case 'R':
      if (body.size() >= 2) {
        const std::uint16_t msgId = Le16(body.data());
        if (msgId < table_.size()) table_[msgId] = 0;
      }
      break;
    case 'O':
      ++info_.dropouts;
      if (body.size() >= 2) info_.dropoutMs += Le16(body.data());
      break;
    default:  // 'M', 'Q', 'L', 'C', 'S', 'B' out of place, and types this reader does not know
      break;
  }
}

void Decoder::Segment(std::size_t pos, std::size_t end, bool last) {
  const char* const p = bytes_.data();
  // Lets go of the mapped pages of the messages passed (see ReleaseReadPages), in steps.
  constexpr std::size_t kReleaseStep = std::size_t{16} << 20;
  constexpr std::size_t kKeep = 65536;
  while (end - pos >= kMessageHeaderSize) {
    if (pos >= released_ + kReleaseStep + kKeep) {
      ReleaseReadPages(p + released_, p + pos - kKeep);
      released_ = pos - kKeep;
    }
    const std::size_t size = Le16(p + pos);
    const char type = p[pos + 2];
    const std::size_t body = pos + kMessageHeaderSize;
    if (size > end - body) break;
    if (type == 'D') {
      Data(std::string_view(p + body, size));
    } else if ((type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z')) {
      Definition(type, std::string_view(p + body, size));
    } else {
      // Not a message header: the data is damaged. Go on after the next sync mark, if any.
      const std::size_t sync = bytes_.substr(0, end).find(kSyncMagic, pos + 1);
      if (sync == std::string_view::npos) {
        Problem("The log holds damaged data at byte " + std::to_string(pos) +
                "; the rest of it was not read.");
        return;
      }
      Problem("The log holds damaged data at byte " + std::to_string(pos) +
              "; it was skipped up to the next sync mark.");
      pos = sync + kSyncMagic.size();
      continue;
    }
    pos = body + size;
  }
  if (pos < end && last) {
    info_.truncated = true;
    Problem("The log ends inside a message at byte " + std::to_string(pos) + " of " +
            std::to_string(bytes_.size()) + ".");
  }
}

bool Decoder::FlagBits(std::string_view body, std::size_t bodyEnd,
                       std::vector<std::size_t>& segments) {
  if (body.size() < 40) {
    Problem("The flag bits message is damaged.");
    return true;
  }
  const auto* incompat = reinterpret_cast<const unsigned char*>(body.data() + 8);
  if ((incompat[0] & ~1u) != 0 ||
      std::any_of(incompat + 1, incompat + 8, [](unsigned char c) { return c != 0; })) {
    Problem("The log uses a ULog feature this reader does not know (incompatible flag bits).");
    return false;
  }
  if ((incompat[0] & 1u) == 0) return true;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t offset = UlogLoadLe<std::uint64_t>(body.data() + 16 + 8 * i);
    if (offset == 0) continue;
    const std::size_t previous = segments.empty() ? bodyEnd : segments.back();
    if (offset <= previous || offset > bytes_.size()) {
      Problem("An offset of appended data points outside the log.");
      continue;
    }
    segments.push_back(static_cast<std::size_t>(offset));
    info_.appendedData = true;
  }
  return true;
}

UlogInfo Decoder::Run() {
  if (!LooksLikeUlog(bytes_)) {
    info_.problem = "This is not a ULog file: the magic bytes at its start are missing.";
    return info_;
  }
  if (bytes_.size() < kHeaderSize) {
    info_.truncated = true;
    info_.problem = "The log ends inside its header.";
    return info_;
  }
  info_.version = static_cast<std::uint8_t>(bytes_[7]);
  info_.startUs = UlogLoadLe<std::uint64_t>(bytes_.data() + 8);

  // The flag bits message, if any, comes first; its appended-data offsets split the rest of the
  // file into segments, each read as data (a message cut at a segment's end is dropped).
  std::size_t pos = kHeaderSize;
  std::vector<std::size_t> boundaries;
  if (bytes_.size() - pos >= kMessageHeaderSize && bytes_[pos + 2] == 'B') {
    const std::size_t size = Le16(bytes_.data() + pos);
    const std::size_t body = pos + kMessageHeaderSize;
    if (size <= bytes_.size() - body) {
      if (!FlagBits(bytes_.substr(body, size), body + size, boundaries)) return info_;
      pos = body + size;
    }
  }
  boundaries.push_back(bytes_.size());
  for (const std::size_t end : boundaries) {
    Segment(pos, end, end == bytes_.size());
    pos = end;
  }
  return info_;
}

}  // namespace

bool LooksLikeUlog(std::string_view head) { return head.starts_with(kMagic); }

std::size_t UlogTypeSize(UlogType type) {
  switch (type) {
    case UlogType::kInt8:
    case UlogType::kUint8:
    case UlogType::kBool:
    case UlogType::kChar:
      return 1;
    case UlogType::kInt16:
    case UlogType::kUint16:
      return 2;
    case UlogType::kInt32:
    case UlogType::kUint32:
    case UlogType::kFloat:
      return 4;
    case UlogType::kInt64:
    case UlogType::kUint64:
    case UlogType::kDouble:
      return 8;
  }
  return 1;
}

bool UlogTypeFromName(std::string_view name, UlogType& type) {
  static constexpr std::pair<std::string_view, UlogType> kNames[] = {
      {"int8_t", UlogType::kInt8},   {"uint8_t", UlogType::kUint8},
      {"int16_t", UlogType::kInt16}, {"uint16_t", UlogType::kUint16},
      {"int32_t", UlogType::kInt32}, {"uint32_t", UlogType::kUint32},
      {"int64_t", UlogType::kInt64}, {"uint64_t", UlogType::kUint64},
      {"float", UlogType::kFloat},   {"double", UlogType::kDouble},
      {"bool", UlogType::kBool},     {"char", UlogType::kChar},
  };
  for (const auto& [text, value] : kNames) {
    if (text == name) {
      type = value;
      return true;
    }
  }
  return false;
}

double UlogReadNumber(std::string_view data, std::size_t offset, UlogType type) {
  const std::size_t size = UlogTypeSize(type);
  if (offset > data.size() || data.size() - offset < size)
    return std::numeric_limits<double>::quiet_NaN();
  return UlogLoadNumber(data.data() + offset, type);
}

UlogInfo DecodeUlog(std::string_view bytes, std::span<const UlogTopicRequest> topics,
                    UlogVisitor& visitor) {
  return Decoder(bytes, topics, visitor).Run();
}

}  // namespace zelvana

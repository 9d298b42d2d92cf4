// The ULog message writer: messages one by one, as the generated flights and the tests need them.
#include <stdexcept>

#include "tools/loggen/ulog.h"

namespace zelvana::loggen {

namespace {

// Two 8-byte groups of flags, compatible then incompatible, followed by three 8-byte appended
// offsets: 8 + 8 + 3 * 8 = 40.
constexpr std::size_t kFlagBitsSize = 40;

}  // namespace

// Seven magic bytes, one version byte and eight bytes of start time make up the 16-byte header.
// The flag bits message has to be the first one after it, so it is written here, all zero, and
// patched in place later.
UlogWriter::UlogWriter(std::uint64_t startUs, bool flagBits, std::uint8_t version) {
  out_.append("ULog\x01\x12\x35", 7);
  out_.push_back(static_cast<char>(version));
  AppendLittleEndian(out_, startUs, 8);
  if (flagBits) {
    MessageHeader('B', kFlagBitsSize);
    // With the 3-byte message header this is 16 + 3 = 19, so a real position can't be confused
    // with 0, which means none.
    flagBitsBody_ = out_.size();
    out_.append(kFlagBitsSize, '\0');
  }
}

// `size` counts the body without these three bytes and is checked before anything is appended, so
// a body that is too long leaves the log unchanged.
void UlogWriter::MessageHeader(char type, std::size_t size) {
  if (size > 0xFFFF) throw std::length_error("ULog message body longer than 65535 bytes");
  AppendLittleEndian(out_, size, 2);
  out_.push_back(type);
}

UlogWriter& UlogWriter::Message(char type, std::string_view body) {
  MessageHeader(type, body.size());
  out_.append(body);
  return *this;
}

UlogWriter& UlogWriter::Format(std::string_view name, std::string_view fields) {
  MessageHeader('F', name.size() + 1 + fields.size());
  out_.append(name).append(":").append(fields);
  return *this;
}

UlogWriter& UlogWriter::Info(std::string_view key, std::string_view value) {
  // The key's length is stored in a single byte. The value's length isn't stored; a reader gets it
  // from the message size.
  if (key.size() > 255) throw std::length_error("ULog info key longer than 255 bytes");
  MessageHeader('I', 1 + key.size() + value.size());
  out_.push_back(static_cast<char>(key.size()));
  out_.append(key).append(value);
  return *this;
}

// The type in the key carries the text's length: "PX4" under sys_name becomes "char[3] sys_name",
// without a terminating zero.
UlogWriter& UlogWriter::InfoString(std::string_view name, std::string_view value) {
  return Info("char[" + std::to_string(value.size()) + "] " + std::string(name), value);
}

UlogWriter& UlogWriter::MultiInfo(std::string_view key, std::string_view value, bool continued) {
  if (key.size() > 255) throw std::length_error("ULog info key longer than 255 bytes");
  MessageHeader('M', 2 + key.size() + value.size());
  out_.push_back(continued ? 1 : 0);
  out_.push_back(static_cast<char>(key.size()));
  out_.append(key).append(value);
  return *this;
}

UlogWriter& UlogWriter::Param(std::string_view name, float value) {
  const std::string key = "float " + std::string(name);
  MessageHeader('P', 1 + key.size() + 4);
  out_.push_back(static_cast<char>(key.size()));
  out_.append(key).append(UlogBytes{}.F32(value).bytes);
  return *this;
}

UlogWriter& UlogWriter::ParamInt(std::string_view name, std::int32_t value) {
  const std::string key = "int32_t " + std::string(name);
  MessageHeader('P', 1 + key.size() + 4);
  out_.push_back(static_cast<char>(key.size()));
  out_.append(key);
  // The cast to unsigned keeps the two's complement bits, so -1 is written as four bytes of 0xFF.
  AppendLittleEndian(out_, static_cast<std::uint32_t>(value), 4);
  return *this;
}

UlogWriter& UlogWriter::DefaultParam(std::string_view name, float value, std::uint8_t types) {
  const std::string key = "float " + std::string(name);
  MessageHeader('Q', 2 + key.size() + 4);
  out_.push_back(static_cast<char>(types));
  out_.push_back(static_cast<char>(key.size()));
  out_.append(key).append(UlogBytes{}.F32(value).bytes);
  return *this;
}

UlogWriter& UlogWriter::AddLogged(std::uint8_t multiId, std::string_view name,
                                  std::uint16_t msgId) {
  // One byte of instance and two of message id; the name takes up the rest of the body and needs
  // no length.
  MessageHeader('A', 3 + name.size());
  out_.push_back(static_cast<char>(multiId));
  AppendLittleEndian(out_, msgId, 2);
  out_.append(name);
  return *this;
}

UlogWriter& UlogWriter::Remove(std::uint16_t msgId) {
  MessageHeader('R', 2);
  AppendLittleEndian(out_, msgId, 2);
  return *this;
}

UlogWriter& UlogWriter::Data(std::uint16_t msgId, std::string_view payload) {
  MessageHeader('D', 2 + payload.size());
  AppendLittleEndian(out_, msgId, 2);
  out_.append(payload);
  return *this;
}

UlogWriter& UlogWriter::Logging(std::uint64_t timestampUs, std::string_view text, char level) {
  MessageHeader('L', 9 + text.size());
  out_.push_back(level);
  AppendLittleEndian(out_, timestampUs, 8);
  out_.append(text);
  return *this;
}

UlogWriter& UlogWriter::TaggedLogging(std::uint64_t timestampUs, std::uint16_t tag,
                                      std::string_view text, char level) {
  // Two bytes more than Logging, for the tag between level and timestamp.
  MessageHeader('C', 11 + text.size());
  out_.push_back(level);
  AppendLittleEndian(out_, tag, 2);
  AppendLittleEndian(out_, timestampUs, 8);
  out_.append(text);
  return *this;
}

// The fixed pattern lets a reader find a message boundary again after damaged data.
UlogWriter& UlogWriter::Sync() {
  return Message('S', std::string_view("\x2F\x73\x13\x20\x25\x0C\xBB\x12", 8));
}

UlogWriter& UlogWriter::Dropout(std::uint16_t ms) {
  MessageHeader('O', 2);
  AppendLittleEndian(out_, ms, 2);
  return *this;
}

UlogWriter& UlogWriter::Raw(std::string_view bytes) {
  out_.append(bytes);
  return *this;
}

// Call this before writing the appended data, because the current length becomes the offset. The
// first call fills bytes 35 to 42 of the log and the second the next eight; replacing eight bytes
// by eight moves nothing. The flag is combined with the byte's other bits, so earlier
// IncompatFlags settings survive.
UlogWriter& UlogWriter::BeginAppended() {
  if (flagBitsBody_ == 0) throw std::logic_error("appended data needs the flag bits message");
  if (appended_ >= 3) throw std::logic_error("a ULog file has at most three appended offsets");
  out_[flagBitsBody_ + 8] = static_cast<char>(out_[flagBitsBody_ + 8] | 1);
  std::string offset;
  AppendLittleEndian(offset, out_.size(), 8);
  out_.replace(flagBitsBody_ + 16 + 8 * static_cast<std::size_t>(appended_), 8, offset);
  ++appended_;
  return *this;
}

// Replaces the whole byte instead of adding bits. For index 0 after BeginAppended, `bits` must
// include bit 0 to keep the data-appended flag.
UlogWriter& UlogWriter::IncompatFlags(int index, std::uint8_t bits) {
  if (flagBitsBody_ == 0 || index < 0 || index > 7)
    throw std::logic_error("incompatible flags need the flag bits message");
  out_[flagBitsBody_ + 8 + static_cast<std::size_t>(index)] = static_cast<char>(bits);
  return *this;
}

}  // namespace zelvana::loggen

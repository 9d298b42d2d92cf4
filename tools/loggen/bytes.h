// Little-endian bytes of the binary logs the generators write (MAVLink payloads, ULog and
// dataflash messages): whole numbers of 1 to 8 bytes, IEEE floats, text and padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zelvana::loggen {

// Appends the `bytes` low bytes of `value` to `out`, lowest first.
inline void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A message's bytes, field by field; every method returns the builder for chaining.
struct LittleEndianBytes {
  std::string bytes;
  LittleEndianBytes& U8(std::uint8_t v) { return Put(v, 1); }
  LittleEndianBytes& U16(std::uint16_t v) { return Put(v, 2); }
  LittleEndianBytes& U32(std::uint32_t v) { return Put(v, 4); }
  LittleEndianBytes& U64(std::uint64_t v) { return Put(v, 8); }
  LittleEndianBytes& I8(std::int8_t v) { return U8(static_cast<std::uint8_t>(v)); }
  LittleEndianBytes& I16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
  LittleEndianBytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  LittleEndianBytes& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
  LittleEndianBytes& F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
  }
  LittleEndianBytes& F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U64(bits);
  }
  LittleEndianBytes& Bool(bool v) { return U8(v ? 1 : 0); }
  LittleEndianBytes& Zeros(std::size_t count) {
    bytes.append(count, '\0');
    return *this;
  }
  LittleEndianBytes& Text(std::string_view text) {
    bytes.append(text);
    return *this;
  }

 private:
  LittleEndianBytes& Put(std::uint64_t v, int size) {
    AppendLittleEndian(bytes, v, size);
    return *this;
  }
};

}  // namespace zelvana::loggen

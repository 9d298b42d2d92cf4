// SHA-256 (FIPS 180-4) of bytes in memory or of a file: the flight history knows a log by the
// hash of its content, so a renamed or copied log is the same log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvana {

class Sha256 {
 public:
  Sha256();
  // Whether this processor's SHA instructions hash the blocks (several times faster than the
  // portable code, which runs elsewhere); `use` false makes every Sha256 take the portable
  // code, so that tests can compare the two.
  static bool HardwareAvailable();
  static void UseHardware(bool use);

  void Update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string FinishHex();

 private:
  void Blocks(const unsigned char* data, std::size_t count);
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

std::string Sha256Hex(std::string_view bytes);
// The hash of a file's content; throws std::runtime_error when it cannot be read.
std::string Sha256FileHex(const std::string& fileName);

}  // namespace zelvana

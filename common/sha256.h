// SHA-256 (FIPS 180-4) of bytes in memory or of a file, computed by OpenSSL's libcrypto (which
// takes the processor's SHA instructions where there are any): the flight history knows a log
// by the hash of its content, so a renamed or copied log is the same log.
#pragma once

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace zelvana {

// A hash fed in pieces.
class Sha256 {
 public:
  Sha256();  // throws std::runtime_error when libcrypto cannot start one
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string FinishHex();

 private:
  evp_md_ctx_st* context_;
};

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
// The hash of a file's content; throws std::runtime_error when it cannot be read.
std::string Sha256FileHex(const std::string& fileName);

}  // namespace zelvana

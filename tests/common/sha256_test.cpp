#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zelvana {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

// Published test vectors, plus lengths around the padding boundaries (55, 56, 64 bytes).
TEST(Sha256, KnownDigests) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(Sha256Hex(v.input), v.digest) << "length " << v.input.size();
  }
}

// Bytes that vary, in pieces of awkward sizes: a hash fed in pieces agrees with the whole on
// every length from 0 to 300 and on pieces that start and end inside blocks.
TEST(Sha256, PiecesAndWholeAgree) {
  std::string bytes(5000, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const auto hash = [&bytes](std::size_t length, std::size_t piece) {
    Sha256 sha;
    for (std::size_t at = 0; at < length; at += piece)
      sha.Update(std::string_view(bytes).substr(at, std::min(piece, length - at)));
    return sha.FinishHex();
  };
  for (std::size_t length = 0; length <= 300; ++length)
    EXPECT_EQ(hash(length, 7), Sha256Hex(std::string_view(bytes).substr(0, length)))
        << "length " << length;
  for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u, 200u, 4999u})
    EXPECT_EQ(hash(bytes.size(), piece), Sha256Hex(bytes)) << "pieces of " << piece;
}

TEST(Sha256, PiecewiseEqualsWhole) {
  const std::string text(300, 'x');
  Sha256 sha;
  sha.Update(text.substr(0, 1));
  sha.Update(text.substr(1, 100));
  sha.Update(text.substr(101));
  EXPECT_EQ(sha.FinishHex(), Sha256Hex(text));
}

TEST(Sha256, FileAndMissingFile) {
  const std::string name = testing::TempDir() + "sha256_test.bin";
  std::ofstream(name, std::ios::binary) << "abc";
  EXPECT_EQ(Sha256FileHex(name), Sha256Hex("abc"));
  std::remove(name.c_str());
  EXPECT_THROW(Sha256FileHex(name), std::runtime_error);
}

}  // namespace
}  // namespace zelvana

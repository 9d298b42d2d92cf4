#include <algorithm>
#include <array>
#include <string>

#include "analysis/analyse_file.h"
#include "common/messages.h"

namespace zelvana {
namespace {

constexpr std::size_t kHeadSize = 2048;

// 1-based position of the first occurrence of `id` in `text`, 0 when it does not occur.
std::size_t PositionOf(std::string_view text, std::string_view id) {
  const std::size_t pos = text.find(id);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace

int DetectFormat(LogBuffer& buffer) {
  std::array<unsigned char, kHeadSize> head{};
  if (buffer.Read(head.data(), head.size()) < head.size()) return kFormatUnknown;

  // Signature text: only the bytes from '*' (42) to 'z' (122) take part.
  std::string signature;
  signature.reserve(kHeadSize);
  for (const unsigned char b : head)
    if (b >= 42 && b <= 122) signature.push_back(static_cast<char>(b));

  if (PositionOf(signature, msg::ylegacyid) == 1) return kFormatLegacy;
  if (PositionOf(signature, msg::hplusid) == 1) return kFormatHPlus;
  if (PositionOf(signature, msg::h920id1) > 60 && PositionOf(signature, msg::h920id2) > 60 &&
      PositionOf(signature, msg::h920id3) > 20)
    return kFormatH920Old;
  if (PositionOf(signature, msg::breezeid1) == 1 && PositionOf(signature, msg::breezeid2) > 10)
    return kFormatBreeze;
  if (PositionOf(signature, msg::h501id) > 0) return kFormatSemicolon;
  if (std::count(head.begin(), head.end(), 0xFD) > 20) return kFormatMavlink;
  return kFormatUnknown;
}

}  // namespace zelvana

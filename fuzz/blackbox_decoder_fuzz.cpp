// Feeds arbitrary bytes to the blackbox decoder, as a damaged or hostile log would: nothing may
// crash, hang, read outside the buffer or hit undefined behaviour. The visitor reads every value
// it is given, so that a frame handed out with wrong bounds is caught.
#include <cstdint>
#include <string_view>

#include "formats/blackbox_decoder.h"

namespace {

struct Reader : zelvana::BlackboxVisitor {
  std::int64_t sum = 0;
  void Read(const zelvana::BlackboxFrame& frame) {
    for (std::size_t i = 0; i < frame.raw.size(); ++i) sum += frame.Value(i);
    if (!frame.raw.empty()) sum += static_cast<std::int64_t>(frame.defs->names.at(0).size());
  }
  void OnHeaderLine(std::string_view name, std::string_view value) override {
    sum += static_cast<std::int64_t>(name.size() + value.size());
  }
  void OnMainFrame(const zelvana::BlackboxFrame& frame) override { Read(frame); }
  void OnSlowFrame(const zelvana::BlackboxFrame& frame) override { Read(frame); }
  void OnGpsFrame(const zelvana::BlackboxFrame& frame) override { Read(frame); }
  void OnGpsHomeFrame(const zelvana::BlackboxFrame& frame) override { Read(frame); }
  void OnEvent(const zelvana::BlackboxEvent& event) override { sum += event.value2; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zelvana::BlackboxInfo info = zelvana::DecodeBlackbox(bytes, reader);
  std::size_t read = info.leadingBytes;
  for (const auto& log : info.logs) read += log.bytes;
  if (read != size) __builtin_trap();  // the logs and what precedes them cover the input
  return 0;
}

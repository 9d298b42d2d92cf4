/*
 * Cuts a text into consecutive blocks, each ending after an LF or at the text's end, and settles a
 * reader's thread count.
 */
#include "formats/line_blocks.h"

#include <cstring>

namespace zelvana {

std::vector<std::size_t> LineBlockEnds(std::string_view text, std::size_t blockBytes) {
  std::vector<std::size_t> ends;
  // With 0, the search below would start one byte before the block.
  const std::size_t step = blockBytes > 0 ? blockBytes : 1;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.size();
    if (text.size() - begin > step) {
      // Starts at the block's last required byte: with step 4, "ab\ncd\nef" gives ends 6 and 8.
      const void* lf =
          std::memchr(text.data() + begin + step - 1, '\n', text.size() - begin - step + 1);
      if (lf) end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    }
    ends.push_back(end);
    begin = end;
  }
  return ends;
}

unsigned ReaderThreads(unsigned requested) {
  if (requested > 0) return requested;
  // An unknown core count is reported as 0 and gives one thread.
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

}  // namespace zelvana

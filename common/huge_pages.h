// Large buffers that are filled once from start to end (chart series, sample stores) take a
// page fault per 4 KB page on first touch; on a virtual machine that costs as much as the
// parsing. Asking for transparent huge pages there turns 512 faults into one.
#pragma once

#include <cstddef>
#include <vector>

namespace zelvana {

// Advises the kernel to back the 2 MB-aligned part of [data, data + bytes) with huge pages.
// A hint only: nothing changes where the system has none, and small buffers are left alone.
void AdviseHugePages(const void* data, std::size_t bytes);

// The same for a vector's reserved room.
template <typename T>
void AdviseHugePages(const std::vector<T>& v) {
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// A run of many logs allocates and frees the same stores and buffers once per log. glibc gives
// blocks of 128 KB or more back to the system when they are freed, so every log took a page
// fault per 4 KB page again, and with several threads each unmapping interrupted the other
// cores to flush their address caches. From this call on, blocks up to 32 MB come from the heap
// and stay there for the next log (the heap keeps up to 64 MB free at its top). Once per process;
// does nothing on other C libraries.
void KeepFreedMemoryForReuse();

}  // namespace zelvana

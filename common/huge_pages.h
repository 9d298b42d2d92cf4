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

}  // namespace zelvana

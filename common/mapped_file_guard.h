// Keeps a read-only file mapping from killing the program when the file shrinks under it.
// Touching a mapped page beyond a file's new end raises SIGBUS; for a registered mapping the
// handler puts zero-filled memory in place of the lost pages from the faulting one to the end
// and marks the mapping as damaged, so the reader runs on and the analysis reports the change
// instead of the program dying. SIGBUS anywhere else keeps its default action.
#pragma once

#include <cstddef>

namespace zelvana {

class MappedFileGuard {
 public:
  // Registers `size` bytes from `begin`; false when no slot is free (the caller then reads the
  // file instead of mapping it).
  bool Register(const void* begin, std::size_t size);
  // Ends the registration; the mapping may be unmapped afterwards.
  void Release();
  // True once a page of the mapping was lost and replaced by zeros.
  bool Damaged() const;
  // True when [begin, begin + size) lies inside one registered mapping.
  static bool Guards(const void* begin, std::size_t size);

  MappedFileGuard() = default;
  ~MappedFileGuard() { Release(); }
  MappedFileGuard(const MappedFileGuard&) = delete;
  MappedFileGuard& operator=(const MappedFileGuard&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace zelvana

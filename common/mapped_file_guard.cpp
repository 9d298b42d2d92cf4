#include "common/mapped_file_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zelvana {
namespace {

// The registered mappings. The signal handler reads them without locks, so every field is a
// lock-free atomic; a slot is taken by a compare-and-swap on `size`'s reservation flag.
struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};  // 0: the slot is free or not yet filled in
  std::atomic<bool> taken{false};
  std::atomic<bool> damaged{false};
};

constexpr int kSlots = 64;
std::array<Slot, kSlots> slots;
struct sigaction previousAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (Slot& slot : slots) {
    const std::uintptr_t begin = slot.begin.load();
    const std::uintptr_t end = slot.end.load();
    if (end == 0 || address < begin || address >= end) continue;
    // Zero-filled pages from the lost one to the mapping's end (the file ended there).
    const std::uintptr_t page = address & ~(pageSize - 1);
    void* replaced = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced == MAP_FAILED) break;
    slot.damaged.store(true);
    return;
  }
  // Not a log mapping: do what would have happened without this handler.
  if (previousAction.sa_flags & SA_SIGINFO && previousAction.sa_sigaction) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
      previousAction.sa_handler) {
    previousAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
  });
}

}  // namespace

bool MappedFileGuard::Register(const void* begin, std::size_t size) {
  Release();
  InstallHandlerOnce();
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    slots[i].damaged.store(false);
    slots[i].begin.store(address);
    slots[i].end.store(address + size);
    slot_ = i;
    return true;
  }
  return false;
}

void MappedFileGuard::Release() {
  if (slot_ < 0) return;
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  slot.end.store(0);
  slot.begin.store(0);
  slot.damaged.store(false);
  slot.taken.store(false);
  slot_ = -1;
}

bool MappedFileGuard::Guards(const void* begin, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  for (const Slot& slot : slots) {
    const std::uintptr_t end = slot.end.load();
    if (end != 0 && first >= slot.begin.load() && size <= end - first) return true;
  }
  return false;
}

bool MappedFileGuard::Damaged() const {
  return slot_ >= 0 && slots[static_cast<std::size_t>(slot_)].damaged.load();
}

}  // namespace zelvana

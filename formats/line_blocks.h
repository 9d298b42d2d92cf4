// Large text logs are read on two threads. Their lines are cut into blocks; whichever thread
// is free parses the next block's lines into small records, and the records reach the calling
// thread in the order of the lines, where the pack is followed sample by sample. Parsing (line
// splitting, times, numbers) is most of a text reader's work, so two cores nearly halve it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/log_buffer.h"
#include "common/text.h"

namespace zelvana {

// Blocks are about this long; a text of fewer than four blocks is read on one thread.
inline constexpr std::size_t kLineBlockBytes = std::size_t{1} << 20;

// Where the blocks of `text` end: each just after an LF at least `blockBytes` past the block's
// start, the last at the text's end. A text whose lines end in CR alone is one block.
std::vector<std::size_t> LineBlockEnds(std::string_view text, std::size_t blockBytes);

// The threads a reader uses for one log: `requested`, or with 0 two where the machine has two
// cores or more.
unsigned ReaderThreads(unsigned requested);

// `text` from the start of `line`, one of its lines, on.
inline std::string_view TextFromLine(std::string_view text, std::string_view line) {
  return text.substr(static_cast<std::size_t>(line.data() - text.data()));
}

// The usual parser's loop: appends fromLine(line) for every line of `block`, each line split
// first into `fields` at `separator`, up to `neededFields` of them.
template <class Record, class FromLine>
void ParseBlockLines(std::string_view block, char separator, std::size_t neededFields,
                     std::vector<std::string_view>& fields, std::vector<Record>& out,
                     FromLine fromLine) {
  LineReader lines(block);
  std::string_view line;
  while (lines.NextFields(line, separator, fields, neededFields)) out.push_back(fromLine(line));
}

// Calls parser(block, records) for the blocks of whole lines of `text`, where the parser
// appends one record per line of the block, each line as LineReader gives it; and
// consume(record) on the calling thread for every record, in the order of the lines. With two
// threads, a helper thread parses blocks too; each thread gets its own parser from
// makeParser() (parsers keep state such as the last date read). An exception from consume or
// a parser ends the reading and is passed on.
template <class Record, class MakeParser, class Consume>
void ForEachLineRecord(std::string_view text, unsigned threads, std::size_t blockBytes,
                       MakeParser makeParser, Consume consume) {
  const std::vector<std::size_t> ends = LineBlockEnds(text, blockBytes);
  const auto block = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return text.substr(begin, ends[i] - begin);
  };
  // Passed blocks are let go of in steps, as LineReader does.
  std::size_t released = 0;
  const auto releaseBefore = [&](std::size_t end) {
    if (end - released < (std::size_t{16} << 20)) return;
    ReleaseReadPages(text.data() + released, text.data() + end);
    released = end;
  };

  auto parse = makeParser();
  if (threads < 2 || ends.size() < 4) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      records.clear();
      parse(block(i), records);
      for (const Record& r : records) consume(r);
      releaseBefore(ends[i]);
    }
    return;
  }

  // Block j goes to slot j % kWindow once block j - kWindow is consumed; the slot's `done`
  // holds j + 1 when block j is in it.
  constexpr std::size_t kWindow = 8;
  // Each slot on its own cache line: a thread filling one must not slow the one reading another.
  struct alignas(64) Slot {
    std::vector<Record> records;
    std::size_t done = 0;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Slot slots[kWindow];
    std::size_t nextClaim = 0, consumed = 0;
    bool stop = false;
    std::exception_ptr error;
  } shared;
  const std::size_t count = ends.size();
  // Claims the next block that may be parsed now and parses it into `records`, which then
  // trade places with the block's slot; false when there is none. Called with the lock held;
  // returns with it held.
  const auto parseNext = [&](std::unique_lock<std::mutex>& lock, auto& parser,
                             std::vector<Record>& records) {
    if (shared.stop || shared.nextClaim >= count || shared.nextClaim >= shared.consumed + kWindow)
      return false;
    const std::size_t j = shared.nextClaim++;
    lock.unlock();
    std::exception_ptr error;
    try {
      records.clear();
      parser(block(j), records);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      shared.error = error;
      shared.stop = true;
    } else {
      Slot& slot = shared.slots[j % kWindow];
      slot.records.swap(records);
      slot.done = j + 1;
    }
    shared.changed.notify_all();
    return true;
  };
  std::thread helper([&] {
    auto parser = makeParser();
    std::vector<Record> records;
    std::unique_lock lock(shared.mutex);
    while (!shared.stop && shared.nextClaim < count)
      if (!parseNext(lock, parser, records)) shared.changed.wait(lock);
  });
  // The helper stops and is waited for however the reading ends.
  struct Join {
    Shared& shared;
    std::thread& helper;
    ~Join() {
      {
        std::lock_guard lock(shared.mutex);
        shared.stop = true;
      }
      shared.changed.notify_all();
      helper.join();
    }
  } join{shared, helper};

  std::vector<Record> records;
  for (std::size_t c = 0; c < count; ++c) {
    {
      std::unique_lock lock(shared.mutex);
      while (shared.slots[c % kWindow].done != c + 1) {
        if (shared.error) std::rethrow_exception(shared.error);
        if (!parseNext(lock, parse, records)) shared.changed.wait(lock);
      }
    }
    for (const Record& r : shared.slots[c % kWindow].records) consume(r);
    releaseBefore(ends[c]);
    std::lock_guard lock(shared.mutex);
    shared.consumed = c + 1;
    shared.changed.notify_all();
  }
}

}  // namespace zelvana

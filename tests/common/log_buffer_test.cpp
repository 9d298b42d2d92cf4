#include "common/log_buffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "test_util.h"

namespace zelvana {
namespace {

using testing::TempDir;

TEST(LogBuffer, LoadsWholeFiles) {
  TempDir dir;
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  LogBuffer buffer;
  buffer.LoadFile(dir.Write("log.bin", bytes));
  EXPECT_EQ(buffer.View(), bytes);
  EXPECT_EQ(buffer.Position(), 0u);

  buffer.LoadFile(dir.Write("empty.bin", ""));  // replaces the previous content
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.View(), "");
}

TEST(LogBuffer, FileCutShortWhileMappedReadsAsZerosAndSaysSo) {
  TempDir dir;
  const std::string file = dir.Write("log.bin", std::string(kMapFrom, 'x'));
  LogBuffer buffer;
  buffer.LoadFile(file);
  EXPECT_FALSE(buffer.FileChanged());
  std::filesystem::resize_file(file, 4096);
  // Touching the lost pages no longer kills the program.
  const std::string_view bytes = buffer.View();
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 512) zeros += bytes[i] == '\0';
  EXPECT_GT(zeros, 0u);
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_TRUE(buffer.FileChanged());
  // A new load starts afresh.
  buffer.LoadFile(dir.Write("other.bin", std::string(20000, 'y')));
  EXPECT_FALSE(buffer.FileChanged());
  EXPECT_EQ(buffer.View()[19999], 'y');
}

TEST(LogBuffer, FilesUnderTheMappingSizeAreReadAndKeepTheirBytes) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{1}, std::size_t{1} << 20, kMapFrom - 1}) {
    const std::string file = dir.Write("log.bin", std::string(size, 'x'));
    LogBuffer buffer;
    buffer.LoadFile(file);
    std::filesystem::resize_file(file, 0);
    // A copy: cutting the file short changes nothing that was loaded.
    EXPECT_EQ(buffer.View(), std::string(size, 'x')) << size;
    EXPECT_FALSE(buffer.FileChanged()) << size;
  }
}

TEST(LogBuffer, ReadsFilesWithoutAKnownSize) {
  // /proc files report size 0 but have content: they are read, not mapped.
  LogBuffer buffer;
  buffer.LoadFile("/proc/self/status");
  EXPECT_NE(buffer.View().find("Name:"), std::string_view::npos);
}

TEST(LogBuffer, NeverWaitsForAFifosWriter) {
  TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LogBuffer buffer;
  buffer.LoadFile(fifo);  // no writer: read as empty at once
  EXPECT_EQ(buffer.View(), "");
}

TEST(LogBuffer, FailuresNameTheFile) {
  TempDir dir;
  LogBuffer buffer;
  const std::string missing = (dir.path() / "missing.csv").string();
  try {
    buffer.LoadFile(missing);
    FAIL() << "no error";
  } catch (const AnalysisError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  EXPECT_THROW(buffer.LoadFile(dir.path().string()), AnalysisError);
}

TEST(LogBuffer, ReadAdvancesAndStopsAtTheEnd) {
  LogBuffer buffer(std::string_view("abcdef"));
  char out[4] = {};
  EXPECT_EQ(buffer.Read(out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(buffer.Read(out, 4), 2u);
  EXPECT_EQ(buffer.Read(out, 4), 0u);
  buffer.SetPosition(100);
  EXPECT_EQ(buffer.Position(), 6u);
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
}

// Pages let go of come back from the file; a log in ordinary memory is never touched.
TEST(LogBuffer, ReleasedPagesReadTheFileAgain) {
  TempDir dir;
  std::string bytes(kMapFrom + (3 << 20), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  LogBuffer mapped;
  mapped.LoadFile(dir.Write("log.csv", bytes));
  const std::string_view view = mapped.View();
  ReleaseReadPages(view.data(), view.data() + view.size());
  EXPECT_EQ(view, bytes);

  std::string inMemory = bytes;
  ReleaseReadPages(inMemory.data(), inMemory.data() + inMemory.size());
  EXPECT_EQ(inMemory, bytes);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(MemoryNeeded, TwiceTheFileWithoutWrappingPast32Or64Bits) {
  EXPECT_EQ(MemoryNeededFor(100 * kMiB), 200 * kMiB);
  EXPECT_EQ(MemoryNeededFor(5 * kGiB), 10 * kGiB);
  EXPECT_EQ(MemoryNeededFor(UINT64_MAX / 2), UINT64_MAX - 1);
  EXPECT_EQ(MemoryNeededFor(UINT64_MAX / 2 + 1), UINT64_MAX);
  EXPECT_EQ(MemoryNeededFor(UINT64_MAX), UINT64_MAX);
}

struct ShortfallCase {
  std::uint64_t fileSize;
  std::uint64_t available;
  const char* refusal;  // empty: the log is analysed
};

class MemoryShortfallTest : public ::testing::TestWithParam<ShortfallCase> {};

TEST_P(MemoryShortfallTest, RefusesOnlyWhatDoesNotFit) {
  const ShortfallCase& c = GetParam();
  EXPECT_EQ(MemoryShortfall("big.csv", c.fileSize, c.available), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MemoryShortfallTest,
    ::testing::Values(
        ShortfallCase{5 * kGiB, 16 * kGiB, ""}, ShortfallCase{5 * kGiB, 10 * kGiB, ""},
        ShortfallCase{5 * kGiB, 10 * kGiB - 1,
                      "The log \"big.csv\" is too large for the memory available: it has 5120 "
                      "MB, its analysis needs about 10240 MB, and 10240 MB are free."},
        ShortfallCase{5 * kGiB, 3 * kGiB,
                      "The log \"big.csv\" is too large for the memory available: it has 5120 "
                      "MB, its analysis needs about 10240 MB, and 3072 MB are free."},
        // A size whose low 32 bits are small must not pass as a small log.
        ShortfallCase{4 * kGiB + 1, 1 * kGiB,
                      "The log \"big.csv\" is too large for the memory available: it has 4097 "
                      "MB, its analysis needs about 8193 MB, and 1024 MB are free."},
        ShortfallCase{UINT64_MAX, 64 * kGiB,
                      "The log \"big.csv\" is too large for the memory available: it has "
                      "17592186044416 MB, its analysis needs about 17592186044416 MB, and 65536 "
                      "MB are free."},
        ShortfallCase{5 * kGiB, 0, ""}));  // unknown: the system decides

TEST(AvailableMemory, KnownOnLinux) {
#if defined(__linux__)
  EXPECT_GT(AvailableMemory(), 0u);
#endif
}

TEST(FileSize, RegularFilesOnly) {
  TempDir dir;
  EXPECT_EQ(FileSizeOrMinusOne(dir.Write("a.csv", "12345")), 5);
  EXPECT_EQ(FileSizeOrMinusOne((dir.path() / "none").string()), -1);
  EXPECT_EQ(FileSizeOrMinusOne(dir.path().string()), -1);
}

}  // namespace
}  // namespace zelvana

#include <array>

#include "formats/log_reader.h"

namespace zelvana {

// Each defined in its family's own file.
extern const LogReader kLegacyCsvReader;
extern const LogReader kHPlusCsvReader;
extern const LogReader kH920OldCsvReader;
extern const LogReader kBreezeReader;
extern const LogReader kHubsanSemicolonReader;
extern const LogReader kMavlinkReader;
extern const LogReader kUserDescribedReader;
extern const LogReader kUlogReader;
extern const LogReader kDataflashReader;
extern const LogReader kRadioLogReader;
extern const LogReader kBlackboxReader;

namespace {

// In detection order: the first reader that recognises a head wins.
// The binary families with a magic number (the blackbox log's is its first header line) come first:
// their heads are never text. The radio log names itself in its first line; the old H920 telemetry,
// which has no header, is told by number patterns that a radio log's lines may also show.
constexpr std::array kReaders = {
    &kUlogReader,       &kDataflashReader,     &kBlackboxReader,
    &kRadioLogReader,   &kLegacyCsvReader,     &kHPlusCsvReader,
    &kH920OldCsvReader, &kBreezeReader,        &kHubsanSemicolonReader,
    &kMavlinkReader,    &kUserDescribedReader,
};

}  // namespace

LogHead::LogHead(std::string_view head) : bytes(head) {
  signature.reserve(head.size());
  for (const char c : head) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 42 && b <= 122) signature.push_back(c);
  }
}

std::size_t LogHead::SignaturePosition(std::string_view text) const {
  const std::size_t pos = signature.find(text);
  return pos == std::string::npos ? 0 : pos + 1;
}

std::span<const LogReader* const> LogReaders() { return kReaders; }

const LogReader* FindReader(LogFormat format) {
  for (const LogReader* reader : kReaders)
    if (reader->format == format) return reader;
  return nullptr;
}

LogFormat DetectFormat(std::string_view log) {
  if (log.size() < kHeadSize) return LogFormat::kUnknown;
  const LogHead head(log.substr(0, kHeadSize));
  for (const LogReader* reader : kReaders)
    if (reader->recognises && reader->recognises(head)) return reader->format;
  for (const LogReader* reader : kReaders)
    if (reader->recognisesOnCloserLook && reader->recognisesOnCloserLook(log))
      return reader->format;
  return LogFormat::kUnknown;
}

LogFormat DetectShortLog(std::string_view log) {
  const LogHead head(log.substr(0, kHeadSize));
  for (const LogReader* reader : kReaders)
    if (reader->readsShortLogs && reader->recognises && reader->recognises(head))
      return reader->format;
  return LogFormat::kUnknown;
}

}  // namespace zelvana

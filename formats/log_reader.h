// One reader per log family: how the family is recognised and how a log of it is read.
// Detection and the analysis run walk the table of readers; a new family is one file in
// formats/ that defines its reader, plus one line in reader_table.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/analysis_options.h"
#include "model/log_format.h"
#include "model/log_sink.h"

namespace zelvana {

// Detection looks at this many bytes from the start of a log; shorter logs are no family.
inline constexpr std::size_t kHeadSize = 2048;

// What detection sees of a log.
struct LogHead {
  std::string_view bytes;  // the first kHeadSize bytes
  std::string signature;   // only the bytes from '*' (42) to 'z' (122) of them, in order

  explicit LogHead(std::string_view head);
  // 1-based position of the first occurrence of `text` in the signature, 0 when it is absent.
  std::size_t SignaturePosition(std::string_view text) const;
};

struct LogReader {
  LogFormat format;
  // True when the head shows a log of this family. Readers are asked in table order and the
  // first one to say yes wins. Null for a family that is never recognised by content.
  bool (*recognises)(const LogHead& head);
  // Decodes the whole log into `sink`: the log's facts, its pack's samples, and when the
  // flights are written. Throws AnalysisError on a log it cannot read at all.
  void (*read)(std::string_view log, LogFormat format, const AnalysisOptions& options,
               LogSink& sink);
  // Asked only when no reader recognised the head: true when a closer look at the whole log
  // shows this family (for logs whose first kHeadSize bytes say too little). Null for a family
  // without such a look.
  bool (*recognisesOnCloserLook)(std::string_view log) = nullptr;
  // How the family's pack is followed.
  PackTraits traits = {};
  // The family's logs are judged by their content whatever their size (the others' logs of
  // 10,240 bytes or fewer are refused as too small).
  bool readsShortLogs = false;
};

// Every reader, in detection order.
std::span<const LogReader* const> LogReaders();

// The reader of a format; null for kUnknown and codes without a reader.
const LogReader* FindReader(LogFormat format);

// Decides the log family from the first kHeadSize bytes of `log`; when no reader recognises
// them, the readers' closer looks at the whole log decide, in table order.
LogFormat DetectFormat(std::string_view log);

// The family of a log too short for DetectFormat, among the families that read short logs;
// kUnknown where none recognises it.
LogFormat DetectShortLog(std::string_view log);

}  // namespace zelvana

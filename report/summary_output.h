// The summary table as text: CSV (RFC 4180) or a JSON array, written row by row.
#pragma once

#include <string>
#include <string_view>

#include "report/summary_row.h"

namespace zelvana {

// A field of a CSV record: quoted when it holds a comma, a quote, CR or LF (quotes doubled).
// The bytes are kept as they are, also where they are not UTF-8.
std::string CsvField(std::string_view text);

// A real number in its shortest form that reads back the same ("14.2", "629"); empty for NaN.
std::string NumberText(double value);

// The header line and the rows of a CSV table, each ended by CR LF.
std::string CsvHeader();
std::string CsvRecord(const SummaryRow& row);

// One row as a JSON object (keys in column order; empty values null, except the texts file,
// format, vehicle and verdict, which are always texts; invalid UTF-8 becomes U+FFFD).
std::string JsonRecord(const SummaryRow& row);

// Writes a JSON array one element at a time: "[", the elements one per line, "]".
class JsonArrayWriter {
 public:
  std::string Element(std::string_view json);
  std::string End() const;

 private:
  bool any_ = false;
};

}  // namespace zelvana

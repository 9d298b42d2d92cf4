// The summary table of a batch: one row per summarised segment of each log (one row for a log
// without segments), with stable column names that zelvana-cli writes as CSV or JSON.
#pragma once

#include <vector>

#include "analysis/batch.h"
#include "report/summary_row.h"

namespace zelvana {

// The rows of one item: none for a skipped entry.
std::vector<SummaryRow> SummaryRows(const BatchItem& item);

}  // namespace zelvana

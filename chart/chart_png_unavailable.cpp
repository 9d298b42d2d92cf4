// The PNG export of builds without Qt: it says so.
#include <stdexcept>

#include "chart/chart_png.h"

namespace zelvana {

struct ChartPngWriter::Qt {};

bool ChartPngAvailable() { return false; }

ChartPngWriter::ChartPngWriter() {
  throw std::runtime_error(
      "this zelvana-cli was built without Qt (ZELVANA_BUILD_APP=OFF) and cannot draw charts");
}

ChartPngWriter::~ChartPngWriter() = default;

void ChartPngWriter::Write(const ChartModel&, const std::string&) {}

}  // namespace zelvana

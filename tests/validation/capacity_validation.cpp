// Prints the README's validation table of the capacity estimate: every generated pack of the
// tests on every rest curve, from several start charges, as a Markdown table, and a summary.
#include <cmath>
#include <cstdio>
#include <iterator>

#include <string_view>

#include "battery/capacity_cases.h"
#include "report/protocol.h"

int main() {
  using namespace zelvana::capacity_cases;
  std::printf("| Pack | Sensors | Rest curve | Charge | True | Estimated | Error |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  int figures = 0, runs = 0, shallow = 0, uncertain = 0, noRest = 0;
  double worst = 0;
  for (std::size_t k = 0; k < std::size(kValidationPacks); ++k) {
    const PackCase& p = kValidationPacks[k];
    for (const CurveCase& curve : kCurves)
      for (const double start : {1.0, 0.8, 0.6})
        for (const double share : {start - 0.25, 0.3}) {
          const SimulatedCapacity run = SimulateCapacity(CaseOptions(k, curve, start, share));
          const zelvana::PackHealth& h = run.health;
          ++runs;
          const double error = (h.capacityMah / p.capacityMah - 1) * 100;
          if (std::isfinite(h.capacityMah)) {
            ++figures;
            worst = std::fmax(worst, std::fabs(error));
          }
          shallow += h.capacityEvidence.noFigure == zelvana::NoCapacityReason::kShallowDischarge;
          uncertain += h.capacityEvidence.noFigure == zelvana::NoCapacityReason::kUncertain;
          noRest += h.capacityEvidence.noFigure == zelvana::NoCapacityReason::kNoRestVoltage;
          // The table shows two deep discharges of each pack, from full and from 80 %, on two
          // of the curves; the summary counts every run.
          const std::size_t curveIndex = static_cast<std::size_t>(&curve - kCurves);
          const std::size_t curves = std::size(kCurves);
          const bool shown = share > 0.45 && ((start == 1.0 && curveIndex == k % curves) ||
                                              (start == 0.8 && curveIndex == (k + 2) % curves));
          if (!shown) continue;
          std::printf("| %dS %.0f mAh, %.0f mOhm | %s | %s | %.0f to %.0f %% | %.0f mAh | ",
                      p.cells, p.capacityMah, p.milliohm, SensorName(k), curve.name,
                      run.startCharge * 100, run.endCharge * 100, p.capacityMah);
          if (std::isfinite(h.capacityMah))
            std::printf("%.0f mAh | %+.1f %% |\n", h.capacityMah, error);
          else
            std::printf(
                "%.*s | |\n",
                static_cast<int>(zelvana::NoCapacityText(h.capacityEvidence.noFigure).size()),
                zelvana::NoCapacityText(h.capacityEvidence.noFigure).data());
        }
  }
  std::printf(
      "\n%d runs: %d figures (largest error %.1f %%), %d too shallow, %d uncertain, "
      "%d without a rest voltage\n",
      runs, figures, worst, shallow, uncertain, noRest);
}

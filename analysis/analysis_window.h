// The main window as an analysis run sees it: what a run reads and writes. The desktop
// window owns one of these and shows it after every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_model.h"

namespace zelvana {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;
inline constexpr Rgb kGreen = 0x008000;
inline constexpr Rgb kYellow = 0xFFFF00;
inline constexpr Rgb kRed = 0xFF0000;

// The verdict lamp: no colour means the top panel's colour.
struct Lamp {
  std::optional<Rgb> color;
  std::string caption;
  void Reset() {
    color.reset();
    caption.clear();
  }
};

// Values of rgBatt's ItemIndex.
inline constexpr int kRuleYuneec = 0;    // CapacityByCells
inline constexpr int kRuleRcGroups = 1;  // CapacityByTable
inline constexpr int kRuleNone = -1;     // no item chosen

struct AnalysisWindow {
  // Written by runs
  std::string caption;
  std::vector<std::string> mmoProtocol;  // the protocol, one entry per line
  ChartModel Chart1;
  Lamp Panel2;
  bool rgBattEnabled = true;
  bool cbCapEnabled = true;

  // Read by runs
  int rgBattItemIndex = kRuleYuneec;  // the ConversionRule
  bool cbCapChecked = false;
  bool DiagnosticMode = false;
  std::filesystem::path formatDefsPath;  // "FormatDefs.txt" beside the program

  // Decimal separator of the run's number conversions: "." for every run; the custom-format
  // analyser uses its definition's separator for its own duration.
  char decimalSeparator = '.';

  void Write(std::string line) { mmoProtocol.push_back(std::move(line)); }
};

}  // namespace zelvana

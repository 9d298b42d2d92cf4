// The two voltage-to-capacity rules and the choice between them.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "battery/battery.h"

namespace zelvana {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the capacity curve needs x87 extended precision (64-bit mantissa) long double");

namespace {

// A capacity as a whole percent, halves to even; a value that is not a number gives 0.
template <typename Real>
std::int32_t RoundPercent(Real value) {
  if (!std::isfinite(value)) return 0;
  // rint rounds like nearbyint (halves to even in the default rounding mode) but need not
  // save and restore the floating-point environment, which is slow for long double.
  const Real rounded = std::rint(value);
  if (rounded <= 0) return 0;
  if (rounded >= 100) return 100;
  return static_cast<std::int32_t>(rounded);
}

// One linear piece of a curve: from `base` percent at `lo` rising by `rise` percent to `hi`.
// `hiIsFull` takes the full-charge voltage as the upper end.
struct Piece {
  long double lo;
  long double hi;
  bool hiIsFull;
  bool closedBelow;  // lo <= v instead of lo < v
  bool closedAbove;  // v <= hi instead of v < hi
  long double base;
  long double rise;
};

// Pieces in the order they are tested; a later piece that holds wins.
constexpr Piece kTwoCell[] = {
    {7.2L, 0.0L, true, true, false, 25.0L, 75.0L},
    {7.0L, 7.2L, false, false, false, 5.0L, 20.0L},
    {6.8L, 7.0L, false, false, true, 0.0L, 5.0L},
};
constexpr Piece kThreeCell[] = {
    {10.7L, 0.0L, true, true, false, 25.0L, 75.0L},
    {10.5L, 10.7L, false, false, false, 5.0L, 20.0L},
    {10.3L, 10.5L, false, false, true, 0.0L, 5.0L},
};
constexpr Piece kFourCell[] = {
    {14.9L, 0.0L, true, true, false, 50.0L, 50.0L},
    {14.2L, 14.9L, false, false, false, 25.0L, 25.0L},
    {14.0L, 14.2L, false, false, true, 5.0L, 20.0L},
    {13.8L, 14.0L, false, false, true, 0.0L, 5.0L},
};
constexpr Piece kSixCell[] = {
    {23.9L, 0.0L, true, true, false, 95.0L, 5.0L},
    {21.7L, 23.9L, false, false, false, 20.0L, 75.0L},
    {21.3L, 21.7L, false, false, true, 5.0L, 5.0L},
    {21.1L, 21.3L, false, false, true, 0.0L, 5.0L},
};
constexpr std::array<double, 21> kCellVoltage{4.20, 4.15, 4.11, 4.08, 4.02, 3.98, 3.95,
                                              3.91, 3.87, 3.85, 3.84, 3.82, 3.80, 3.79,
                                              3.77, 3.75, 3.73, 3.71, 3.69, 3.61, 3.27};
constexpr std::array<double, 21> kPercent{100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50,
                                          45,  40, 35, 30, 25, 20, 15, 10, 5,  0};

}  // namespace

std::int32_t CapacityByCells(PackState state) {
  // Full charge is 4.2 V per cell, computed wide and kept as a double.
  const double fullDouble = static_cast<double>(static_cast<long double>(state.cells) * 4.2L);
  const long double full = fullDouble;
  const long double v = state.voltage;

  std::span<const Piece> pieces = kThreeCell;
  if (state.cells == 2) pieces = kTwoCell;
  if (state.cells == 4) pieces = kFourCell;
  if (state.cells == 6) pieces = kSixCell;

  long double value = 0.0L;
  if (v >= full) value = 100.0L;
  for (const Piece& p : pieces) {
    const long double hi = p.hiIsFull ? full : p.hi;
    const bool aboveLo = p.closedBelow ? p.lo <= v : p.lo < v;
    const bool belowHi = p.closedAbove ? v <= hi : v < hi;
    if (aboveLo && belowHi) value = p.base + p.rise * (v - p.lo) / (hi - p.lo);
  }
  return RoundPercent(value);
}

std::int32_t CapacityByTable(PackState state) {
  const double u = state.voltage / static_cast<double>(state.cells);
  if (u < kCellVoltage[20]) return 0;
  if (u >= kCellVoltage[0]) return 100;
  std::size_t i = 0;
  while (i < 20 && !(u > kCellVoltage[i])) ++i;
  if (i == 0) return 100;  // unreachable for u < T[0]; keeps the index below in range
  const double value =
      kPercent[i] + (kPercent[i - 1] - kPercent[i]) /
                        ((kCellVoltage[i - 1] - kCellVoltage[i]) / (u - kCellVoltage[i]));
  return RoundPercent(value);
}

void ApplyConversionRule(ConversionRule rule, PackState& state) {
  switch (rule) {
    case ConversionRule::kYuneec:
      state.capacity = CapacityByCells(state);
      break;
    case ConversionRule::kRcGroups:
      state.capacity = CapacityByTable(state);
      break;
    case ConversionRule::kNone:
      break;  // the capacity stays as it is
  }
}

void ConversionRuleCache::Apply(PackState& state) {
  if (rule_ != ConversionRule::kYuneec && rule_ != ConversionRule::kRcGroups) return;
  if (entries_.empty()) entries_.resize(kEntries);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &state.voltage, sizeof bits);
  // The voltages of a log differ in their low mantissa bits; a multiplicative hash spreads them.
  const std::size_t slot = static_cast<std::size_t>(
      ((bits ^ static_cast<std::uint32_t>(state.cells)) * 0x9E3779B97F4A7C15ULL) >> 54);
  Entry& e = entries_[slot];
  if (e.capacity < 0 || e.voltageBits != bits || e.cells != state.cells) {
    e.voltageBits = bits;
    e.cells = state.cells;
    e.capacity = rule_ == ConversionRule::kYuneec ? CapacityByCells(state) : CapacityByTable(state);
  }
  state.capacity = e.capacity;
}

}  // namespace zelvana

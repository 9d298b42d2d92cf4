// The verdict on a pack and why a flight may have none: typed values, with one table row per
// verdict for everything that shows one (its text, how bad it is, its lamp colour and caption).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/messages.h"
#include "model/colors.h"

namespace zelvana {

// How the pack fared, from best to worst.
enum class Verdict : std::int8_t {
  kGood,
  kNeedsObservation,
  kCritical,
  kWaste,
};

// Why a flight has no verdict.
enum class NoVerdictReason : std::int8_t {
  kNone,              // there is a verdict
  kNoFlight,          // the log shows no flight
  kNotChargedEnough,  // the pack never was charged
  kNoDischargeStart,  // no step from charged to under load
  kInsufficientData,  // the log ends before the threshold
};

struct VerdictRow {
  Verdict verdict;
  std::string_view text;         // as the protocol, tables and the history write it
  int severity;                  // 0 for Good up to 3 for Waste!
  Rgb color;                     // of the lamp and the tables' marks
  std::string_view lampCaption;  // what the lamp says besides its colour
};

inline constexpr std::array<VerdictRow, 4> kVerdicts{{
    {Verdict::kGood, "Good", 0, kGreen, ""},
    {Verdict::kNeedsObservation, "Needs observation", 1, kYellow, ""},
    {Verdict::kCritical, "Critical", 2, kRed, ""},
    {Verdict::kWaste, "Waste!", 3, kRed, "Waste!"},
}};

inline constexpr const VerdictRow& RowOf(Verdict verdict) {
  return kVerdicts[static_cast<std::size_t>(verdict)];
}

// The verdict a text names; nullopt for any other text (a reason, an error, nothing).
inline constexpr std::optional<Verdict> VerdictFromText(std::string_view text) {
  for (const VerdictRow& row : kVerdicts)
    if (row.text == text) return row.verdict;
  return std::nullopt;
}

struct NoVerdictRow {
  NoVerdictReason reason;
  std::string_view text;
};

inline constexpr std::array<NoVerdictRow, 4> kNoVerdictReasons{{
    {NoVerdictReason::kNoFlight, msg::kNoFlight},
    {NoVerdictReason::kNotChargedEnough, msg::kNotChargedEnough},
    {NoVerdictReason::kNoDischargeStart, msg::kNoDischargeStart},
    {NoVerdictReason::kInsufficientData, msg::kInsufficientData},
}};

inline constexpr std::string_view TextOf(NoVerdictReason reason) {
  for (const NoVerdictRow& row : kNoVerdictReasons)
    if (row.reason == reason) return row.text;
  return {};
}

// A flight's verdict, or the reason it has none.
struct FlightVerdict {
  std::optional<Verdict> verdict;
  NoVerdictReason reason = NoVerdictReason::kNone;

  // The text the protocol and the tables write for it.
  constexpr std::string_view Text() const {
    return verdict ? RowOf(*verdict).text : TextOf(reason);
  }

  friend constexpr bool operator==(const FlightVerdict&, const FlightVerdict&) = default;
};

// The verdict or reason that Text() wrote; no verdict and no reason for any other text.
inline constexpr FlightVerdict FlightVerdictFromText(std::string_view text) {
  if (const std::optional<Verdict> graded = VerdictFromText(text)) return {graded};
  for (const NoVerdictRow& row : kNoVerdictReasons)
    if (row.text == text) return {std::nullopt, row.reason};
  return {};
}

}  // namespace zelvana

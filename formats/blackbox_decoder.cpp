#include "formats/blackbox_decoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace zelvana {
namespace {

// Reads bytes of one frame. Reading past the end gives zeros and sets `overrun`, so a frame cut by
// the end of the log is recognised after it has been decoded. Far from the end (`Checked` false)
// the bounds are not tested: no frame reads more than kMaxFrameRead bytes.
template <bool Checked>
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool overrun = false;

  std::uint32_t Byte() {
    if constexpr (Checked) {
      if (p >= end) {
        overrun = true;
        return 0;
      }
    }
    return *p++;
  }
  std::uint32_t UnsignedVb() {
    std::uint32_t b = Byte();
    if (b < 0x80) return b;
    std::uint32_t result = b & 0x7F;
    for (int shift = 7; shift < 35; shift += 7) {
      b = Byte();
      result |= (b & 0x7F) << shift;
      if (b < 0x80) return result;
    }
    return result;  // five bytes at most; a longer run is damage, found by the frame check
  }
  std::int32_t SignedVb() {
    const std::uint32_t u = UnsignedVb();
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
  }
  // Passes over one variable-byte value: the same bytes UnsignedVb reads.
  void SkipVb() {
    if constexpr (!Checked && std::endian::native == std::endian::little) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      const std::uint64_t last = ~w & 0x8080808080808080u;  // bytes without the top bit
      p += last ? std::min(std::countr_zero(last) / 8 + 1, 5) : 5;
    } else {
      for (int i = 0; i < 5; ++i)
        if (Byte() < 0x80) return;
    }
  }
  // Passes over `count` variable-byte values, eight bytes at a time where none is longer than
  // five bytes.
  void SkipVbs(int count) {
    if constexpr (!Checked && std::endian::native == std::endian::little) {
      constexpr std::uint64_t kTops = 0x8080808080808080u;
      while (count > 0) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t more = w & kTops;  // bytes that another byte follows
        std::uint64_t last = more ^ kTops;     // bytes that end a value
        if (!last || (more & (more >> 8) & (more >> 16) & (more >> 24) & (more >> 32))) {
          SkipVb();  // a long run of continued bytes: the value ends after five, as it is read
          --count;
          continue;
        }
        // The number of bytes with the top bit set, summed into the top byte (no popcount
        // instruction needed).
        const int ends = static_cast<int>(((last >> 7) * 0x0101010101010101u) >> 56);
        if (ends >= count) {
          for (int k = 1; k < count; ++k) last &= last - 1;
          p += std::countr_zero(last) / 8 + 1;
          return;
        }
        p += (63 - std::countl_zero(last)) / 8 + 1;
        count -= ends;
      }
    } else {
      for (int k = 0; k < count; ++k) SkipVb();
    }
  }
  // Passes over `n` bytes.
  void SkipBytes(std::uint32_t n) {
    if constexpr (Checked) {
      if (static_cast<std::size_t>(end - p) < n) {
        overrun = true;
        p = end;
        return;
      }
    }
    p += n;
  }
};

// The most bytes one frame of kBlackboxMaxFields fields can read: 5 a field, and the tag bytes;
// with room for the 8-byte loads of the unchecked cursor.
constexpr std::size_t kMaxFrameRead = 8 * kBlackboxMaxFields + 64;

inline std::int32_t SignExtend(std::uint32_t value, int bits) {
  const std::uint32_t m = 1u << (bits - 1);
  value &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return static_cast<std::int32_t>((value ^ m) - m);
}

template <typename C>
void ReadTag8_8Svb(C& c, std::int32_t* out, int count) {
  if (count == 1) {  // a single field has no tag byte
    out[0] = c.SignedVb();
    return;
  }
  const std::uint32_t tag = c.Byte();
  for (int i = 0; i < count; ++i) out[i] = (tag >> i) & 1 ? c.SignedVb() : 0;
}

// The bits set in a byte.
constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
  std::array<std::uint8_t, 256> bits{};
  for (int b = 0; b < 256; ++b) bits[b] = static_cast<std::uint8_t>(std::popcount(unsigned(b)));
  return bits;
}();

// The bytes after the tag byte of a Tag2_3S32 or Tag2_3SVariable group, by the tag byte: the
// two differ in how they split the bits of their short forms, not in their lengths.
constexpr std::array<std::uint8_t, 256> kTag2_3S32Bytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (std::uint32_t lead = 0; lead < 256; ++lead) {
    std::uint32_t n = lead >> 6;  // 0: none, 1: one, 2: two
    if (n == 3) {
      n = 0;
      for (int i = 0; i < 3; ++i) n += ((lead >> (2 * i)) & 3) + 1;
    }
    bytes[lead] = static_cast<std::uint8_t>(n);
  }
  return bytes;
}();

// The bytes after the selector of a Tag8_4S16 group, by the selector: data version 1 (a 4-bit
// value takes the next field's 4 bits along, except for the last field) and 2 (a stream of
// nibbles).
constexpr std::array<std::array<std::uint8_t, 256>, 2> kTag8_4S16Bytes = [] {
  std::array<std::array<std::uint8_t, 256>, 2> bytes{};
  for (std::uint32_t selector = 0; selector < 256; ++selector) {
    std::uint32_t v1 = 0, nibbles = 0;
    std::uint32_t s = selector;
    for (int i = 0; i < 4; ++i, s >>= 2) {
      const std::uint32_t code = s & 3;
      v1 += code == 0 ? 0 : (code == 3 ? 2 : 1);
      if (code == 1 && i < 3) {
        ++i;
        s >>= 2;
      }
    }
    s = selector;
    for (int i = 0; i < 4; ++i, s >>= 2) nibbles += (s & 3) == 3 ? 4 : (s & 3);
    bytes[0][selector] = static_cast<std::uint8_t>(v1);
    bytes[1][selector] = static_cast<std::uint8_t>((nibbles + 1) / 2);
  }
  return bytes;
}();

// Tag2_3S32 after its lead byte `lead`.
template <typename C>
void ReadTag2_3S32After(C& c, std::uint32_t lead, std::int32_t* out) {
  switch (lead >> 6) {
    case 0:
      out[0] = SignExtend(lead >> 4, 2);
      out[1] = SignExtend(lead >> 2, 2);
      out[2] = SignExtend(lead, 2);
      break;
    case 1: {
      out[0] = SignExtend(lead, 4);
      const std::uint32_t b = c.Byte();
      out[1] = SignExtend(b >> 4, 4);
      out[2] = SignExtend(b, 4);
      break;
    }
    case 2:
      out[0] = SignExtend(lead, 6);
      out[1] = SignExtend(c.Byte(), 6);
      out[2] = SignExtend(c.Byte(), 6);
      break;
    default:
      for (int i = 0; i < 3; ++i) {
        const int bytes = static_cast<int>((lead >> (2 * i)) & 3) + 1;
        std::uint32_t v = 0;
        for (int b = 0; b < bytes; ++b) v |= c.Byte() << (8 * b);
        out[i] = SignExtend(v, 8 * bytes);
      }
      break;
  }
}

template <typename C>
void ReadTag2_3S32(C& c, std::int32_t* out) {
  ReadTag2_3S32After(c, c.Byte(), out);
}

// The variable-width cousin of Tag2_3S32: the top two bits of the lead byte choose 2-2-2 bits
// in the lead byte, 5-5-4 bits in it and one more byte, 8-7-7 bits in it and two more (the
// fields' bits follow each other, highest first), or 8 to 32 bits each as Tag2_3S32 does.
template <typename C>
void ReadTag2_3SVariable(C& c, std::int32_t* out) {
  const std::uint32_t lead = c.Byte();
  switch (lead >> 6) {
    case 1: {
      const std::uint32_t bits = ((lead & 0x3F) << 8) | c.Byte();  // 14 bits
      out[0] = SignExtend(bits >> 9, 5);
      out[1] = SignExtend(bits >> 4, 5);
      out[2] = SignExtend(bits, 4);
      break;
    }
    case 2: {
      std::uint32_t bits = (lead & 0x3F) << 16;  // 22 bits
      bits |= c.Byte() << 8;
      bits |= c.Byte();
      out[0] = SignExtend(bits >> 14, 8);
      out[1] = SignExtend(bits >> 7, 7);
      out[2] = SignExtend(bits, 7);
      break;
    }
    default:
      ReadTag2_3S32After(c, lead, out);  // the same 2-bit fields and byte sizes
      break;
  }
}

// Data version 1: a 4-bit size takes two fields from one byte (low nibble first); 16-bit values
// are little-endian.
template <typename C>
void ReadTag8_4S16v1(C& c, std::int32_t* out) {
  std::uint32_t selector = c.Byte();
  for (int i = 0; i < 4; ++i, selector >>= 2) {
    switch (selector & 3) {
      case 0:
        out[i] = 0;
        break;
      case 1: {
        const std::uint32_t b = c.Byte();
        out[i] = SignExtend(b, 4);
        if (i < 3) {
          ++i;
          selector >>= 2;
          out[i] = SignExtend(b >> 4, 4);
        }
        break;
      }
      case 2:
        out[i] = SignExtend(c.Byte(), 8);
        break;
      default: {
        const std::uint32_t lo = c.Byte();
        out[i] = SignExtend(lo | (c.Byte() << 8), 16);
        break;
      }
    }
  }
}

// Data version 2: the values form a stream of nibbles, high nibble first, big-endian.
template <typename C>
void ReadTag8_4S16v2(C& c, std::int32_t* out) {
  std::uint32_t selector = c.Byte();
  std::uint32_t buffer = 0;
  bool half = false;  // the low nibble of `buffer` is still to be read
  for (int i = 0; i < 4; ++i, selector >>= 2) {
    switch (selector & 3) {
      case 0:
        out[i] = 0;
        break;
      case 1:
        if (!half) {
          buffer = c.Byte();
          out[i] = SignExtend(buffer >> 4, 4);
        } else {
          out[i] = SignExtend(buffer, 4);
        }
        half = !half;
        break;
      case 2:
        if (!half) {
          out[i] = SignExtend(c.Byte(), 8);
        } else {
          std::uint32_t v = (buffer & 0xF) << 4;
          buffer = c.Byte();
          out[i] = SignExtend(v | (buffer >> 4), 8);
        }
        break;
      default:
        if (!half) {
          const std::uint32_t hi = c.Byte();
          out[i] = SignExtend((hi << 8) | c.Byte(), 16);
        } else {
          const std::uint32_t b1 = c.Byte();
          const std::uint32_t b2 = c.Byte();
          out[i] = SignExtend(((buffer & 0xF) << 12) | (b1 << 4) | (b2 >> 4), 16);
          buffer = b2;
        }
        break;
    }
  }
}

// What one step of a frame's layout does: unpack fields by an encoding, or pass over the bytes
// of fields nobody reads.
enum class Op : std::uint8_t {
  kSignedVb,
  kUnsignedVb,
  kNeg14Bit,
  kTag8_8Svb,
  kTag2_3S32,
  kTag2_3SVariable,
  kTag8_4S16v1,
  kTag8_4S16v2,
  kNull,
  kSkipVb,  // any of the three variable-byte encodings
  kSkipTag8_8Svb,
  kSkipTag2_3S32,  // also Tag2_3SVariable: the same lengths
  kSkipTag8_4S16v1,
  kSkipTag8_4S16v2,
};

// One step of a frame's layout: `op` applied to `count` fields from `first` on.
struct Step {
  Op op;
  std::uint8_t first;
  std::uint8_t count;
};

struct Layout {
  std::vector<Step> steps;
  bool usable = false;
};

// The predictors of a main frame type, grouped so that each group is one plain loop. Fields
// predicted from motor[0] come last, after motor[0] itself has its value.
struct Prediction {
  std::vector<std::uint8_t> previous, straightLine, averageSigned, averageUnsigned, increment,
      lastTime, motor0;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> constants;  // field, value added
};

// Only the fields of `decoded` are predicted.
Prediction MakePrediction(const BlackboxFieldDefs& defs, const BlackboxFieldDefs& signs,
                          const BlackboxHeader& h, bool intra, const BlackboxFieldSet& decoded) {
  Prediction p;
  if (!defs.valid) return p;
  for (std::size_t f = 0; f < defs.count; ++f) {
    if (!decoded[f]) continue;
    const auto i = static_cast<std::uint8_t>(f);
    switch (defs.predictor[f]) {
      case BlackboxPredictor::kZero:
      case BlackboxPredictor::kHomeCoord:
        break;
      case BlackboxPredictor::kPrevious:
        if (!intra) p.previous.push_back(i);
        break;
      case BlackboxPredictor::kStraightLine:
        if (!intra) p.straightLine.push_back(i);
        break;
      case BlackboxPredictor::kAverage2:
        if (!intra) (signs.isSigned[f] ? p.averageSigned : p.averageUnsigned).push_back(i);
        break;
      case BlackboxPredictor::kMinThrottle:
        p.constants.emplace_back(i, static_cast<std::uint32_t>(h.minThrottle));
        break;
      case BlackboxPredictor::kMotor0:
        p.motor0.push_back(i);
        break;
      case BlackboxPredictor::kIncrement:
        if (intra)
          p.constants.emplace_back(i, 1u);
        else
          p.increment.push_back(i);
        break;
      case BlackboxPredictor::k1500:
        p.constants.emplace_back(i, 1500u);
        break;
      case BlackboxPredictor::kVbatRef:
        p.constants.emplace_back(i, static_cast<std::uint32_t>(h.vbatRef));
        break;
      case BlackboxPredictor::kLastMainFrameTime:
        p.lastTime.push_back(i);
        break;
      case BlackboxPredictor::kMinMotor:
        p.constants.emplace_back(i, static_cast<std::uint32_t>(h.minMotor));
        break;
    }
  }
  return p;
}

// The steps of a frame type. Fields outside `decoded` are passed over: a group packed together
// is unpacked if any of its fields is decoded.
Layout MakeLayout(const BlackboxFieldDefs& defs, const BlackboxFieldSet& decoded, int dataVersion) {
  Layout layout;
  if (!defs.valid) return layout;
  auto isVb = [](BlackboxEncoding e) {
    return e == BlackboxEncoding::kSignedVb || e == BlackboxEncoding::kUnsignedVb ||
           e == BlackboxEncoding::kNeg14Bit;
  };
  for (std::size_t i = 0; i < defs.count;) {
    const BlackboxEncoding e = defs.encoding[i];
    const bool wanted = decoded[i];
    std::size_t n = 1;
    if (e == BlackboxEncoding::kTag8_8Svb) {
      while (n < 8 && i + n < defs.count && defs.encoding[i + n] == e) ++n;
    } else if (!wanted && isVb(e)) {
      // Variable-byte fields nobody reads, of any of the three encodings, are one step.
      while (i + n < defs.count && !decoded[i + n] && isVb(defs.encoding[i + n])) ++n;
    } else if (e == BlackboxEncoding::kSignedVb || e == BlackboxEncoding::kUnsignedVb ||
               e == BlackboxEncoding::kNull) {
      // A run of fields of one plain encoding is one step: fewer dispatches a frame.
      while (i + n < defs.count && defs.encoding[i + n] == e && decoded[i + n] == wanted) ++n;
    } else if (e == BlackboxEncoding::kTag2_3S32 || e == BlackboxEncoding::kTag2_3SVariable) {
      n = 3;
    } else if (e == BlackboxEncoding::kTag8_4S16) {
      n = 4;
    }
    bool any = false;
    for (std::size_t k = i; k < std::min(i + n, defs.count); ++k) any = any || decoded[k];
    const bool v1 = dataVersion < 2;
    Op op = Op::kNull;
    switch (e) {
      case BlackboxEncoding::kSignedVb:
        op = any ? Op::kSignedVb : Op::kSkipVb;
        break;
      case BlackboxEncoding::kUnsignedVb:
        op = any ? Op::kUnsignedVb : Op::kSkipVb;
        break;
      case BlackboxEncoding::kNeg14Bit:
        op = any ? Op::kNeg14Bit : Op::kSkipVb;
        break;
      case BlackboxEncoding::kTag8_8Svb:
        // A lone field has no tag byte: it is one signed variable byte.
        op = any ? Op::kTag8_8Svb : (n == 1 ? Op::kSkipVb : Op::kSkipTag8_8Svb);
        break;
      case BlackboxEncoding::kTag2_3S32:
        op = any ? Op::kTag2_3S32 : Op::kSkipTag2_3S32;
        break;
      case BlackboxEncoding::kTag2_3SVariable:
        op = any ? Op::kTag2_3SVariable : Op::kSkipTag2_3S32;
        break;
      case BlackboxEncoding::kTag8_4S16:
        op = any ? (v1 ? Op::kTag8_4S16v1 : Op::kTag8_4S16v2)
                 : (v1 ? Op::kSkipTag8_4S16v1 : Op::kSkipTag8_4S16v2);
        break;
      case BlackboxEncoding::kNull:
        op = Op::kNull;
        break;
    }
    if (any || op != Op::kNull)
      layout.steps.push_back({op, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(n)});
    i += n;
  }
  layout.usable = true;
  return layout;
}

constexpr std::array<bool, 256> kMarkers = [] {
  std::array<bool, 256> m{};
  for (unsigned char c : {'I', 'P', 'S', 'G', 'H', 'E'}) m[c] = true;
  return m;
}();

bool IsMarker(unsigned char c) { return kMarkers[c]; }

// Fields are decoded into arrays with room for a group that runs past the last field.
using Values = std::array<std::int32_t, kBlackboxMaxFields + 8>;

class LogDecoder {
 public:
  LogDecoder(std::string_view log, std::size_t base, std::size_t index, BlackboxVisitor& visitor)
      : log_(log), base_(base), index_(index), visitor_(visitor) {}
  BlackboxLogInfo Run();

 private:
  std::size_t ReadHeader();
  void HeaderLine(std::string_view name, std::string_view value);
  void FinishHeader();
  template <typename C>
  void ReadFieldsWith(C& c, const Layout& layout, Values& out);
  // Decodes the fields of the frame whose marker is at `at`; false if the log ends inside it.
  // `end` receives the frame's end.
  bool ReadFields(std::size_t at, const Layout& layout, Values& out, std::size_t& end);
  // Frame readers: return the frame's end, or 0 if it could not be read.
  std::size_t MainFrame(std::size_t at, bool intra);
  std::size_t OtherFrame(std::size_t at, char kind);
  std::size_t EventFrame(std::size_t at);
  bool EndsWell(std::size_t end, std::size_t at) const;
  void Damaged(std::size_t at, const char* what);

  std::string_view log_;
  std::size_t base_, index_;
  BlackboxVisitor& visitor_;
  BlackboxHeader header_;
  BlackboxLogInfo info_;
  Layout iLayout_, pLayout_, slowLayout_, gpsLayout_, homeLayout_;
  // Main frames: the one being decoded and the two before, by index into ring_.
  std::array<Values, 3> ring_{};
  int cur_ = 0, p1_ = 1, p2_ = 2;
  Values slow_{}, slowPrev_{}, gps_{}, gpsPrev_{}, home_{};
  int motor0Field_ = -1;
  Prediction iPrediction_, pPrediction_;
  // Lengths of the predictor and encoding lists of the frame types "IPSGH".
  std::array<std::array<std::size_t, 2>, 5> listLengths_{};
  BlackboxFieldDefs* DefsOf(std::size_t type) {
    BlackboxFieldDefs* all[] = {&header_.main, &header_.mainP, &header_.slow, &header_.gps,
                                &header_.gpsHome};
    return all[type];
  }
  bool mainValid_ = false;  // ring_[p1_] and ring_[p2_] hold frames of this stretch
  bool homeValid_ = false;
  bool haveMainTime_ = false;
  std::uint32_t lastIteration_ = 0;
  std::int32_t lastMainTime_ = 0;
  bool ended_ = false;
};

void LogDecoder::HeaderLine(std::string_view name, std::string_view value) {
  header_.values.emplace_back(std::string(name), std::string(value));
  visitor_.OnHeaderLine(name, value);
  auto first = [&]() {
    const auto numbers = BlackboxNumbers(value);
    return numbers.empty() ? std::int64_t{0} : numbers.front();
  };
  auto clampInt = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  if (name == "Data version") {
    header_.dataVersion = static_cast<int>(std::clamp<std::int64_t>(first(), 0, 1000));
  } else if (name == "I interval") {
    header_.iInterval = static_cast<int>(std::clamp<std::int64_t>(first(), 1, 1 << 20));
  } else if (name == "P interval") {
    const auto n = BlackboxNumbers(value);
    if (value.find('/') != std::string_view::npos && n.size() >= 2) {
      header_.pNum = static_cast<int>(std::clamp<std::int64_t>(n[0], 1, 1 << 20));
      header_.pDenom = static_cast<int>(std::clamp<std::int64_t>(n[1], header_.pNum, 1 << 20));
    } else if (!n.empty()) {  // a single number: one in that many iterations
      header_.pNum = 1;
      header_.pDenom = static_cast<int>(std::clamp<std::int64_t>(n[0], 1, 1 << 20));
    }
  } else if (name == "minthrottle") {
    header_.minThrottle = clampInt(first());
  } else if (name == "motorOutput") {
    header_.minMotor = clampInt(first());
  } else if (name == "vbatref") {
    header_.vbatRef = clampInt(first());
  } else if (name.starts_with("Field ") && name.size() > 8 && name[7] == ' ') {
    const std::size_t type = std::string_view("IPSGH").find(name[6]);
    if (type == std::string_view::npos) return;
    BlackboxFieldDefs* defs = DefsOf(type);
    const std::string_view what = name.substr(8);
    if (what == "name") {
      defs->names.clear();
      std::size_t start = 0;
      while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        if (defs->names.size() > kBlackboxMaxFields) break;
        defs->names.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
      }
      return;
    }
    const auto n = BlackboxNumbers(value);
    // Lists are kept in the arrays up to their size; the count check in FinishHeader refuses
    // longer ones.
    const std::size_t count = std::min(n.size(), kBlackboxMaxFields);
    if (what == "signed") {
      for (std::size_t i = 0; i < count; ++i) defs->isSigned[i] = n[i] != 0;
    } else if (what == "predictor") {
      for (std::size_t i = 0; i < count; ++i)
        defs->predictor[i] = static_cast<BlackboxPredictor>(std::clamp<std::int64_t>(n[i], 0, 255));
      listLengths_[type][0] = n.size();
    } else if (what == "encoding") {
      for (std::size_t i = 0; i < count; ++i)
        defs->encoding[i] = static_cast<BlackboxEncoding>(std::clamp<std::int64_t>(n[i], 0, 255));
      listLengths_[type][1] = n.size();
    }
  }
}

bool KnownEncodings(const BlackboxFieldDefs& d) {
  for (std::size_t i = 0; i < d.count; ++i) {
    switch (d.encoding[i]) {
      case BlackboxEncoding::kSignedVb:
      case BlackboxEncoding::kUnsignedVb:
      case BlackboxEncoding::kNeg14Bit:
      case BlackboxEncoding::kTag8_8Svb:
      case BlackboxEncoding::kTag2_3S32:
      case BlackboxEncoding::kTag8_4S16:
      case BlackboxEncoding::kNull:
      case BlackboxEncoding::kTag2_3SVariable:
        break;
      default:
        return false;
    }
    if (static_cast<int>(d.predictor[i]) > 11) return false;
  }
  return true;
}

void LogDecoder::FinishHeader() {
  auto check = [&](BlackboxFieldDefs& d, const std::vector<std::string>& names, const char* what) {
    const auto& listed = listLengths_[std::string_view("IPSGH").find(what[0])];
    const bool lengths = listed[0] == names.size() && listed[1] == names.size();
    d.count = std::min(names.size(), kBlackboxMaxFields);
    if (&d != &header_.main) d.names = names;
    d.valid = lengths && names.size() <= kBlackboxMaxFields && !names.empty() && KnownEncodings(d);
    if (names.empty() || d.valid) return;
    if (&d == &header_.main || &d == &header_.mainP) info_.mainFramesUnusable = true;
    if (info_.problem.empty())
      info_.problem = std::string("unusable field definitions of ") + what + " frames";
  };
  const std::vector<std::string> mainNames = header_.main.names;
  check(header_.main, mainNames, "I");
  header_.mainP.isSigned = header_.main.isSigned;
  check(header_.mainP, mainNames, "P");
  if (!header_.main.valid) header_.mainP.valid = false;
  const std::vector<std::string> slowNames = header_.slow.names;
  check(header_.slow, slowNames, "S");
  const std::vector<std::string> gpsNames = header_.gps.names;
  check(header_.gps, gpsNames, "G");
  const std::vector<std::string> homeNames = header_.gpsHome.names;
  check(header_.gpsHome, homeNames, "H");
  header_.loopIterationField = header_.main.Find("loopIteration");
  header_.timeField = header_.main.Find("time");
  motor0Field_ = header_.main.Find("motor[0]");
  visitor_.OnHeaderEnd(header_);
  // The main fields to decode: those the visitor reads, and those the decoder itself reads. A
  // field is decoded in every frame of the log or in none, so the ones decoded always have their
  // own previous values for their predictors; motor[0] is added where others are predicted from
  // it.
  BlackboxFieldSet decoded;
  decoded.set();
  visitor_.SelectMainFields(header_, decoded);
  if (header_.loopIterationField >= 0)
    decoded.set(static_cast<std::size_t>(header_.loopIterationField));
  if (header_.timeField >= 0) decoded.set(static_cast<std::size_t>(header_.timeField));
  if (motor0Field_ >= 0) {
    for (std::size_t f = 0; f < header_.main.count; ++f)
      if (decoded[f] && (header_.main.predictor[f] == BlackboxPredictor::kMotor0 ||
                         header_.mainP.predictor[f] == BlackboxPredictor::kMotor0))
        decoded.set(static_cast<std::size_t>(motor0Field_));
  }
  BlackboxFieldSet all;
  all.set();
  iPrediction_ = MakePrediction(header_.main, header_.main, header_, true, decoded);
  pPrediction_ = MakePrediction(header_.mainP, header_.main, header_, false, decoded);
  iLayout_ = MakeLayout(header_.main, decoded, header_.dataVersion);
  pLayout_ = MakeLayout(header_.mainP, decoded, header_.dataVersion);
  slowLayout_ = MakeLayout(header_.slow, all, header_.dataVersion);
  gpsLayout_ = MakeLayout(header_.gps, all, header_.dataVersion);
  homeLayout_ = MakeLayout(header_.gpsHome, all, header_.dataVersion);
}

std::size_t LogDecoder::ReadHeader() {
  std::size_t at = 0;
  while (at + 1 < log_.size() && log_[at] == 'H' && log_[at + 1] == ' ') {
    std::size_t end = log_.find('\n', at);
    if (end == std::string_view::npos) end = log_.size();
    std::string_view line = log_.substr(at + 2, end - at - 2);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) HeaderLine(line.substr(0, colon), line.substr(colon + 1));
    at = std::min(end + 1, log_.size());
  }
  FinishHeader();
  return at;
}

template <typename C>
void LogDecoder::ReadFieldsWith(C& c, const Layout& layout, Values& out) {
  std::int32_t* v = out.data();
  for (const Step& s : layout.steps) {
    std::int32_t* f = v + s.first;
    switch (s.op) {
      case Op::kSignedVb:
        for (int k = 0; k < s.count; ++k) f[k] = c.SignedVb();
        break;
      case Op::kUnsignedVb:
        for (int k = 0; k < s.count; ++k) f[k] = static_cast<std::int32_t>(c.UnsignedVb());
        break;
      case Op::kNeg14Bit:
        *f = static_cast<std::int32_t>(0u -
                                       static_cast<std::uint32_t>(SignExtend(c.UnsignedVb(), 14)));
        break;
      case Op::kTag8_8Svb:
        ReadTag8_8Svb(c, f, s.count);
        break;
      case Op::kTag2_3S32:
        ReadTag2_3S32(c, f);
        break;
      case Op::kTag2_3SVariable:
        ReadTag2_3SVariable(c, f);
        break;
      case Op::kTag8_4S16v1:
        ReadTag8_4S16v1(c, f);
        break;
      case Op::kTag8_4S16v2:
        ReadTag8_4S16v2(c, f);
        break;
      case Op::kNull:
        std::fill_n(f, s.count, 0);
        break;
      case Op::kSkipVb:
        c.SkipVbs(s.count);
        break;
      case Op::kSkipTag8_8Svb: {  // two fields or more: a tag byte first
        const std::uint32_t tag = c.Byte() & ((1u << s.count) - 1);
        c.SkipVbs(kBitsSet[tag]);
        break;
      }
      case Op::kSkipTag2_3S32:
        c.SkipBytes(kTag2_3S32Bytes[c.Byte()]);
        break;
      case Op::kSkipTag8_4S16v1:
        c.SkipBytes(kTag8_4S16Bytes[0][c.Byte()]);
        break;
      case Op::kSkipTag8_4S16v2:
        c.SkipBytes(kTag8_4S16Bytes[1][c.Byte()]);
        break;
    }
  }
}

bool LogDecoder::ReadFields(std::size_t at, const Layout& layout, Values& out, std::size_t& end) {
  const auto* data = reinterpret_cast<const unsigned char*>(log_.data());
  if (log_.size() - at > kMaxFrameRead) {
    Cursor<false> c{data + at + 1, data + log_.size()};
    ReadFieldsWith(c, layout, out);
    end = static_cast<std::size_t>(c.p - data);
    return true;
  }
  Cursor<true> c{data + at + 1, data + log_.size()};
  ReadFieldsWith(c, layout, out);
  end = static_cast<std::size_t>(c.p - data);
  return !c.overrun;
}

bool LogDecoder::EndsWell(std::size_t end, std::size_t at) const {
  if (end - at > kBlackboxMaxFrameBytes) return false;
  return end == log_.size() || IsMarker(static_cast<unsigned char>(log_[end]));
}

void LogDecoder::Damaged(std::size_t at, const char* what) {
  ++info_.damagedFrames;
  if (info_.problem.empty())
    info_.problem = std::string("damaged ") + what + " frame at byte " + std::to_string(base_ + at);
}

std::size_t LogDecoder::MainFrame(std::size_t at, bool intra) {
  const BlackboxFieldDefs& defs = intra ? header_.main : header_.mainP;
  const Layout& layout = intra ? iLayout_ : pLayout_;
  if (!layout.usable) return 0;
  Values& cur = ring_[cur_];
  std::size_t end = 0;
  if (!ReadFields(at, layout, cur, end)) {
    info_.truncated = true;
    return log_.size();
  }
  if (!EndsWell(end, at)) return 0;
  if (!intra && !mainValid_) {
    ++info_.unusableFrames;
    return end;
  }
  // The iterations the firmware did not log between the previous main frame and this one.
  const std::uint32_t skipped = intra ? 0 : BlackboxIterationsSkippedAfter(header_, lastIteration_);
  const std::size_t n = defs.count;
  const Values& p1 = ring_[p1_];
  const Values& p2 = ring_[p2_];
  const Prediction& pr = intra ? iPrediction_ : pPrediction_;
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  auto add = [&](std::size_t i, std::uint32_t prediction) {
    cur[i] = static_cast<std::int32_t>(u(cur[i]) + prediction);
  };
  for (const std::uint8_t i : pr.previous) add(i, u(p1[i]));
  for (const std::uint8_t i : pr.straightLine) add(i, 2u * u(p1[i]) - u(p2[i]));
  for (const std::uint8_t i : pr.averageSigned)
    add(i, static_cast<std::uint32_t>((std::int64_t{p1[i]} + std::int64_t{p2[i]}) / 2));
  for (const std::uint8_t i : pr.averageUnsigned)
    add(i, static_cast<std::uint32_t>((std::uint64_t{u(p1[i])} + std::uint64_t{u(p2[i])}) / 2));
  for (const std::uint8_t i : pr.increment) add(i, u(p1[i]) + skipped + 1);
  for (const auto& [i, value] : pr.constants) add(i, value);
  for (const std::uint8_t i : pr.lastTime) add(i, haveMainTime_ ? u(lastMainTime_) : 0u);
  if (motor0Field_ >= 0)
    for (const std::uint8_t i : pr.motor0)
      if (static_cast<int>(i) != motor0Field_) add(i, u(cur[motor0Field_]));
  const int decoded = cur_;
  if (intra) {
    ++info_.iFrames;
    p1_ = p2_ = cur_;
  } else {
    ++info_.pFrames;
    p2_ = p1_;
    p1_ = cur_;
  }
  cur_ = 0;
  while (cur_ == p1_ || cur_ == p2_) ++cur_;
  mainValid_ = true;
  if (header_.loopIterationField >= 0)
    lastIteration_ = static_cast<std::uint32_t>(cur[header_.loopIterationField]);
  else
    lastIteration_ += intra ? 0 : skipped + 1;
  if (header_.timeField >= 0) {
    lastMainTime_ = cur[header_.timeField];
    haveMainTime_ = true;
  }
  BlackboxFrame frame;
  frame.kind = intra ? 'I' : 'P';
  frame.offset = base_ + at;
  frame.defs = &header_.main;
  frame.raw = std::span<const std::int32_t>(ring_[decoded].data(), n);
  visitor_.OnMainFrame(frame);
  return end;
}

std::size_t LogDecoder::OtherFrame(std::size_t at, char kind) {
  const BlackboxFieldDefs& defs =
      kind == 'S' ? header_.slow : (kind == 'G' ? header_.gps : header_.gpsHome);
  const Layout& layout = kind == 'S' ? slowLayout_ : (kind == 'G' ? gpsLayout_ : homeLayout_);
  if (!layout.usable) return 0;
  Values& cur = kind == 'S' ? slow_ : (kind == 'G' ? gps_ : home_);
  const Values& prev = kind == 'S' ? slowPrev_ : gpsPrev_;
  std::size_t end = 0;
  if (!ReadFields(at, layout, cur, end)) {
    info_.truncated = true;
    return log_.size();
  }
  if (!EndsWell(end, at)) return 0;
  int homeIndex = 0;
  bool usable = true;
  for (std::size_t i = 0; i < defs.count; ++i) {
    std::uint32_t prediction = 0;
    switch (defs.predictor[i]) {
      case BlackboxPredictor::kPrevious:
        if (kind != 'H') prediction = static_cast<std::uint32_t>(prev[i]);
        break;
      case BlackboxPredictor::kHomeCoord:
        if (!homeValid_) usable = false;
        prediction = static_cast<std::uint32_t>(home_[std::min(homeIndex, 1)]);
        ++homeIndex;
        break;
      case BlackboxPredictor::kLastMainFrameTime:
        prediction = static_cast<std::uint32_t>(lastMainTime_);
        break;
      case BlackboxPredictor::kMinThrottle:
        prediction = static_cast<std::uint32_t>(header_.minThrottle);
        break;
      case BlackboxPredictor::k1500:
        prediction = 1500;
        break;
      case BlackboxPredictor::kVbatRef:
        prediction = static_cast<std::uint32_t>(header_.vbatRef);
        break;
      case BlackboxPredictor::kMinMotor:
        prediction = static_cast<std::uint32_t>(header_.minMotor);
        break;
      default:
        break;
    }
    cur[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(cur[i]) + prediction);
  }
  BlackboxFrame frame;
  frame.kind = kind;
  frame.offset = base_ + at;
  frame.defs = &defs;
  frame.raw = std::span<const std::int32_t>(cur.data(), defs.count);
  if (kind == 'S') {
    ++info_.slowFrames;
    slowPrev_ = cur;
    visitor_.OnSlowFrame(frame);
  } else if (kind == 'G') {
    if (!usable) {
      ++info_.unusableFrames;
      return end;
    }
    ++info_.gpsFrames;
    gpsPrev_ = cur;
    visitor_.OnGpsFrame(frame);
  } else {
    ++info_.homeFrames;
    homeValid_ = true;
    visitor_.OnGpsHomeFrame(frame);
  }
  return end;
}

std::size_t LogDecoder::EventFrame(std::size_t at) {
  const auto* data = reinterpret_cast<const unsigned char*>(log_.data());
  Cursor<true> c{data + at + 1, data + log_.size()};
  BlackboxEvent e;
  e.offset = base_ + at;
  e.type = static_cast<std::uint8_t>(c.Byte());
  switch (static_cast<BlackboxEventType>(e.type)) {
    case BlackboxEventType::kSyncBeep:
    case BlackboxEventType::kDisarm:
      e.value1 = c.UnsignedVb();
      break;
    case BlackboxEventType::kInflightAdjustment:
      e.value1 = c.Byte();
      if (e.value1 & 0x80) {
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= c.Byte() << (8 * b);
        std::memcpy(&e.floatValue, &bits, sizeof bits);
        e.value2 = 0;
      } else {
        e.value2 = c.SignedVb();
      }
      break;
    case BlackboxEventType::kLoggingResume:
    case BlackboxEventType::kFlightMode:
      e.value1 = c.UnsignedVb();
      e.value2 = c.UnsignedVb();
      break;
    case BlackboxEventType::kLogEnd: {
      constexpr std::string_view kText{"End of log\0", 11};
      const std::size_t start = at + 2;
      if (start > log_.size()) break;
      const std::string_view rest = log_.substr(start, kText.size());
      if (rest.size() < kText.size() && kText.starts_with(rest)) {
        info_.truncated = true;
        return log_.size();
      }
      if (rest != kText) return 0;
      ++info_.events;
      info_.endOfLog = true;
      ended_ = true;
      visitor_.OnEvent(e);
      return start + kText.size();
    }
    default:
      return 0;  // unknown events have no known length
  }
  if (c.overrun) {
    info_.truncated = true;
    return log_.size();
  }
  if (!EndsWell(static_cast<std::size_t>(c.p - data), at)) return 0;
  if (e.type == static_cast<std::uint8_t>(BlackboxEventType::kLoggingResume)) {
    // Logging went on after a pause: the next main frame is an 'I' frame of this iteration on.
    mainValid_ = false;
    lastIteration_ = e.value1;
    lastMainTime_ = static_cast<std::int32_t>(e.value2);
    haveMainTime_ = true;
  }
  ++info_.events;
  visitor_.OnEvent(e);
  return static_cast<std::size_t>(c.p - data);
}

BlackboxLogInfo LogDecoder::Run() {
  info_.offset = base_;
  info_.bytes = log_.size();
  visitor_.OnLogStart(index_, base_);
  std::size_t at = ReadHeader();
  bool searching = false;  // passing over bytes after a damaged frame
  while (at < log_.size() && !ended_) {
    const char marker = log_[at];
    std::size_t next = 0;
    switch (marker) {
      case 'I':
        next = MainFrame(at, true);
        break;
      case 'P':
        next = MainFrame(at, false);
        break;
      case 'S':
      case 'G':
      case 'H':
        next = OtherFrame(at, marker);
        break;
      case 'E':
        next = EventFrame(at);
        break;
      default:
        if (!searching) {
          // Bytes that are no frame marker where one should start: damage.
          ++info_.damagedFrames;
          if (info_.problem.empty())
            info_.problem = "no frame marker at byte " + std::to_string(base_ + at);
          mainValid_ = false;
        }
        searching = true;
        ++info_.skippedBytes;
        ++at;
        continue;
    }
    if (next == 0 && at + 1 == log_.size()) {
      info_.truncated = true;  // the log ends right after a frame's marker
      break;
    }
    if (next == 0) {
      if (!searching) {
        Damaged(at, marker == 'I'   ? "I"
                    : marker == 'P' ? "P"
                    : marker == 'S' ? "S"
                    : marker == 'G' ? "G"
                    : marker == 'H' ? "H"
                                    : "E");
        mainValid_ = false;
      }
      searching = true;
      ++info_.skippedBytes;
      ++at;
      continue;
    }
    searching = false;
    at = next;
  }
  visitor_.OnLogEnd(info_);
  return info_;
}

}  // namespace

int BlackboxFieldDefs::Find(std::string_view name) const {
  for (std::size_t i = 0; i < names.size() && i < kBlackboxMaxFields; ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::string_view BlackboxHeader::Value(std::string_view name) const {
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (it->first == name) return it->second;
  return {};
}

bool LooksLikeBlackbox(std::string_view head) { return head.starts_with(kBlackboxLogStart); }

bool BlackboxIterationLogged(const BlackboxHeader& header, std::uint32_t iteration) {
  const std::uint32_t interval = static_cast<std::uint32_t>(std::max(header.iInterval, 1));
  const std::uint32_t num = static_cast<std::uint32_t>(std::max(header.pNum, 1));
  const std::uint32_t denom = static_cast<std::uint32_t>(std::max(header.pDenom, 1));
  return (iteration % interval + num - 1) % denom < num;
}

std::uint32_t BlackboxIterationsSkippedAfter(const BlackboxHeader& header,
                                             std::uint32_t iteration) {
  const std::uint32_t interval = static_cast<std::uint32_t>(std::max(header.iInterval, 1));
  const std::uint32_t num = static_cast<std::uint32_t>(std::max(header.pNum, 1));
  const std::uint32_t denom = static_cast<std::uint32_t>(std::max(header.pDenom, 1));
  // From the next place in the interval on (place 0, an I frame's, is always logged), an
  // iteration is logged where (place + num - 1) % denom < num. Along the places both the place
  // and that phase rise by one, so a stretch of unlogged places ends where the phase wraps to 0
  // or the place reaches the interval: the whole stretch is counted in one step.
  std::uint32_t place = iteration % interval + 1;
  std::uint32_t skipped = 0;
  while (skipped < interval && place < interval) {
    const std::uint32_t phase = (place + num - 1) % denom;
    if (phase < num) break;
    const std::uint32_t stretch = std::min({denom - phase, interval - place, interval - skipped});
    skipped += stretch;
    place += stretch;
  }
  return skipped;
}

std::vector<std::int64_t> BlackboxNumbers(std::string_view value) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(",/", start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    std::int64_t v = 0;
    if (item.starts_with("0x") || item.starts_with("0X"))
      std::from_chars(item.data() + 2, item.data() + item.size(), v, 16);
    else
      std::from_chars(item.data(), item.data() + item.size(), v);
    out.push_back(v);
    if (out.size() > 4 * kBlackboxMaxFields) break;
    start = end + 1;
  }
  return out;
}

BlackboxInfo DecodeBlackbox(std::string_view bytes, BlackboxVisitor& visitor) {
  BlackboxInfo info;
  std::size_t start = bytes.find(kBlackboxLogStart);
  info.leadingBytes = start == std::string_view::npos ? bytes.size() : start;
  while (start != std::string_view::npos) {
    std::size_t next = bytes.find(kBlackboxLogStart, start + kBlackboxLogStart.size());
    const std::size_t end = next == std::string_view::npos ? bytes.size() : next;
    LogDecoder decoder(bytes.substr(start, end - start), start, info.logs.size(), visitor);
    info.logs.push_back(decoder.Run());
    start = next;
  }
  return info;
}

}  // namespace zelvana

#include "tools/loggen/blackbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/loggen/random.h"

namespace zelvana::loggen {

// Seven bits go into each byte, lowest first, with the top bit set while more follow. 300 becomes
// AC 02: the low bits 44 with the top bit set, then 300 >> 7 = 2. A 32-bit value takes at most
// five bytes.
void BlackboxPutUnsignedVb(std::string& out, std::uint32_t value) {
  while (value > 127) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Folds the sign into the lowest bit so that small values of either sign stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift yields all ones for a negative value and zero otherwise.
void BlackboxPutSignedVb(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  BlackboxPutUnsignedVb(out, (u << 1) ^ static_cast<std::uint32_t>(value >> 31));
}

// Stores the negated value in 14 bits, which suits readings that mostly lie at or below their
// reference. -5 is stored as 5 in one byte, while +5 becomes 0x3FFB and needs two.
void BlackboxPutNeg14Bit(std::string& out, std::int32_t value) {
  BlackboxPutUnsignedVb(out, (0u - static_cast<std::uint32_t>(value)) & 0x3FFF);
}

// One tag byte marks which of up to eight values are nonzero, and only those follow. {0, 5, 0, -1}
// gives tag 0A, then 0A for 5 and 01 for -1; a group of zeros costs just the tag.
void BlackboxPutTag8_8Svb(std::string& out, const std::int32_t* values, int count) {
  // A group of one has no tag byte, so its value is written even when it is zero.
  if (count == 1) {
    BlackboxPutSignedVb(out, values[0]);
    return;
  }
  unsigned tag = 0;
  for (int i = 0; i < count; ++i)
    if (values[i] != 0) tag |= 1u << i;
  out.push_back(static_cast<char>(tag));
  for (int i = 0; i < count; ++i)
    if (values[i] != 0) BlackboxPutSignedVb(out, values[i]);
}

namespace {

// Tells whether v fits a two's complement field of that many bits: -2 to 1 for 2 bits, -8 to 7 for
// 4.
bool Fits(std::int32_t v, int bits) {
  const std::int64_t lo = -(std::int64_t{1} << (bits - 1));
  const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1;
  return v >= lo && v <= hi;
}

}  // namespace

// Packs three values in the shortest form that holds them all; the top two bits of the first byte
// name the form. {1, -2, 0} fits 2-bit fields and becomes the single byte 18, and {5, -3, 2} fits
// 4-bit fields and becomes 45 D2.
void BlackboxPutTag2_3S32(std::string& out, const std::int32_t* v) {
  auto all = [&](int bits) { return Fits(v[0], bits) && Fits(v[1], bits) && Fits(v[2], bits); };
  if (all(2)) {
    out.push_back(static_cast<char>(((v[0] & 3) << 4) | ((v[1] & 3) << 2) | (v[2] & 3)));
  } else if (all(4)) {
    out.push_back(static_cast<char>(0x40 | (v[0] & 0xF)));
    out.push_back(static_cast<char>(((v[1] & 0xF) << 4) | (v[2] & 0xF)));
  } else if (all(6)) {
    out.push_back(static_cast<char>(0x80 | (v[0] & 0x3F)));
    out.push_back(static_cast<char>(v[1] & 0x3F));
    out.push_back(static_cast<char>(v[2] & 0x3F));
  } else {
    // When 6 bits are too few, each value gets its own length of 1 to 4 bytes. The lead byte holds
    // length minus one in two bits per value, the first value in the lowest bits, and the bytes
    // follow lowest first. {300, 1, -40} gives C1, then 2C 01, 01 and D8.
    int sizes[3];
    unsigned lead = 0xC0;
    for (int i = 0; i < 3; ++i) {
      sizes[i] = Fits(v[i], 8) ? 1 : Fits(v[i], 16) ? 2 : Fits(v[i], 24) ? 3 : 4;
      lead |= static_cast<unsigned>(sizes[i] - 1) << (2 * i);
    }
    out.push_back(static_cast<char>(lead));
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < sizes[i]; ++b)
        out.push_back(static_cast<char>(static_cast<std::uint32_t>(v[i]) >> (8 * b)));
  }
}

// Like BlackboxPutTag2_3S32, but its middle forms give the three values unequal widths so that tag
// and values fill whole bytes: 2 + 5 + 5 + 4 = 16 bits and 2 + 8 + 7 + 7 = 24 bits. {10, -3, 5}
// takes the 16-bit form and becomes 55 D5, highest byte first.
void BlackboxPutTag2_3SVariable(std::string& out, const std::int32_t* v) {
  auto fit = [&](int b0, int b1, int b2) {
    return Fits(v[0], b0) && Fits(v[1], b1) && Fits(v[2], b2);
  };
  auto bits = [&](int i, int width) {
    return static_cast<std::uint32_t>(v[i]) & ((1u << width) - 1);
  };
  if (fit(2, 2, 2)) {
    out.push_back(static_cast<char>((bits(0, 2) << 4) | (bits(1, 2) << 2) | bits(2, 2)));
  } else if (fit(5, 5, 4)) {
    const std::uint32_t all = (1u << 14) | (bits(0, 5) << 9) | (bits(1, 5) << 4) | bits(2, 4);
    out.push_back(static_cast<char>(all >> 8));
    out.push_back(static_cast<char>(all));
  } else if (fit(8, 7, 7)) {
    const std::uint32_t all = (2u << 22) | (bits(0, 8) << 14) | (bits(1, 7) << 7) | bits(2, 7);
    out.push_back(static_cast<char>(all >> 16));
    out.push_back(static_cast<char>(all >> 8));
    out.push_back(static_cast<char>(all));
  } else {
    // Values that fit no form above fit none of Tag2_3S32's short forms: its byte sizes.
    BlackboxPutTag2_3S32(out, v);
  }
}

// Packs four values behind a selector byte with two bits for each: 0 for zero, 1 for a nibble, 2
// for a byte, 3 for 16 bits. Values must fit 16 bits, since no more than that is written. The data
// version decides how the body is laid out, so it must be the one announced in the header.
void BlackboxPutTag8_4S16(std::string& out, const std::int32_t* v, int dataVersion) {
  auto size = [](std::int32_t x) { return x == 0 ? 0 : Fits(x, 4) ? 1 : Fits(x, 8) ? 2 : 3; };
  if (dataVersion < 2) {
    unsigned selector = 0;
    // The old layout keeps whole bytes, so two nibbles share one, the first in the low half. {3,
    // -2, 0, 200} gives selector C1, then E3 for the pair and C8 00 for 200, low byte first.
    std::string body;
    for (int i = 0; i < 4; ++i) {
      int s = size(v[i]);
      // The last value, or one whose neighbour needs more than a nibble, is widened to a full
      // byte. A neighbour of zero still serves as a partner and is stored as a zero nibble.
      if (s == 1 && (i == 3 || size(v[i + 1]) > 1)) s = 2;  // a nibble needs a nibble partner
      if (s == 1) {
        selector |= 1u << (2 * i);
        body.push_back(static_cast<char>((v[i] & 0xF) | ((v[i + 1] & 0xF) << 4)));
        // The partner went out in the same byte, so it is skipped; its selector bits stay 0.
        ++i;
        continue;
      }
      selector |= static_cast<unsigned>(s) << (2 * i);
      if (s == 2) body.push_back(static_cast<char>(v[i]));
      if (s == 3) {
        body.push_back(static_cast<char>(v[i] & 0xFF));
        body.push_back(static_cast<char>((v[i] >> 8) & 0xFF));
      }
    }
    out.push_back(static_cast<char>(selector));
    out += body;
    return;
  }
  unsigned selector = 0;
  // The new layout is an unbroken run of nibbles, highest first, so a value may straddle two
  // bytes. {3, 100, 0, -1} gives selector 49 and the nibbles 3, 6, 4, F, written as 36 4F.
  std::vector<unsigned> nibbles;
  for (int i = 0; i < 4; ++i) {
    const int s = size(v[i]);
    selector |= static_cast<unsigned>(s) << (2 * i);
    const auto u = static_cast<std::uint32_t>(v[i]);
    if (s == 1) nibbles.push_back(u & 0xF);
    if (s == 2) {
      nibbles.push_back((u >> 4) & 0xF);
      nibbles.push_back(u & 0xF);
    }
    if (s == 3)
      for (int k = 3; k >= 0; --k) nibbles.push_back((u >> (4 * k)) & 0xF);
  }
  out.push_back(static_cast<char>(selector));
  // An odd count is padded with a zero nibble to end on a whole byte.
  if (nibbles.size() % 2) nibbles.push_back(0);
  for (std::size_t i = 0; i < nibbles.size(); i += 2)
    out.push_back(static_cast<char>((nibbles[i] << 4) | nibbles[i + 1]));
}

// ---- The log writer ----

BlackboxLogWriter::BlackboxLogWriter(BlackboxLogLayout layout) : layout_(std::move(layout)) {
  auto line = [&](const std::string& name, const std::string& value) {
    out_ += "H " + name + ":" + value + "\n";
  };
  auto list = [&](const std::vector<BlackboxFieldSpec>& fields, auto get) {
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) s += ',';
      s += get(fields[i]);
    }
    return s;
  };
  auto defs = [&](char type, const std::vector<BlackboxFieldSpec>& fields, bool p) {
    if (fields.empty()) return;
    const std::string t(1, type);
    if (!p) {
      line("Field " + t + " name", list(fields, [](const auto& f) { return f.name; }));
      line("Field " + t + " signed",
           list(fields, [](const auto& f) { return std::string(f.isSigned ? "1" : "0"); }));
    }
    line("Field " + t + " predictor", list(fields, [p](const auto& f) {
           return std::to_string(p ? f.pPredictor : f.iPredictor);
         }));
    line("Field " + t + " encoding", list(fields, [p](const auto& f) {
           return std::to_string(p ? f.pEncoding : f.iEncoding);
         }));
  };
  line("Product", "Blackbox flight data recorder by Nicholas Sherlock");
  line("Data version", std::to_string(layout_.dataVersion));
  line("I interval", std::to_string(layout_.iInterval));
  defs('I', layout_.main, false);
  defs('P', layout_.main, true);
  defs('S', layout_.slow, false);
  defs('G', layout_.gps, false);
  defs('H', layout_.gpsHome, false);
  // With pNum 1 and pDenom 4 this writes 1/4 in the ratio style and plain 4 otherwise; a numerator
  // other than 1 forces the ratio, as the plain style can't express it.
  if (layout_.pIntervalAsRatio || layout_.pNum != 1)
    line("P interval", std::to_string(layout_.pNum) + "/" + std::to_string(layout_.pDenom));
  else
    line("P interval", std::to_string(layout_.pDenom));
  line("minthrottle", std::to_string(layout_.minThrottle));
  line("motorOutput", std::to_string(layout_.minMotor) + ",2047");
  line("vbatref", std::to_string(layout_.vbatRef));
  for (const auto& [name, value] : layout_.extraHeader) line(name, value);
}

// Appends the differences in r, one for each field, using the encodings of the frame type. Some
// encodings take several neighbouring fields at once, so the index advances by the size of the
// group and neighbouring fields in a layout can't be reordered freely.
void BlackboxLogWriter::Pack(const std::vector<BlackboxFieldSpec>& fields, bool pFrame,
                             const std::vector<std::int32_t>& r) {
  const std::size_t n = fields.size();
  auto encodingOf = [&](std::size_t i) {
    return pFrame ? fields[i].pEncoding : fields[i].iEncoding;
  };
  for (std::size_t i = 0; i < n;) {
    const int e = encodingOf(i);
    std::int32_t group[8] = {};
    switch (e) {
      case 0:
        BlackboxPutSignedVb(out_, r[i]);
        ++i;
        break;
      case 1:
        BlackboxPutUnsignedVb(out_, static_cast<std::uint32_t>(r[i]));
        ++i;
        break;
      case 3:
        BlackboxPutNeg14Bit(out_, r[i]);
        ++i;
        break;
      case 6: {
        int count = 0;
        // Takes the run of neighbours with this same encoding, up to the eight a tag byte can
        // mark. In a P frame of LayoutFor the voltage, current and rssi form one such group of
        // three.
        while (count < 8 && i + count < n && encodingOf(i + count) == 6) {
          group[count] = r[i + count];
          ++count;
        }
        BlackboxPutTag8_8Svb(out_, group, count);
        i += count;
        break;
      }
      case 7:
      case 8:
      case 10: {
        const int count = e == 8 ? 4 : 3;
        // If the fields end inside a group, the rest of it stays zero; the step past the end below
        // then ends the loop.
        for (int k = 0; k < count && i + k < n; ++k) group[k] = r[i + k];
        if (e == 7)
          BlackboxPutTag2_3S32(out_, group);
        else if (e == 10)
          BlackboxPutTag2_3SVariable(out_, group);
        else
          BlackboxPutTag8_4S16(out_, group, layout_.dataVersion);
        i += count;
        break;
      }
      case 9:
        // This encoding writes nothing, so the decoder takes the prediction as the value. A
        // difference other than zero would be lost, hence the exception.
        if (r[i] != 0) throw std::logic_error("blackbox writer: a null field differs");
        ++i;
        break;
      default:
        throw std::logic_error("blackbox writer: unknown encoding");
    }
  }
}

namespace {

int FindField(const std::vector<BlackboxFieldSpec>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

// Reads the 32 bits as the field's declared type. An unsigned field holding -1 counts as
// 4294967295, which matters when two values are averaged, as halving does not survive wraparound.
std::int64_t AsNumber(const BlackboxFieldSpec& f, std::int32_t v) {
  return f.isSigned ? std::int64_t{v} : std::int64_t{static_cast<std::uint32_t>(v)};
}

}  // namespace

void BlackboxLogWriter::Main(bool intra, std::span<const std::int32_t> values) {
  const auto& fields = layout_.main;
  const int itField = FindField(fields, "loopIteration");
  const int motor0 = FindField(fields, "motor[0]");
  const std::uint32_t iteration =
      itField >= 0 ? static_cast<std::uint32_t>(values[itField]) : lastIteration_ + 1;
  // Counts the iterations that were not logged since the last main frame. From 32 to 36 it is 3,
  // so predictor 6 gives 32 + 3 + 1 = 36 and the iteration field needs no bytes.
  const std::uint32_t skipped = intra ? 0 : iteration - lastIteration_ - 1;
  std::vector<std::int32_t> r(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int predictor = intra ? fields[i].iPredictor : fields[i].pPredictor;
    std::uint32_t prediction = 0;
    const auto p1 = intra ? 0u : static_cast<std::uint32_t>(prev1_[i]);
    const auto p2 = intra ? 0u : static_cast<std::uint32_t>(prev2_[i]);
    switch (predictor) {
      case 1:
        prediction = p1;
        break;
      case 2:
        // Continues the line through the last two values: 1000 then 1500 predicts 2000, which
        // suits a clock that ticks evenly.
        prediction = p1 + p1 - p2;
        break;
      case 3:
        if (!intra)
          prediction = static_cast<std::uint32_t>(
              (AsNumber(fields[i], prev1_[i]) + AsNumber(fields[i], prev2_[i])) / 2);
        break;
      case 4:
        prediction = static_cast<std::uint32_t>(layout_.minThrottle);
        break;
      case 5:
        // Uses the raw motor[0] of this same frame, so the layout must contain that field, placed
        // ahead of the fields predicted from it for a decoder to know it in time.
        prediction = static_cast<std::uint32_t>(values[motor0]);
        break;
      case 6:
        prediction = p1 + skipped + 1;
        break;
      case 8:
        prediction = 1500;
        break;
      case 9:
        prediction = static_cast<std::uint32_t>(layout_.vbatRef);
        break;
      case 10:
        prediction = static_cast<std::uint32_t>(lastTime_);
        break;
      case 11:
        prediction = static_cast<std::uint32_t>(layout_.minMotor);
        break;
      default:
        break;
    }
    // Subtracting unsigned wraps modulo 2^32 instead of overflowing, and the decoder's addition
    // wraps back to the same value.
    r[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i]) - prediction);
  }
  out_.push_back(intra ? 'I' : 'P');
  Pack(fields, !intra, r);
  prev2_ = intra ? std::vector<std::int32_t>(values.begin(), values.end()) : prev1_;
  prev1_.assign(values.begin(), values.end());
  lastIteration_ = iteration;
  const int timeField = FindField(fields, "time");
  // Kept for GPS frames, whose time can be predicted from the last main frame.
  if (timeField >= 0) lastTime_ = values[timeField];
}

void BlackboxLogWriter::Slow(std::span<const std::int32_t> values) {
  std::vector<std::int32_t> r(values.begin(), values.end());
  // Slow frames are written as raw values, so a layout that asks for a prediction is refused
  // before a byte goes out.
  for (std::size_t i = 0; i < r.size(); ++i)
    if (layout_.slow[i].iPredictor != 0) throw std::logic_error("blackbox writer: slow predictor");
  out_.push_back('S');
  Pack(layout_.slow, false, r);
}

// Writes a GPS frame predicted from the last GPS frame, the home position or the time of the last
// main frame, as the layout asks. The first frame has no predecessor and uses 0 in its place.
void BlackboxLogWriter::Gps(std::span<const std::int32_t> values) {
  std::vector<std::int32_t> r(values.size());
  int homeIndex = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t prediction = 0;
    switch (layout_.gps[i].iPredictor) {
      case 1:
        prediction = gpsPrev_.empty() ? 0u : static_cast<std::uint32_t>(gpsPrev_[i]);
        break;
      case 7:
        // The first field with this predictor takes home latitude's slot 0, later ones slot 1.
        // Without an earlier GpsHome call, at() throws.
        prediction = static_cast<std::uint32_t>(home_.at(std::min(homeIndex++, 1)));
        break;
      case 10:
        prediction = static_cast<std::uint32_t>(lastTime_);
        break;
      default:
        break;
    }
    r[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i]) - prediction);
  }
  out_.push_back('G');
  Pack(layout_.gps, false, r);
  gpsPrev_.assign(values.begin(), values.end());
}

void BlackboxLogWriter::GpsHome(std::span<const std::int32_t> values) {
  out_.push_back('H');
  Pack(layout_.gpsHome, false, std::vector<std::int32_t>(values.begin(), values.end()));
  // Remembered because later GPS frames store their coordinates as distances from it.
  home_.assign(values.begin(), values.end());
}

// Like the other events, it is the letter E, a type byte and then the payload, with no length
// field.
void BlackboxLogWriter::SyncBeep(std::uint32_t timeUs) {
  out_ += "E";
  out_.push_back(0);
  BlackboxPutUnsignedVb(out_, timeUs);
}

void BlackboxLogWriter::FlightMode(std::uint32_t flags, std::uint32_t previousFlags) {
  out_ += "E";
  out_.push_back(30);
  BlackboxPutUnsignedVb(out_, flags);
  BlackboxPutUnsignedVb(out_, previousFlags);
}

void BlackboxLogWriter::Disarm(std::uint32_t reason) {
  out_ += "E";
  out_.push_back(15);
  BlackboxPutUnsignedVb(out_, reason);
}

void BlackboxLogWriter::LoggingResume(std::uint32_t iteration, std::uint32_t timeUs) {
  out_ += "E";
  out_.push_back(14);
  BlackboxPutUnsignedVb(out_, iteration);
  BlackboxPutUnsignedVb(out_, timeUs);
  // Moves the writer's clock to the resume point, so that frames after the gap are predicted from
  // it and not from the last frame before the pause.
  lastIteration_ = iteration;
  lastTime_ = static_cast<std::int32_t>(timeUs);
}

void BlackboxLogWriter::InflightAdjustment(std::uint8_t function, std::int32_t value) {
  out_ += "E";
  out_.push_back(13);
  // The top bit stays clear, which in this format marks the value as an integer.
  out_.push_back(static_cast<char>(function & 0x7F));
  BlackboxPutSignedVb(out_, value);
}

void BlackboxLogWriter::EndOfLog() {
  out_ += "E";
  out_.push_back(static_cast<char>(255));
  // The explicit length of 11 includes the closing zero byte, which a plain string append would
  // drop.
  out_.append("End of log\0", 11);
}

// ---- Generated logs ----

namespace {

BlackboxFieldSpec F(std::string name, bool isSigned, int ip, int ie, int pp, int pe) {
  return BlackboxFieldSpec{std::move(name), isSigned, ip, ie, pp, pe};
}

std::string Indexed(const char* base, int i) {
  return std::string(base) + "[" + std::to_string(i) + "]";
}

// Chooses fields, predictors and header lines for the firmware. WriteLog fills its value arrays by
// position, so a field added, removed or moved here needs the same change there. The scales and
// vbatRef in truth must be set beforehand, as they are copied into the header.
BlackboxLogLayout LayoutFor(const BlackboxLogOptions& o, const BlackboxTruthLog& truth) {
  BlackboxLogLayout l;
  const bool bf3 =
      o.firmware == BlackboxFirmware::kBetaflight3 || o.firmware == BlackboxFirmware::kCleanflight;
  l.dataVersion = o.firmware == BlackboxFirmware::kCleanflight ? 1 : 2;
  l.iInterval = o.iInterval;
  l.pNum = 1;
  l.pDenom = o.pDenom;
  // Both spellings of the P interval are exercised: Betaflight 4 gets the plain number, the others
  // the ratio.
  l.pIntervalAsRatio = o.firmware != BlackboxFirmware::kBetaflight4;
  l.minThrottle = 1070;
  l.minMotor = bf3 ? 88 : 48;
  l.vbatRef = truth.vbatRef;
  l.main.push_back(F("loopIteration", false, 0, 1, 6, 9));
  l.main.push_back(F("time", false, 0, 1, 2, 0));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("axisP", i), true, 0, 0, 1, 0));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("axisI", i), true, 0, 0, 1, 7));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("axisD", i), true, 0, 0, 1, 0));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("rcCommand", i), true, 0, 0, 1, 8));
  l.main.push_back(F("rcCommand[3]", false, 4, 1, 1, 8));
  l.main.push_back(F("vbatLatest", false, 9, 3, 1, 6));
  l.main.push_back(F("amperageLatest", true, 0, 0, 1, 6));
  l.main.push_back(F("rssi", false, 0, 1, 1, 6));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("gyroADC", i), true, 0, 0, 3, 0));
  for (int i = 0; i < 3; ++i) l.main.push_back(F(Indexed("accSmooth", i), true, 0, 0, 3, 0));
  l.main.push_back(F("motor[0]", false, 11, 1, 3, 0));
  for (int i = 1; i < 4; ++i) l.main.push_back(F(Indexed("motor", i), false, 5, 0, 3, 0));
  if (o.firmware == BlackboxFirmware::kInav) l.main.push_back(F("servo[5]", false, 8, 0, 1, 0));
  l.slow.push_back(F("flightModeFlags", false, 0, 1, 0, 1));
  l.slow.push_back(F("stateFlags", false, 0, 1, 0, 1));
  l.slow.push_back(F("failsafePhase", false, 0, 7, 0, 7));
  l.slow.push_back(F("rxSignalReceived", false, 0, 7, 0, 7));
  l.slow.push_back(F("rxFlightChannelsValid", false, 0, 7, 0, 7));
  // Only INAV logs get GPS fields; for the others these lists stay empty, so no GPS header lines
  // or frames are written.
  if (o.firmware == BlackboxFirmware::kInav) {
    l.gpsHome.push_back(F("GPS_home[0]", true, 0, 0, 0, 0));
    l.gpsHome.push_back(F("GPS_home[1]", true, 0, 0, 0, 0));
    l.gps.push_back(F("time", false, 10, 0, 0, 0));
    l.gps.push_back(F("GPS_numSat", false, 0, 1, 0, 0));
    l.gps.push_back(F("GPS_coord[0]", true, 7, 0, 0, 0));
    l.gps.push_back(F("GPS_coord[1]", true, 7, 0, 0, 0));
    l.gps.push_back(F("GPS_altitude", false, 0, 1, 0, 0));
    l.gps.push_back(F("GPS_speed", false, 1, 0, 0, 0));
  }
  auto& h = l.extraHeader;
  // A fixed default keeps the output the same on every run unless the options give a time.
  const auto startedAt = [&](const char* standard) {
    return o.startDatetime.empty() ? std::string(standard) : o.startDatetime;
  };
  switch (o.firmware) {
    case BlackboxFirmware::kCleanflight:
      h = {{"Firmware type", "Cleanflight"},
           {"vbatscale", std::to_string(truth.vbatScale)},
           {"vbatcellvoltage", "33,35,43"},
           {"currentMeter",
            std::to_string(truth.currentOffset) + "," + std::to_string(truth.currentScale)}};
      break;
    case BlackboxFirmware::kBetaflight3:
      h = {{"Firmware type", "Cleanflight"},
           {"Firmware revision", "Betaflight 3.2.0 (1c9a2f0) SPRACINGF3"},
           {"Firmware date", "Sep 10 2017 12:00:00"},
           {"vbatscale", std::to_string(truth.vbatScale)},
           {"vbatcellvoltage", "33,35,43"},
           {"currentMeter",
            std::to_string(truth.currentOffset) + "," + std::to_string(truth.currentScale)},
           {"looptime", std::to_string(1000000 / o.loopHz)}};
      break;
    case BlackboxFirmware::kBetaflight4:
      h = {{"Firmware type", "Cleanflight"},
           {"Firmware revision", "Betaflight 4.2.9 (b2f5b1d5f) STM32F405"},
           {"Log start datetime", startedAt("2026-05-02T10:15:00.000+00:00")},
           {"P ratio", std::to_string(o.pDenom)},
           {"vbat_scale", std::to_string(truth.vbatScale)},
           {"vbatcellvoltage", "330,350,430"},
           {"currentSensor",
            std::to_string(truth.currentOffset) + "," + std::to_string(truth.currentScale)},
           {"looptime", std::to_string(1000000 / o.loopHz)}};
      break;
    case BlackboxFirmware::kInav:
      h = {{"Firmware type", "INAV"},
           {"Firmware revision", "INAV 2.6.1 (a3dd1c3) MATEKF405"},
           {"Log start datetime", startedAt("2026-05-02T11:00:00.000+00:00")},
           {"vbatscale", std::to_string(truth.vbatScale)},
           {"vbatcellvoltage", "330,350,420"},
           {"currentMeter",
            std::to_string(truth.currentOffset) + "," + std::to_string(truth.currentScale)},
           {"looptime", std::to_string(1000000 / o.loopHz)}};
      break;
  }
  return l;
}

// Converts volts to the unit the firmware logs; BlackboxVolts is the inverse and must change with
// it. With scale 110, 16.8 V is 168 for Betaflight 3, the ADC count 1895 for Cleanflight and 1680
// for the others.
std::int32_t VbatReading(BlackboxFirmware fw, double volts, std::int32_t scale) {
  if (fw == BlackboxFirmware::kBetaflight3)
    return static_cast<std::int32_t>(std::lround(volts * 10));
  if (fw == BlackboxFirmware::kCleanflight)
    return static_cast<std::int32_t>(std::lround(volts * 1000.0 * 4095.0 / (330.0 * scale)));
  return static_cast<std::int32_t>(std::lround(volts * 100.0));
}

// The two older kinds log an ADC count of the sensor's millivolts, the others hundredths of an
// ampere. With scale 400 and offset 10, 20 A gives 810 mV and the count 1005; BlackboxAmps turns
// that back into about 20 A.
std::int32_t AmperageReading(BlackboxFirmware fw, double amps, std::int32_t offset,
                             std::int32_t scale) {
  if (fw == BlackboxFirmware::kBetaflight3 || fw == BlackboxFirmware::kCleanflight) {
    const double millivolts = amps * 100.0 * scale / 1000.0 + offset;
    // A 12-bit ADC reads no more than its full scale.
    return static_cast<std::int32_t>(
        std::clamp(std::lround(millivolts * 4095.0 / 3300.0), 0L, 4095L));
  }
  return static_cast<std::int32_t>(std::lround(amps * 100.0));
}

// Simulates one log, appends its bytes to out and fills truth with the raw values written. It
// steps through the loop iterations and drops those the firmware would not log.
void WriteLog(const BlackboxLogOptions& o, std::string& out, BlackboxTruthLog& truth) {
  truth.firmware = o.firmware;
  const bool bf3 =
      o.firmware == BlackboxFirmware::kBetaflight3 || o.firmware == BlackboxFirmware::kCleanflight;
  truth.vbatScale = 110;
  truth.currentOffset = bf3 ? 10 : 0;
  truth.currentScale = bf3 ? 400 : 235;
  const PackFlight flight = SimulatePackFlight(o.pack);
  truth.phases = flight.phases;
  const double firstVolts = flight.readings.empty() ? 16.8 : flight.readings.front().voltage;
  truth.vbatRef = o.cellRule ? VbatReading(o.firmware, firstVolts, truth.vbatScale) : 0;
  const BlackboxLogLayout layout = LayoutFor(o, truth);
  BlackboxLogWriter w(layout);
  Random random(o.pack.seed * 7919 + 17);

  const std::uint32_t periodUs = static_cast<std::uint32_t>(1000000 / std::max(o.loopHz, 1));
  const std::uint32_t bootUs = 3'000'000 + static_cast<std::uint32_t>(random.Below(500'000));
  const double endAt = flight.phases.endAt;
  const auto iterations = static_cast<std::uint32_t>(endAt * o.loopHz);
  std::vector<std::int32_t> values(layout.main.size(), 0);
  std::size_t reading = 0;
  double vbatVolts = firstVolts, amps = 0;
  std::uint32_t flags = 0;
  bool slowWritten = false;
  double nextGps = 0;
  // The optional pause covers 45 to 50 percent of the log: seconds 45 to 50 of 100.
  const double pauseFrom = endAt * 0.45, pauseTo = endAt * 0.5;
  bool paused = false;
  const bool onlyArmed = BlackboxLogsOnlyWhileArmed(o.firmware);
  bool armedStarted = false;  // logs only while armed: the first armed I frame was written
  w.SyncBeep(bootUs);
  ++truth.events;
  if (!layout.gpsHome.empty()) {
    // Written before the loop because Gps predicts the coordinates from it.
    const std::vector<std::int32_t> home{475000000, 85000000};
    w.GpsHome(home);
  }
  std::int32_t gyro[3] = {}, acc[3] = {0, 0, 2048}, motor[4] = {};
  for (std::uint32_t it = 0; it < iterations; ++it) {
    const double t = it / static_cast<double>(o.loopHz);
    const std::uint32_t timeUs = bootUs + it * periodUs;
    // Logging pause and resume.
    if (o.pauseAndResume && t >= pauseFrom && t < pauseTo) {
      paused = true;
      continue;
    }
    if (paused) {
      // The firmware resumes with an I frame at an iteration that starts an interval.
      if (it % static_cast<std::uint32_t>(o.iInterval) != 0) continue;
      paused = false;
      w.LoggingResume(it, timeUs);
      ++truth.events;
    }
    const bool intra = it % static_cast<std::uint32_t>(o.iInterval) == 0;
    const bool logged =
        intra ||
        (it % static_cast<std::uint32_t>(o.iInterval)) % static_cast<std::uint32_t>(o.pDenom) == 0;
    // Pack readings are sparser or denser than frames, so the latest one at or before t is held.
    // This runs before the checks that skip a frame, so the reading is current when logging
    // starts.
    while (reading < flight.readings.size() && flight.readings[reading].time <= t) {
      vbatVolts = flight.readings[reading].voltage;
      amps = flight.readings[reading].current;
      ++reading;
    }
    const bool armed = t >= flight.phases.armAt && t < flight.phases.disarmAt;
    std::uint32_t newFlags = armed ? kBlackboxArmedFlag : 0;
    if (onlyArmed) {
      // Such logs begin after arming and end at disarming, so the armed flag is not written in
      // them; INAV gets a mode flag instead.
      newFlags = o.firmware == BlackboxFirmware::kInav ? kBlackboxAngleModeFlag : 0;
      if (!armed) {
        if (armedStarted) break;  // disarmed: the log ends
        continue;
      }
      // A P frame can't come first, as the writer has no history yet.
      if (!armedStarted && !intra) continue;  // the log starts with an I frame
      armedStarted = true;
    }
    if (!logged) continue;
    for (int k = 0; k < 3; ++k) {
      gyro[k] = std::clamp(gyro[k] + random.Symmetric(6), -2000, 2000);
      acc[k] = std::clamp(acc[k] + random.Symmetric(3), -4000, 4000);
    }
    const std::int32_t throttle = armed ? 1300 + random.Symmetric(40) : 1000;
    for (int k = 0; k < 4; ++k)
      motor[k] = armed ? std::clamp(throttle - 1000 + 88 + random.Symmetric(60), 88, 2047)
                       : layout.minMotor;
    // From here the order must match the main fields of LayoutFor one for one.
    std::size_t f = 0;
    values[f++] = static_cast<std::int32_t>(it);
    values[f++] = static_cast<std::int32_t>(timeUs);
    for (int k = 0; k < 3; ++k) values[f++] = armed ? random.Symmetric(200) : 0;    // axisP
    for (int k = 0; k < 3; ++k) values[f++] = armed ? random.Symmetric(40000) : 0;  // axisI
    for (int k = 0; k < 3; ++k) values[f++] = armed ? random.Symmetric(30) : 0;     // axisD
    for (int k = 0; k < 3; ++k) values[f++] = random.Symmetric(k == 2 ? 3 : 500);   // rcCommand
    values[f++] = throttle;
    // Spikes of two frames every half second from the first second.
    const double sinceFirstSpike = t - 1.0;
    // With voltageSpikes 3 the spikes start at 1.0, 1.5 and 2.0 seconds; with 0 the condition
    // never holds.
    const bool spike = sinceFirstSpike >= 0 && sinceFirstSpike < 0.5 * o.voltageSpikes &&
                       std::fmod(sinceFirstSpike, 0.5) < 2.5 * o.pDenom / o.loopHz;
    const std::int32_t vbat =
        VbatReading(o.firmware, spike ? vbatVolts * 1.15 : vbatVolts, truth.vbatScale);
    // A positive ceiling imitates a sensor that saturates: a draw above it reads as the ceiling.
    // Zero turns it off.
    const double readAmps = o.currentCeilingAmps > 0 ? std::min(amps, o.currentCeilingAmps) : amps;
    const std::int32_t amperage =
        AmperageReading(o.firmware, readAmps, truth.currentOffset, truth.currentScale);
    values[f++] = vbat;
    values[f++] = amperage;
    values[f++] = 1023 - random.Below(3);  // rssi
    for (int k = 0; k < 3; ++k) values[f++] = gyro[k];
    for (int k = 0; k < 3; ++k) values[f++] = acc[k];
    for (int k = 0; k < 4; ++k) values[f++] = motor[k];
    if (o.firmware == BlackboxFirmware::kInav) values[f++] = 1500 + random.Symmetric(300);
    w.Main(intra, values);
    // Keeps the converted readings and raw values, not the encoded differences, so a decoder must
    // undo both prediction and packing to match.
    truth.frames.push_back({intra, it, timeUs, vbat, amperage, values});
    // The first main frame is followed by a slow frame; after that one is written only when the
    // flags change, preceded by an event with the new and old flags.
    if (!slowWritten || newFlags != flags) {
      const std::vector<std::int32_t> slow{static_cast<std::int32_t>(newFlags), 0, 0, 1, 1};
      if (slowWritten) {
        w.FlightMode(newFlags, flags);
        ++truth.events;
        // Reached when the flags change to disarmed. Firmware that logs only while armed has
        // already left the loop by then.
        if (!armed && o.firmware == BlackboxFirmware::kBetaflight4) {
          w.Disarm(4);
          ++truth.events;
        }
      }
      w.Slow(slow);
      truth.slowFrames.push_back(slow);
      flags = newFlags;
      slowWritten = true;
    }
    // One GPS frame at most every 0.2 seconds. Its time lies slightly after the main frame just
    // written, so the difference from lastTime_ stays small.
    if (!layout.gps.empty() && t >= nextGps) {
      nextGps = t + 0.2;
      const std::vector<std::int32_t> gps{static_cast<std::int32_t>(timeUs) + random.Below(900),
                                          12 + random.Below(3),
                                          475000000 + random.Symmetric(3000),
                                          85000000 + random.Symmetric(3000),
                                          400 + random.Below(20),
                                          armed ? 800 + random.Below(400) : 0};
      w.Gps(gps);
      truth.gpsFrames.push_back(gps);
    }
  }
  // Leaving the marker out gives a log that simply stops after its last frame.
  if (o.endOfLog) {
    w.EndOfLog();
    ++truth.events;
  }
  out += w.bytes();
}

}  // namespace

bool BlackboxLogsOnlyWhileArmed(BlackboxFirmware firmware) {
  return firmware == BlackboxFirmware::kCleanflight || firmware == BlackboxFirmware::kInav;
}

// Inverse of VbatReading up to rounding: the Cleanflight count 1895 at scale 110 gives 16.798 V.
double BlackboxVolts(BlackboxFirmware firmware, std::int32_t vbat, std::int32_t vbatScale) {
  if (firmware == BlackboxFirmware::kBetaflight3) return vbat / 10.0;
  if (firmware == BlackboxFirmware::kCleanflight) return vbat * 330.0 * vbatScale / 4095.0 / 1000.0;
  return vbat / 100.0;
}

// Inverse of AmperageReading up to rounding, except for readings clamped to the ADC's range. At
// scale 400 and offset 10 the highest count, 4095, stands for 82.25 A, whatever the real draw.
double BlackboxAmps(BlackboxFirmware firmware, std::int32_t amperage, std::int32_t offset,
                    std::int32_t scale) {
  if (firmware == BlackboxFirmware::kBetaflight3 || firmware == BlackboxFirmware::kCleanflight) {
    const double millivolts = amperage * 3300.0 / 4095.0;
    return (millivolts - offset) * 1000.0 / scale / 100.0;
  }
  return amperage / 100.0;
}

// Joins the logs in one file, each with its own header and a fresh writer, so no prediction
// reaches across logs. The truth entries come in the same order; a null pointer skips them.
std::string GenerateBlackboxFile(const std::vector<BlackboxLogOptions>& logs,
                                 std::vector<BlackboxTruthLog>* truth) {
  std::string out;
  for (const auto& o : logs) {
    BlackboxTruthLog t;
    WriteLog(o, out, t);
    if (truth) truth->push_back(std::move(t));
  }
  return out;
}

std::string GenerateLargeBlackboxLog(std::size_t bytes) {
  BlackboxLogOptions o;
  o.firmware = BlackboxFirmware::kBetaflight4;
  o.loopHz = 2000;
  o.pDenom = 1;
  o.pack.sampleHz = 50;
  // About 60 bytes a frame at 2 kHz.
  o.pack.flightSeconds = std::max(20.0, static_cast<double>(bytes) / (60.0 * 2000.0));
  o.pack.groundSeconds = 10;
  return GenerateBlackboxFile({o});
}

}  // namespace zelvana::loggen

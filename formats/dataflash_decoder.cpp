#include "formats/dataflash_decoder.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "common/log_buffer.h"

namespace zelvana {
namespace {

constexpr unsigned char kHead1 = 0xA3, kHead2 = 0x95;
constexpr unsigned kFmtType = 128;
constexpr std::size_t kHeaderLength = 3;
constexpr std::size_t kFmtLength = 89;  // header, type, length, name[4], format[16], columns[64]
constexpr std::size_t kMaxColumns = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Format characters ----

// What the columns of a format character hold.
enum class ColumnKind : std::uint8_t {
  kUnknown,  // no format character: the columns from it on are not read
  kInteger,
  kFloat,  // IEEE 754, of 4 or 8 bytes
  kText,   // characters up to the first NUL
  kArray,  // int16_t[32]: never read
};

// Everything the decoder knows of one format character of FMT messages.
struct FormatCharacter {
  char code = 0;
  std::uint8_t bytes = 0;  // of one column; 0 for characters not known here
  ColumnKind kind = ColumnKind::kUnknown;
  bool isSigned = false;
  // A number is the stored integer * multiplier / divisor. Hundredths divide by 100 and
  // degrees multiply by 1e-7: x / 100 and x * 0.01 can differ in the last bit.
  double multiplier = 1;
  double divisor = 1;
  // A time column of this character is read (unscaled integers but int8_t and flight modes).
  bool time = false;
  // A Volt or Curr column of this character holds hundredths (old CURR: 'h').
  bool batteryHundredths = false;
};

using enum ColumnKind;
constexpr FormatCharacter kFormatCharacterRows[] = {
    // code, bytes, kind, signed, multiplier, divisor, time, battery hundredths
    {'b', 1, kInteger, true, 1, 1, false, true},      // int8_t
    {'B', 1, kInteger, false, 1, 1, true, true},      // uint8_t
    {'h', 2, kInteger, true, 1, 1, true, true},       // int16_t
    {'H', 2, kInteger, false, 1, 1, true, true},      // uint16_t
    {'i', 4, kInteger, true, 1, 1, true, true},       // int32_t
    {'I', 4, kInteger, false, 1, 1, true, true},      // uint32_t
    {'q', 8, kInteger, true, 1, 1, true, false},      // int64_t
    {'Q', 8, kInteger, false, 1, 1, true, false},     // uint64_t
    {'c', 2, kInteger, true, 1, 100, false, false},   // int16_t hundredths
    {'C', 2, kInteger, false, 1, 100, false, false},  // uint16_t hundredths
    {'e', 4, kInteger, true, 1, 100, false, false},   // int32_t hundredths
    {'E', 4, kInteger, false, 1, 100, false, false},  // uint32_t hundredths
    {'L', 4, kInteger, true, 1e-7, 1, false, false},  // int32_t latitude or longitude, 1e-7 degrees
    {'M', 1, kInteger, false, 1, 1, false, false},    // uint8_t flight mode
    {'f', 4, kFloat, true, 1, 1, false, false},       // float
    {'d', 8, kFloat, true, 1, 1, false, false},       // double
    {'n', 4, kText, false, 1, 1, false, false},       // char[4]
    {'N', 16, kText, false, 1, 1, false, false},      // char[16]
    {'Z', 64, kText, false, 1, 1, false, false},      // char[64]
    {'a', 64, kArray, true, 1, 1, false, false},      // int16_t[32]
};

// Each character once; integers of 1, 2, 4 or 8 bytes and floats of 4 or 8, as the reads take
// them.
constexpr bool RowsAreSound() {
  for (const FormatCharacter& row : kFormatCharacterRows) {
    if (row.kind == kInteger && row.bytes != 1 && row.bytes != 2 && row.bytes != 4 &&
        row.bytes != 8)
      return false;
    if (row.kind == kFloat && row.bytes != 4 && row.bytes != 8) return false;
    if (row.bytes == 0 || row.kind == kUnknown) return false;
    int count = 0;
    for (const FormatCharacter& other : kFormatCharacterRows) count += other.code == row.code;
    if (count != 1) return false;
  }
  return true;
}
static_assert(RowsAreSound());

// The rows by character, for a lookup without a search.
constexpr std::array<FormatCharacter, 256> kFormatCharacters = [] {
  std::array<FormatCharacter, 256> table{};
  for (const FormatCharacter& row : kFormatCharacterRows)
    table[static_cast<unsigned char>(row.code)] = row;
  return table;
}();

constexpr const FormatCharacter& Character(char code) {
  return kFormatCharacters[static_cast<unsigned char>(code)];
}

// ---- Column values ----

// An unsigned integer of `kCount` bytes stored little-endian, read without alignment.
template <std::size_t kCount>
std::uint64_t LoadLE(const unsigned char* p) {
  using Unsigned = std::conditional_t<
      kCount == 1, std::uint8_t,
      std::conditional_t<kCount == 2, std::uint16_t,
                         std::conditional_t<kCount == 4, std::uint32_t, std::uint64_t>>>;
  static_assert(sizeof(Unsigned) == kCount);
  if constexpr (std::endian::native == std::endian::little) {
    Unsigned value;
    std::memcpy(&value, p, sizeof value);
    return value;
  } else {
    std::uint64_t value = 0;
    for (std::size_t i = kCount; i-- > 0;) value = (value << 8) | p[i];
    return value;
  }
}

// `count` bytes (1, 2, 4 or 8, the integer sizes of the table) as a little-endian number.
inline std::uint64_t LoadLE(const unsigned char* p, std::size_t count) {
  switch (count) {
    case 1:
      return LoadLE<1>(p);
    case 2:
      return LoadLE<2>(p);
    case 4:
      return LoadLE<4>(p);
    default:
      return LoadLE<8>(p);
  }
}

// The two's complement value of the `bytes` low bytes of `raw`.
std::int64_t SignExtend(std::uint64_t raw, std::size_t bytes) {
  const auto shift = static_cast<unsigned>(64 - 8 * bytes);
  return static_cast<std::int64_t>(raw << shift) >> shift;
}

// A numeric column, scaled as its format character says. NaN for text, arrays and unknown
// characters.
double ReadNumber(const unsigned char* p, char type) {
  const FormatCharacter& c = Character(type);
  switch (c.kind) {
    case kInteger: {
      const std::uint64_t raw = LoadLE(p, c.bytes);
      const double value =
          c.isSigned ? static_cast<double>(SignExtend(raw, c.bytes)) : static_cast<double>(raw);
      return value * c.multiplier / c.divisor;
    }
    case kFloat:
      if (c.bytes == 4) {
        const auto bits = static_cast<std::uint32_t>(LoadLE<4>(p));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      } else {
        const std::uint64_t bits = LoadLE<8>(p);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
    default:
      return kNaN;
  }
}

// A time column (of a character with `time`) as an exact integer; negative values read as 0.
std::uint64_t ReadTime(const unsigned char* p, char type) {
  const FormatCharacter& c = Character(type);
  const std::uint64_t raw = LoadLE(p, c.bytes);
  if (!c.isSigned) return raw;
  const std::int64_t value = SignExtend(raw, c.bytes);
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// A fixed-size character field up to its first NUL.
std::string_view FixedText(const unsigned char* p, std::size_t size) {
  const char* s = reinterpret_cast<const char*>(p);
  const void* nul = std::memchr(s, 0, size);
  return {s, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : size};
}

// ---- Layouts ----

// What the decoder does with a message type.
enum class Kind : std::uint8_t {
  kUndefined,  // no usable FMT: the walk searches for the next packet
  kFmt,
  kOther,  // only its time column is read
  kBattery,
  kCurrent,
  kGps,
  kArm,
  kEvent,
  kText,
  kParameter,
  kCells,  // BCL: the voltages of the battery's cells
};

// The columns a kind reads; each layout keeps only those of its kind.
enum Slot : std::uint8_t {
  kVolt,
  kCurr,
  kCurrTot,
  kEnrgTot,
  kRemPct,
  kRes,
  kInstance,
  kWeek,
  kWeekMs,
  kStatus,
  kArmState,
  kEventId,
  kMessage,
  kParamName,
  kParamValue,
  kParamDefault,
  kCell1,  // BCL's V1, and V2 to V12 after it
  kSlotCount = kCell1 + kBclCells
};

struct Field {
  std::uint16_t offset = 0;  // from the packet's first byte
  char type = 0;             // format character; 0 when the message has no such column
  explicit operator bool() const { return type != 0; }
};

struct Layout {
  Kind kind = Kind::kUndefined;
  std::uint8_t length = 0;  // whole packet, header included
  char name[5] = {};
  Field time;
  std::uint32_t timeToUs = 1;
  std::array<Field, kSlotCount> slots{};
};

struct Column {
  std::string_view name;
  Field field;
};

Kind KindOfName(std::string_view name) {
  if (name == "BAT") return Kind::kBattery;
  if (name == "CURR") return Kind::kCurrent;
  if (name == "GPS") return Kind::kGps;
  if (name == "ARM") return Kind::kArm;
  if (name == "EV") return Kind::kEvent;
  if (name == "MSG") return Kind::kText;
  if (name == "PARM") return Kind::kParameter;
  if (name == "BCL") return Kind::kCells;
  return Kind::kOther;
}

std::string Printable(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789ABCDEF";
  const auto u = static_cast<unsigned char>(c);
  return std::string("0x") + kHex[u >> 4] + kHex[u & 15];
}

class Decoder {
 public:
  Decoder(std::string_view bytes, DataflashVisitor& visitor)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        visitor_(visitor) {
    Layout& fmt = layouts_[kFmtType];
    fmt.kind = Kind::kFmt;
    fmt.length = kFmtLength;
    std::memcpy(fmt.name, "FMT", 4);
  }

  DataflashInfo Run();

 private:
  void ReadFmt(const unsigned char* packet);
  void Resolve(Layout& layout, std::string_view format, std::string_view columns);
  void Handle(const unsigned char* packet, const Layout& layout);
  std::size_t Resync(std::size_t from) const;
  void FmtProblem(std::string text) {
    if (fmtProblems_++ == 0) firstFmtProblem_ = std::move(text);
  }

  const unsigned char* p_;
  std::size_t size_;
  DataflashVisitor& visitor_;
  std::array<Layout, 256> layouts_{};
  bool batteryFromBat_ = false;  // BAT is defined: CURR is not read
  bool armingFromArm_ = false;   // ARM is defined: EV 10 and 11 are not read
  std::uint64_t lastTimeUs_ = 0;
  std::size_t fmtProblems_ = 0;
  std::string firstFmtProblem_;
};

void Decoder::ReadFmt(const unsigned char* packet) {
  const unsigned type = packet[3];
  const unsigned length = packet[4];
  const std::string_view name = FixedText(packet + 5, 4);
  if (type == kFmtType) return;  // FMT's own layout is fixed
  Layout& layout = layouts_[type];
  layout = Layout{};
  std::memcpy(layout.name, name.data(), name.size());
  if (length < kHeaderLength) {
    FmtProblem("FMT of " + std::string(name) + " gives a length of " + std::to_string(length));
    return;  // stays undefined: packets of this type cannot be stepped over
  }
  layout.kind = KindOfName(name);
  layout.length = static_cast<std::uint8_t>(length);
  Resolve(layout, FixedText(packet + 9, 16), FixedText(packet + 25, 64));
  if (layout.kind == Kind::kBattery) batteryFromBat_ = true;
  if (layout.kind == Kind::kArm) armingFromArm_ = true;
}

// Finds the columns of the layout's kind by name. Columns behind an unknown format character or
// reaching beyond the declared length are not read.
void Decoder::Resolve(Layout& layout, std::string_view format, std::string_view columns) {
  std::array<Column, kMaxColumns> cols{};
  std::size_t count = 0, offset = kHeaderLength;
  bool complete = true;
  for (const char c : format) {
    const std::size_t size = Character(c).bytes;
    if (size == 0) {
      FmtProblem("FMT of " + std::string(layout.name) + " has the unknown format character " +
                 Printable(c));
      complete = false;
      break;
    }
    if (offset + size > layout.length) {
      FmtProblem("FMT of " + std::string(layout.name) + " gives a length of " +
                 std::to_string(layout.length) + " for a longer format");
      complete = false;
      break;
    }
    const std::size_t comma = columns.find(',');
    cols[count].name = columns.substr(0, comma);
    columns = comma == std::string_view::npos ? std::string_view{} : columns.substr(comma + 1);
    cols[count].field = Field{static_cast<std::uint16_t>(offset), c};
    offset += size;
    ++count;
  }
  if (complete && offset != layout.length)
    FmtProblem("FMT of " + std::string(layout.name) + " gives a length of " +
               std::to_string(layout.length) + " for a format of " + std::to_string(offset));

  auto find = [&](std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
      if (cols[i].name == name) return cols[i].field;
    return Field{};
  };
  auto numeric = [&](std::string_view name) {
    const Field f = find(name);
    const ColumnKind kind = Character(f.type).kind;
    return kind == kText || kind == kArray ? Field{} : f;
  };
  auto text = [&](std::string_view name) {
    const Field f = find(name);
    return Character(f.type).kind == kText ? f : Field{};
  };

  // Old GPS messages carry the time of week as TimeMS and the time since boot as T.
  const Field week = numeric("GWk") ? numeric("GWk") : numeric("Week");
  Field time = find("TimeUS");
  if (time) {
    layout.timeToUs = 1;
  } else {
    time = week ? find("T") : find("TimeMS");
    layout.timeToUs = 1000;
  }
  if (Character(time.type).time) layout.time = time;

  auto& s = layout.slots;
  switch (layout.kind) {
    case Kind::kBattery:
    case Kind::kCurrent:
      s[kVolt] = numeric("Volt");
      s[kCurr] = numeric("Curr");
      s[kCurrTot] = numeric("CurrTot");
      s[kEnrgTot] = numeric("EnrgTot");
      s[kRemPct] = numeric("RemPct");
      s[kRes] = numeric("Res");
      s[kInstance] = numeric("Instance") ? numeric("Instance") : numeric("Inst");
      if (!s[kVolt]) layout.kind = Kind::kOther;
      break;
    case Kind::kGps:
      s[kWeek] = week;
      s[kWeekMs] = numeric("GMS") ? numeric("GMS") : numeric("Week") ? numeric("TimeMS") : Field{};
      s[kStatus] = numeric("Status");
      s[kInstance] = numeric("I") ? numeric("I") : numeric("Instance");
      if (!s[kWeek] || !s[kWeekMs]) layout.kind = Kind::kOther;
      break;
    case Kind::kArm:
      s[kArmState] = numeric("ArmState");
      if (!s[kArmState]) layout.kind = Kind::kOther;
      break;
    case Kind::kEvent:
      s[kEventId] = numeric("Id");
      if (!s[kEventId]) layout.kind = Kind::kOther;
      break;
    case Kind::kText:
      s[kMessage] = text("Message");
      if (!s[kMessage]) layout.kind = Kind::kOther;
      break;
    case Kind::kParameter:
      s[kParamName] = text("Name");
      s[kParamValue] = numeric("Value");
      s[kParamDefault] = numeric("Default");  // newer logs only
      if (!s[kParamName] || !s[kParamValue]) layout.kind = Kind::kOther;
      break;
    case Kind::kCells:
      s[kInstance] = numeric("Instance") ? numeric("Instance") : numeric("Inst");
      for (std::size_t i = 0; i < kBclCells; ++i)
        s[kCell1 + i] = numeric("V" + std::to_string(i + 1));
      if (!s[kCell1]) layout.kind = Kind::kOther;
      break;
    default:
      break;
  }
}

void Decoder::Handle(const unsigned char* packet, const Layout& layout) {
  if (layout.time)
    lastTimeUs_ = ReadTime(packet + layout.time.offset, layout.time.type) * layout.timeToUs;
  const std::uint64_t t = lastTimeUs_;
  const auto& s = layout.slots;
  auto number = [&](Slot slot) {
    const Field f = s[slot];
    return f ? ReadNumber(packet + f.offset, f.type) : kNaN;
  };
  switch (layout.kind) {
    case Kind::kFmt:
      ReadFmt(packet);
      break;
    case Kind::kCurrent:
      if (batteryFromBat_) break;
      [[fallthrough]];
    case Kind::kBattery: {
      if (s[kInstance] && number(kInstance) != 0) break;
      DataflashBatterySample sample;
      sample.timeUs = t;
      sample.fromCurr = layout.kind == Kind::kCurrent;
      // Integer voltages and currents (old CURR) are in hundredths.
      sample.voltage = number(kVolt) * (Character(s[kVolt].type).batteryHundredths ? 0.01 : 1.0);
      sample.current = number(kCurr) * (Character(s[kCurr].type).batteryHundredths ? 0.01 : 1.0);
      sample.consumedMah = number(kCurrTot);
      sample.energyWh = number(kEnrgTot);
      sample.remainingPercent = number(kRemPct);
      sample.resistance = number(kRes);
      visitor_.OnBattery(sample);
      break;
    }
    case Kind::kGps: {
      if (s[kInstance] && number(kInstance) != 0) break;
      if (s[kStatus] && !(number(kStatus) >= 2)) break;  // no 2D or 3D fix yet
      const double week = number(kWeek), weekMs = number(kWeekMs);
      if (!(week >= 1 && week < 65536 && weekMs >= 0 && weekMs < 604'800'000.0)) break;
      visitor_.OnGpsUtc(
          t, GpsToUnixMicros(static_cast<std::uint32_t>(week), static_cast<std::uint64_t>(weekMs)));
      break;
    }
    case Kind::kArm:
      visitor_.OnArming(t, number(kArmState) != 0);
      break;
    case Kind::kEvent: {
      const double id = number(kEventId);
      if (id == 10 && !armingFromArm_) visitor_.OnArming(t, true);
      if (id == 11 && !armingFromArm_) visitor_.OnArming(t, false);
      if (id == 18) visitor_.OnLanded(t, true);
      if (id == 28) visitor_.OnLanded(t, false);
      break;
    }
    case Kind::kText:
      visitor_.OnMessage(t,
                         FixedText(packet + s[kMessage].offset, Character(s[kMessage].type).bytes));
      break;
    case Kind::kParameter:
      visitor_.OnParameter(
          FixedText(packet + s[kParamName].offset, Character(s[kParamName].type).bytes),
          number(kParamValue), number(kParamDefault));
      break;
    case Kind::kCells: {
      if (s[kInstance] && number(kInstance) != 0) break;
      // Millivolts in integer columns (ArduPilot's 'H'); a float column would hold volts.
      std::array<double, kBclCells> volts{};
      std::size_t count = 0;
      for (std::size_t i = 0; i < kBclCells && s[kCell1 + i]; ++i) {
        const Slot slot = static_cast<Slot>(kCell1 + i);
        volts[i] = number(slot) * (Character(s[slot].type).kind == kInteger ? 0.001 : 1.0);
        count = i + 1;
      }
      visitor_.OnCellVoltages(t, std::span<const double>(volts.data(), count));
      break;
    }
    case Kind::kOther:
    case Kind::kUndefined:
      break;
  }
}

// The next position from `from` on where a packet of a defined type starts, or where the last
// one or two bytes could begin a header; the buffer's size when there is none.
std::size_t Decoder::Resync(std::size_t from) const {
  while (from < size_) {
    const void* hit = std::memchr(p_ + from, kHead1, size_ - from);
    if (!hit) return size_;
    const std::size_t q = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p_);
    if (q + 1 >= size_) return q;
    if (p_[q + 1] == kHead2) {
      if (q + 2 >= size_ || layouts_[p_[q + 2]].kind != Kind::kUndefined) return q;
    }
    from = q + 1;
  }
  return size_;
}

DataflashInfo Decoder::Run() {
  DataflashInfo info;
  std::string cut;
  std::size_t pos = 0;
  std::size_t released = 0;
  // Lets go of the mapped pages of the messages passed (see ReleaseReadPages), in steps.
  constexpr std::size_t kReleaseStep = std::size_t{16} << 20;
  constexpr std::size_t kKeep = 65536;
  while (pos < size_) {
    if (pos - released >= kReleaseStep + kKeep) {
      const auto* base = reinterpret_cast<const char*>(p_);
      ReleaseReadPages(base + released, base + pos - kKeep);
      released = pos - kKeep;
    }
    const std::size_t left = size_ - pos;
    if (left >= kHeaderLength && p_[pos] == kHead1 && p_[pos + 1] == kHead2) {
      const Layout& layout = layouts_[p_[pos + 2]];
      if (layout.kind != Kind::kUndefined) {
        if (layout.length > left) {
          info.truncated = true;
          cut = "the log ends inside a " + std::string(layout.name) + " message at byte " +
                std::to_string(pos);
          break;
        }
        Handle(p_ + pos, layout);
        ++info.messages;
        pos += layout.length;
        continue;
      }
    } else if (left < kHeaderLength && p_[pos] == kHead1 && (left == 1 || p_[pos + 1] == kHead2)) {
      info.truncated = true;
      cut = "the log ends inside a message header at byte " + std::to_string(pos);
      break;
    }
    const std::size_t next = Resync(pos + 1);
    info.skippedBytes += next - pos;
    pos = next;
  }

  auto add = [&info](const std::string& text) {
    if (!info.problem.empty()) info.problem += "; ";
    info.problem += text;
  };
  if (!cut.empty()) add(cut);
  if (info.skippedBytes)
    add("skipped " + std::to_string(info.skippedBytes) + " bytes that are not messages");
  if (fmtProblems_) {
    add(firstFmtProblem_);
    if (fmtProblems_ > 1) add(std::to_string(fmtProblems_ - 1) + " more damaged FMT messages");
  }
  return info;
}

}  // namespace

bool LooksLikeDataflash(std::string_view head) {
  return head.size() >= 9 && static_cast<unsigned char>(head[0]) == kHead1 &&
         static_cast<unsigned char>(head[1]) == kHead2 &&
         static_cast<unsigned char>(head[2]) == kFmtType &&
         static_cast<unsigned char>(head[3]) == kFmtType &&
         static_cast<unsigned char>(head[4]) == kFmtLength &&
         head.substr(5, 4) == std::string_view("FMT\0", 4);
}

DataflashInfo DecodeDataflash(std::string_view bytes, DataflashVisitor& visitor) {
  return Decoder(bytes, visitor).Run();
}

bool IsCellCountHintParameter(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "BATT_LOW_VOLT",    "BATT_CRT_VOLT",    "BATT_ARM_VOLT",    "BATT_CAPACITY",
      "FS_BATT_VOLTAGE",  "MOT_BAT_VOLT_MAX", "MOT_BAT_VOLT_MIN", "MOT_THST_BAT_MAX",
      "MOT_THST_BAT_MIN",  // names of MOT_BAT_VOLT_MAX/MIN before 2016
  };
  for (const std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

std::uint64_t GpsToUnixMicros(std::uint32_t week, std::uint64_t weekMs) {
  // UTC seconds since 1970 from which each GPS-UTC offset holds.
  struct Leap {
    std::uint64_t fromUnix;
    std::uint64_t seconds;
  };
  static constexpr Leap kLeaps[] = {{1483228800, 18},   // 2017-01-01
                                    {1435708800, 17},   // 2015-07-01
                                    {1341100800, 16},   // 2012-07-01
                                    {1230768000, 15},   // 2009-01-01
                                    {1136073600, 14}};  // 2006-01-01
  constexpr std::uint64_t kGpsEpochUnix = 315964800;    // 1980-01-06
  const std::uint64_t gpsUs =
      (kGpsEpochUnix + std::uint64_t{week} * 604800) * 1'000'000 + weekMs * 1000;
  for (const Leap& leap : kLeaps)
    if (gpsUs >= (leap.fromUnix + leap.seconds) * 1'000'000)
      return gpsUs - leap.seconds * 1'000'000;
  return gpsUs - 13 * 1'000'000;
}

}  // namespace zelvana

#include "formats/dataflash_decoder.h"

#include <array>
#include <cmath>
#include <cstring>

#include "common/log_buffer.h"

namespace zelvana {
namespace {

constexpr unsigned char kHead1 = 0xA3, kHead2 = 0x95;
constexpr unsigned kFmtType = 128;
constexpr std::size_t kHeaderLength = 3;
constexpr std::size_t kFmtLength = 89;  // header, type, length, name[4], format[16], columns[64]
constexpr std::size_t kMaxColumns = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Column values ----

// Bytes of one column of format character `c`; 0 for characters not known here.
std::size_t ColumnSize(char c) {
  switch (c) {
    case 'b':
    case 'B':
    case 'M':
      return 1;
    case 'h':
    case 'H':
    case 'c':
    case 'C':
      return 2;
    case 'i':
    case 'I':
    case 'f':
    case 'e':
    case 'E':
    case 'L':
    case 'n':
      return 4;
    case 'd':
    case 'q':
    case 'Q':
      return 8;
    case 'N':
      return 16;
    case 'Z':
    case 'a':  // int16[32]
      return 64;
    default:
      return 0;
  }
}

bool IsText(char c) { return c == 'n' || c == 'N' || c == 'Z'; }
// Integers without a scale of their own in the format character.
bool IsPlainInteger(char c) {
  return c == 'b' || c == 'B' || c == 'h' || c == 'H' || c == 'i' || c == 'I';
}

std::uint64_t LoadLE(const unsigned char* p, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// A numeric column, scaled as its format character says (c, C, e, E: hundredths; L: 1e-7
// degrees). NaN for text, arrays and unknown characters.
double ReadNumber(const unsigned char* p, char type) {
  switch (type) {
    case 'b':
      return static_cast<std::int8_t>(p[0]);
    case 'B':
    case 'M':
      return p[0];
    case 'h':
      return static_cast<std::int16_t>(LoadLE(p, 2));
    case 'H':
      return static_cast<double>(LoadLE(p, 2));
    case 'c':
      return static_cast<std::int16_t>(LoadLE(p, 2)) / 100.0;
    case 'C':
      return static_cast<double>(LoadLE(p, 2)) / 100.0;
    case 'i':
      return static_cast<std::int32_t>(LoadLE(p, 4));
    case 'I':
      return static_cast<double>(LoadLE(p, 4));
    case 'e':
      return static_cast<std::int32_t>(LoadLE(p, 4)) / 100.0;
    case 'E':
      return static_cast<double>(LoadLE(p, 4)) / 100.0;
    case 'L':
      return static_cast<std::int32_t>(LoadLE(p, 4)) * 1e-7;
    case 'f': {
      const auto bits = static_cast<std::uint32_t>(LoadLE(p, 4));
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 'd': {
      const std::uint64_t bits = LoadLE(p, 8);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 'q':
      return static_cast<double>(static_cast<std::int64_t>(LoadLE(p, 8)));
    case 'Q':
      return static_cast<double>(LoadLE(p, 8));
    default:
      return kNaN;
  }
}

// A time column as an exact integer (negative values read as 0).
std::uint64_t ReadTime(const unsigned char* p, char type) {
  switch (type) {
    case 'B':
      return p[0];
    case 'H':
      return LoadLE(p, 2);
    case 'I':
      return LoadLE(p, 4);
    case 'Q':
      return LoadLE(p, 8);
    case 'h': {
      const auto v = static_cast<std::int16_t>(LoadLE(p, 2));
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    case 'i': {
      const auto v = static_cast<std::int32_t>(LoadLE(p, 4));
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    case 'q': {
      const auto v = static_cast<std::int64_t>(LoadLE(p, 8));
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    default:
      return 0;
  }
}
bool IsTimeType(char c) {
  return c == 'B' || c == 'H' || c == 'I' || c == 'Q' || c == 'h' || c == 'i' || c == 'q';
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
  kSlotCount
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
    const std::size_t size = ColumnSize(c);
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
    return IsText(f.type) || f.type == 'a' ? Field{} : f;
  };
  auto text = [&](std::string_view name) {
    const Field f = find(name);
    return IsText(f.type) ? f : Field{};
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
  if (IsTimeType(time.type)) layout.time = time;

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
      if (!s[kParamName] || !s[kParamValue]) layout.kind = Kind::kOther;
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
      sample.voltage = number(kVolt) * (IsPlainInteger(s[kVolt].type) ? 0.01 : 1.0);
      sample.current = number(kCurr) * (IsPlainInteger(s[kCurr].type) ? 0.01 : 1.0);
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
      visitor_.OnMessage(t, FixedText(packet + s[kMessage].offset, ColumnSize(s[kMessage].type)));
      break;
    case Kind::kParameter:
      visitor_.OnParameter(FixedText(packet + s[kParamName].offset, ColumnSize(s[kParamName].type)),
                           number(kParamValue));
      break;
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

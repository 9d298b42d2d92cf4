// Blackbox flight logs of Betaflight, INAV and Cleanflight (.bbl, .bfl, .txt): one file holds one
// or more logs, each a block of text header lines ("H name:value") followed by binary frames.
// The header describes the fields of every frame type (name, signedness, predictor, encoding);
// the frames then carry each field as the difference to a predicted value, packed by one of a few
// variable-length encodings. The decoder walks the file once and hands every frame's field
// values (and the header's lines and the events) to a visitor. It knows the container, not what
// the fields mean.
//
// Frame types: 'I' (main frame, predicted from constants only), 'P' (main frame predicted from
// the previous ones), 'S' (slow: flight modes and state flags), 'G' (GPS), 'H' (GPS home), 'E'
// (events). A frame is accepted only if the next frame's marker (or the end of the log) follows
// it; a frame that does not end there is damaged: it is dropped, and main frames resume at the
// next 'I' frame.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvana {

// The text that starts every log of a blackbox file.
inline constexpr std::string_view kBlackboxLogStart = "H Product:Blackbox flight data recorder";

// True if `head` starts with a blackbox log's first header line.
bool LooksLikeBlackbox(std::string_view head);

// How a field's value is packed.
enum class BlackboxEncoding : std::uint8_t {
  kSignedVb = 0,    // zig-zag, 7 bits a byte, lowest first
  kUnsignedVb = 1,  // 7 bits a byte, lowest first, top bit: more follow
  kNeg14Bit = 3,    // the value negated, as 14-bit two's complement, unsigned variable byte
  kTag8_8Svb = 6,   // up to 8 fields: a byte of "non-zero" bits, then each non-zero one signed VB
  kTag2_3S32 = 7,   // 3 fields: 2-bit, 4-bit, 6-bit each or 8 to 32 bits each
  kTag8_4S16 = 8,   // 4 fields: a byte of 2-bit sizes (zero, 4, 8, 16 bits)
  kNull = 9,        // no bytes; the value is its prediction
  kTag2_3SVariable = 10,  // 3 fields: 2-2-2, 5-5-4 or 8-7-7 bits, or 8 to 32 bits each
};

// What a field's value is predicted from; the frame carries the difference.
enum class BlackboxPredictor : std::uint8_t {
  kZero = 0,
  kPrevious = 1,            // the field in the previous frame
  kStraightLine = 2,        // 2 * previous - the one before
  kAverage2 = 3,            // (previous + the one before) / 2
  kMinThrottle = 4,         // header "minthrottle"
  kMotor0 = 5,              // motor[0] of this frame
  kIncrement = 6,           // previous + 1 + the iterations not logged in between
  kHomeCoord = 7,           // the GPS home's coordinate (first such field: [0], second: [1])
  k1500 = 8,                // 1500
  kVbatRef = 9,             // header "vbatref"
  kLastMainFrameTime = 10,  // time of the last main frame
  kMinMotor = 11,           // header "motorOutput", its first value
};

// At most this many fields a frame type; a header describing more is refused.
inline constexpr std::size_t kBlackboxMaxFields = 128;
// A frame longer than this (bytes) is damaged.
inline constexpr std::size_t kBlackboxMaxFrameBytes = 256;

// The fields of one frame type, as the header describes them.
struct BlackboxFieldDefs {
  std::size_t count = 0;
  bool valid = false;  // the header's lists agree and hold known predictors and encodings
  std::vector<std::string> names;
  std::array<std::uint8_t, kBlackboxMaxFields> isSigned{};
  std::array<BlackboxPredictor, kBlackboxMaxFields> predictor{};
  std::array<BlackboxEncoding, kBlackboxMaxFields> encoding{};
  // Index of the field named `name`, or -1.
  int Find(std::string_view name) const;
};

// What the decoder reads from a log's header. Numbers the header leaves out keep these defaults.
struct BlackboxHeader {
  int dataVersion = 2;
  int iInterval = 32;  // an 'I' frame every this many loop iterations
  int pNum = 1;        // of every pDenom iterations, pNum are logged
  int pDenom = 1;
  std::int32_t minThrottle = 1150;
  std::int32_t minMotor = 0;  // "motorOutput", first value
  std::int32_t vbatRef = 4095;
  BlackboxFieldDefs main;   // 'I' frames; 'P' frames share the names and signedness
  BlackboxFieldDefs mainP;  // predictors and encodings of 'P' frames
  BlackboxFieldDefs slow, gps, gpsHome;
  int loopIterationField = -1;                              // "loopIteration" in main frames
  int timeField = -1;                                       // "time" in main frames
  std::vector<std::pair<std::string, std::string>> values;  // every "H name:value" line
  // The value of the header line `name` (the last one); empty if it has none.
  std::string_view Value(std::string_view name) const;
};

// One decoded frame: its field values as the firmware's 32-bit words (`Value` reads them with the
// field's signedness).
struct BlackboxFrame {
  char kind = 'I';  // 'I', 'P', 'S', 'G', 'H'
  std::size_t offset = 0;
  const BlackboxFieldDefs* defs = nullptr;
  std::span<const std::int32_t> raw;
  std::int64_t Value(std::size_t field) const {
    return defs->isSigned[field]
               ? static_cast<std::int64_t>(raw[field])
               : static_cast<std::int64_t>(static_cast<std::uint32_t>(raw[field]));
  }
};

enum class BlackboxEventType : std::uint8_t {
  kSyncBeep = 0,
  kInflightAdjustment = 13,
  kLoggingResume = 14,
  kDisarm = 15,
  kFlightMode = 30,
  kLogEnd = 255,
};

// One 'E' frame. Fields by type: sync beep: value1 = time (us); in-flight adjustment: value1 =
// function, value2 = new value (or floatValue when the function's top bit is set); logging resume:
// value1 = loop iteration, value2 = time (us); disarm: value1 = reason; flight mode: value1 =
// flags, value2 = the flags before; log end: none.
struct BlackboxEvent {
  std::uint8_t type = 0;
  std::size_t offset = 0;
  std::uint32_t value1 = 0;
  std::int64_t value2 = 0;
  float floatValue = 0;
};

// Counts of one log of the file.
struct BlackboxLogInfo {
  std::size_t offset = 0;  // of its first header line
  std::size_t bytes = 0;
  std::size_t iFrames = 0, pFrames = 0, slowFrames = 0, gpsFrames = 0, homeFrames = 0, events = 0;
  std::size_t damagedFrames = 0;    // frames that did not end at a frame marker, or too long
  std::size_t unusableFrames = 0;   // good 'P' (and 'G') frames without the frames they build on
  std::size_t skippedBytes = 0;     // bytes passed over while searching for a frame marker
  bool truncated = false;           // the log ends inside a frame
  bool endOfLog = false;            // the firmware's "End of log" event was read
  std::string problem;              // short English text on damage or an unusable header
  bool mainFramesUnusable = false;  // the header's I or P field definitions cannot be decoded
};

struct BlackboxInfo {
  std::vector<BlackboxLogInfo> logs;
  std::size_t leadingBytes = 0;  // bytes before the first log
};

// Main-frame fields by index.
using BlackboxFieldSet = std::bitset<kBlackboxMaxFields>;

// Receives what the decoder finds, in file order.
class BlackboxVisitor {
 public:
  virtual ~BlackboxVisitor() = default;
  virtual void OnLogStart(std::size_t /*index*/, std::size_t /*offset*/) {}
  virtual void OnHeaderLine(std::string_view /*name*/, std::string_view /*value*/) {}
  // The header has been read; frames follow.
  virtual void OnHeaderEnd(const BlackboxHeader&) {}
  // Called after OnHeaderEnd: clear the main-frame fields of `wanted` (all set) that this visitor
  // never reads. Their bytes are then passed over without being unpacked or predicted, and their
  // values in the frames handed out are unspecified. Fields others are predicted from, and the
  // loop iteration and time, are decoded all the same.
  virtual void SelectMainFields(const BlackboxHeader&, BlackboxFieldSet& /*wanted*/) {}
  // 'I' and 'P' frames.
  virtual void OnMainFrame(const BlackboxFrame&) {}
  virtual void OnSlowFrame(const BlackboxFrame&) {}
  virtual void OnGpsFrame(const BlackboxFrame&) {}
  virtual void OnGpsHomeFrame(const BlackboxFrame&) {}
  virtual void OnEvent(const BlackboxEvent&) {}
  virtual void OnLogEnd(const BlackboxLogInfo&) {}
};

// Decodes `bytes` (a whole file) in one pass. Never reads outside `bytes`; damaged logs give what
// could be read.
BlackboxInfo DecodeBlackbox(std::string_view bytes, BlackboxVisitor& visitor);

// Whether the main frame of loop iteration `iteration` is logged under the header's intervals.
bool BlackboxIterationLogged(const BlackboxHeader& header, std::uint32_t iteration);

// How many iterations after a logged `iteration` the firmware did not log, by its place in the
// I interval (at most the interval). Counted in a few steps whatever the header's intervals, so
// that a header with intervals of a million iterations costs no more per frame than any other.
std::uint32_t BlackboxIterationsSkippedAfter(const BlackboxHeader& header, std::uint32_t iteration);

// The comma-separated whole numbers of a header value ("0,400"); what does not parse is 0.
std::vector<std::int64_t> BlackboxNumbers(std::string_view value);

}  // namespace zelvana

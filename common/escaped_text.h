// Names and texts as Zelvana prints them: valid UTF-8 on one line, and two different names
// never print the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvana {

// `text` with every byte that could break a line, fool a reader or a terminal, or is no valid
// UTF-8 written as an escape, as `ls -b` does: a backslash as `\\`, tab, line feed and
// carriage return as `\t`, `\n`, `\r`, other control characters (C0, DEL, C1), the line and
// paragraph separators U+2028 and U+2029 and each byte that starts no valid UTF-8 sequence as
// `\xHH` per byte (upper-case hex digits). Other text is kept as it is, so that ordinary
// names look as they always did. The escape can be undone: different texts stay different.
std::string EscapedText(std::string_view text);

// Length of the valid UTF-8 sequence at the start of `text` (shortest form, no surrogates, at
// most U+10FFFF) and its code point; 0 when the first byte starts none.
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

// True when EscapedText(text) would change nothing.
bool NeedsNoEscape(std::string_view text);

}  // namespace zelvana

// Names and texts as Zelvana prints them: valid UTF-8 on one line, and two different names
// never print the same.
#pragma once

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

// True when EscapedText(text) would change nothing.
bool NeedsNoEscape(std::string_view text);

}  // namespace zelvana

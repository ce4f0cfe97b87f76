// Names and texts as one line of a message or one field of a tab-separated
// line: control bytes written as escapes, so that the line stays one line.
#pragma once

#include <string>
#include <string_view>

namespace qv {

enum class Backslashes { kept, escaped };

// \n, \r and \t for those three, \xHH for the other control bytes and DEL.
// With Backslashes::escaped a backslash becomes \\, which makes the escaping
// reversible (a field of a summary table); messages keep it as it is.
std::string printable(std::string_view text, Backslashes backslashes = Backslashes::kept);

}  // namespace qv

#pragma once
// Text from archives, databases and files, made safe where it is shown or written.

#include <string>
#include <string_view>

#include "report.hpp"  // Failure

namespace tools {

// For a terminal: control characters (C0, DEL and C1, a line feed among them) and bytes that
// are not UTF-8 are written as \xNN (a C1 character as its two bytes), so that no input can
// move the cursor, set a title or forge a line. Anything else is kept as it is.
std::string terminal_safe(std::string_view text);

// A report in the error layout (format_report) for a terminal: its message and each cause as
// terminal_safe writes them (a line feed inside one shown as \x0a, not as a line of its own).
std::string terminal_report(const Failure& f);

// For a JSON string: valid UTF-8, each byte that is not part of a valid UTF-8 sequence written
// as U+FFFD (the replacement character). Valid text is returned unchanged.
std::string valid_utf8(std::string_view text);

}  // namespace tools

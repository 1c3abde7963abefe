#pragma once
// Text from archives, databases and files, made safe where it is shown or written.

#include <filesystem>
#include <string>
#include <string_view>

#include "run/error_report.hpp"

namespace tools {

// For a terminal: control characters (C0, DEL and C1, a line feed among them) and bytes that
// are not UTF-8 are written as \xNN (a C1 character as its two bytes), so that no input can
// move the cursor, set a title or forge a line. Anything else is kept as it is.
std::string terminal_safe(std::string_view text);
// A path as a command shows it: its display form (dat::display_path), made terminal-safe.
std::string shown_path(const std::filesystem::path& path);
// A failure whose message and causes are made terminal-safe, for its report on a terminal.
Failure terminal_safe(const Failure& failure);
// Writes `line` made terminal-safe, then a line feed, to standard error.
void print_line(std::string_view line);

// For a JSON string: valid UTF-8, each byte that is not part of a valid UTF-8 sequence written
// as U+FFFD (the replacement character). Valid text is returned unchanged.
std::string valid_utf8(std::string_view text);

}  // namespace tools

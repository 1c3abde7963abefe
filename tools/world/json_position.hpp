#pragma once
// Where a text stops being JSON, for error reports that point into a file a person edits.

#include <cstddef>
#include <optional>
#include <string_view>

namespace world {

struct TextPosition {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in bytes; one past the last byte when the text ends early
};

// The position of the first byte at which `text` cannot go on being one JSON value (RFC 8259,
// nothing after the value but white space); nothing when it is JSON throughout.
std::optional<TextPosition> json_stop_position(std::string_view text);

}  // namespace world

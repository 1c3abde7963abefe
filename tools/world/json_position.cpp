#include "world/json_position.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace world {

namespace {

// Accepts every value and keeps none: only where parsing stops matters.
struct StopFinder {
  using json = nlohmann::json;
  std::optional<std::size_t> stop;  // bytes read up to and including the offending one

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t bytes_read, const std::string&, const nlohmann::detail::exception&) {
    stop = bytes_read;
    return false;
  }
};

}  // namespace

std::optional<TextPosition> json_stop_position(std::string_view text) {
  StopFinder finder;
  // Strict: anything but white space after the value is an error too. A parse error is
  // reported to the finder, not thrown.
  nlohmann::json::sax_parse(text.begin(), text.end(), &finder, nlohmann::json::input_format_t::json,
                            true, false);
  if (!finder.stop) return std::nullopt;
  const std::size_t at = *finder.stop == 0 ? 0 : *finder.stop - 1;  // the offending byte's index
  TextPosition position;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = at - line_start + 1;
  return position;
}

}  // namespace world

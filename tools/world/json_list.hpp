#pragma once
// Lists of numbers as the database stores them: JSON arrays, "[1,2,3]".

#include <charconv>
#include <string>

namespace world {

// Appends `[a,b,c]` to `out`, each element written as value(element).
template <class Numbers, class Value>
void append_json_list(std::string& out, const Numbers& numbers, Value value) {
  out.push_back('[');
  char digits[16];
  bool first = true;
  for (const auto& n : numbers) {
    if (!first) out.push_back(',');
    first = false;
    const auto end = std::to_chars(digits, digits + sizeof digits, value(n)).ptr;
    out.append(digits, end);
  }
  out.push_back(']');
}

}  // namespace world

/*
 * Builds Failures from dat errors and from free text, with the outermost message first, and lays
 * them out as the text printed when a run fails.
 */
#include "run/error_report.hpp"

#include <fmt/format.h>

namespace tools {

Failure Failure::from(const dat::DatError& e) {
  Failure f{e.message(), {}};
  if (auto c = e.cause()) f.causes.push_back(std::move(*c));
  return f;
}

// The context becomes the message, and the error's own message becomes the first cause.
Failure Failure::with_context(std::string context, const dat::DatError& e) {
  Failure f{std::move(context), {e.message()}};
  if (auto c = e.cause()) f.causes.push_back(std::move(*c));
  return f;
}

Failure Failure::with_context(std::string context, std::string cause) {
  return Failure{std::move(context), {std::move(cause)}};
}

namespace {

// Writes `text` with `indent` in front of every line after the first.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, nl - start + 1));
    out.append(indent);
    start = nl + 1;
  }
}

}  // namespace

std::string format_report(const Failure& f) {
  std::string out = "Error: ";
  out += f.message;
  if (!f.causes.empty()) {
    out += "\n\nCaused by:";
    // A single cause gets no index; its further lines are indented four spaces.
    if (f.causes.size() == 1) {
      out += "\n    ";
      append_indented(out, f.causes.front(), "    ");
    } else {
      for (std::size_t i = 0; i < f.causes.size(); ++i) {
        // The index is right-aligned in five columns, so causes start "    0: " and "    1: ", and
        // their further lines are indented seven spaces to sit under the text.
        out += fmt::format("\n{:>5}: ", i);
        append_indented(out, f.causes[i], "       ");
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace tools

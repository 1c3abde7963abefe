#pragma once
// The --json target: an existing file there is replaced only when quorvane-diff wrote it, as
// its first member says ("written_by": "quorvane-diff").

#include <string_view>

#include "run/staged_outputs.hpp"  // tools::FileRules

namespace diff {

inline constexpr std::string_view kWrittenBy = "quorvane-diff";

// True when `head`, the start of a file, is a comparison this tool wrote.
bool is_written_comparison(std::string_view head);

tools::FileRules comparison_target_rules();

}  // namespace diff

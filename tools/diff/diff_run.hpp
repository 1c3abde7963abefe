#pragma once
// quorvane-diff's driver: loads both databases, compares them, prints the summary, writes the
// requested outputs and decides the exit status.

#include "diff/diff_cli.hpp"

namespace diff {

int run_diff(const DiffCli& cli);

}  // namespace diff

#pragma once
// The run of quorvane-world from parsed options to exit status: opens both archives once,
// audits the landblocks, writes the database (and the documents and gallery when asked for),
// and prints the progress, the warnings and the summary.

#include "world/world_cli.hpp"

namespace world {

// 0 on success, 1 after a run-ending failure (reported), 130 after an interruption.
int run_world(const WorldCli& cli);

}  // namespace world

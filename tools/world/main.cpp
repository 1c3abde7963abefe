/*
 * Parses the command line and runs the world audit, turning running out of memory into a clean
 * exit with a message.
 */
#include "run/out_of_memory.hpp"
#include "world/world_cli.hpp"
#include "world/world_run.hpp"

int main(int argc, char** argv) {
  auto cli = world::parse_world_cli(argc, argv);
  // A failed parse carries the exit status itself.
  if (!cli) return cli.error();
  return tools::exit_cleanly_when_memory_runs_out(
      [&] { return world::run_world(*cli); },
      "nothing was replaced: the database, documents and gallery left as they were");
}

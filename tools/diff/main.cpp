/*
 * Parses arguments, exits with the parser's code on error, and otherwise runs the diff guarded
 * against running out of memory.
 */
#include "diff/diff_cli.hpp"
#include "diff/diff_run.hpp"
#include "run/out_of_memory.hpp"

int main(int argc, char** argv) {
  auto cli = diff::parse_diff_cli(argc, argv);
  if (!cli) return cli.error();
  return tools::exit_cleanly_when_memory_runs_out(
      [&] { return diff::run_diff(*cli); }, "nothing was replaced: the JSON and the report left as they were");
}

#include "diff_cli.hpp"
#include "diff_run.hpp"

int main(int argc, char** argv) {
  auto cli = diff::parse_diff_cli(argc, argv);
  if (!cli) return cli.error();
  return diff::run_diff(*cli);
}

#include "world_cli.hpp"
#include "world_run.hpp"

int main(int argc, char** argv) {
  auto cli = world::parse_world_cli(argc, argv);
  if (!cli) return cli.error();
  return world::run_world(*cli);
}

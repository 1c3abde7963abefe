/*
 * Parses the command line, converts the landblock key and runs the audit; exits with the parser's
 * status for help or errors, 1 after printing a failure report, else 0.
 */
#include <cstdio>

#include "quorvane-tools/cli.hpp"
#include "run/error_report.hpp"
#include "quorvane-tools/run.hpp"

int main(int argc, char** argv) {
  auto cli = tools::parse_cli(argc, argv);
  if (!cli) return cli.error();

  auto report = [](const tools::Failure& f) {
    std::fputs(tools::format_report(f).c_str(), stderr);
    return 1;
  };
  const auto key = tools::parse_landblock_key(cli->landblock);
  if (!key) return report(key.error());
  if (auto done = tools::run(*cli, *key); !done) return report(done.error());
  return 0;
}

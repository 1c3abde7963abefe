// Writes the comparison report of two small hand-built worlds and, beside it, the
// expectations the browser test checks the page against (check_report.py --expect).
//
//   qv-report-fixture --report DIR --expect FILE [--extra N]
//
// --extra N adds N changed surfaces, to measure the page at the size of a large comparison.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "diff/diff_report.hpp"
#include "tests/diff_report/staged_report.hpp"
#include "tests/diff_report/report_fixture.hpp"

int main(int argc, char** argv) {
  std::string dir, expect;
  unsigned long extra = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--report") dir = argv[i + 1];
    else if (flag == "--expect") expect = argv[i + 1];
    else if (flag == "--extra") extra = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (dir.empty() || expect.empty()) {
    std::fprintf(stderr, "usage: qv-report-fixture --report DIR --expect FILE [--extra N]\n");
    return 2;
  }
  const auto fixture = diff_fixture::make_fixture(static_cast<std::uint32_t>(extra));
  if (auto written = test_support::write_diff_report(fixture.old_db, fixture.new_db, fixture.diff, dir);
      !written) {
    std::fputs(tools::format_report(written.error()).c_str(), stderr);
    return 1;
  }
  std::ofstream out(expect, std::ios::binary);
  out << diff_fixture::expectations_json(fixture);
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", expect.c_str());
    return 1;
  }
  std::printf("report: %s\nexpectations: %s\n", dir.c_str(), expect.c_str());
  return 0;
}

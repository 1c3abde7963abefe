// qv-bench-world-floor PORTAL CELL DB: the floor of a whole-world audit, measured in a fresh
// process: opening both archives, then auditing (decoding, measuring, classifying) each
// distinct surface of the world once on one thread. Prints "open_ms audit_ms surfaces" on
// standard error. The distinct surfaces are those the world database names.

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "dat/database.hpp"
#include "tests/support/checked_sqlite.hpp"
#include "audit/surface_audit.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: qv-bench-world-floor PORTAL CELL DB\n", stderr);
    return 2;
  }
  std::vector<std::uint32_t> ids;
  checked_sqlite::Db(argv[3]).each_row("SELECT id FROM surface ORDER BY id", [&](sqlite3_stmt* st) {
    ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(st, 0)));
  });
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto portal = dat::DatDatabase::open(argv[1]);
  auto cell = dat::DatDatabase::open(argv[2]);
  if (!portal || !cell) return 1;
  const auto t1 = Clock::now();
  std::size_t decoded = 0;
  for (const std::uint32_t id : ids) decoded += tools::audit_surface(*portal, id).has_value();
  const auto t2 = Clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  fmt::print(stderr, "{} {} {} {}\n", ms(t1 - t0), ms(t2 - t1), ids.size(), decoded);
  return 0;
}

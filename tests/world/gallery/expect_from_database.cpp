// qv-world-gallery-expect DB OUT: what the browser test holds a world's gallery to, read from
// the world's database (not from the run that wrote both), so the page is checked against the
// database: every decoded surface with its numbers, every failure with its reason, every
// landblock with its surfaces.

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/gallery/expectations.hpp"
#include "tests/support/checked_sqlite.hpp"
#include "gallery/gallery.hpp"

namespace {

float real(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) == SQLITE_NULL) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(sqlite3_column_double(st, column));
}

std::uint32_t integer(sqlite3_stmt* st, int column) {
  return static_cast<std::uint32_t>(sqlite3_column_int64(st, column));
}

std::string text(sqlite3_stmt* st, int column) {
  const auto* p = sqlite3_column_text(st, column);
  return p ? reinterpret_cast<const char*>(p) : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qv-world-gallery-expect DB OUT.json\n", stderr);
    return 2;
  }
  gallery::GalleryInput input;
  // Landblocks without surfaces are shown too.
  std::vector<gallery::GalleryLandblock> all;
  try {
    checked_sqlite::Db db(argv[1]);
    db.each_row("SELECT id, did, category, surface_type, mean_r, mean_g, mean_b, std_r, std_g, "
                "std_b, luminance, variance, dominant_hue, saturation, width, height, solid, rule "
                "FROM surface WHERE category IS NOT NULL ORDER BY id",
                [&](sqlite3_stmt* st) {
                  gallery::GallerySurface s;
                  s.id = integer(st, 0);
                  s.audit.did = text(st, 1);
                  s.audit.category = text(st, 2);
                  s.audit.surface_type = integer(st, 3);
                  s.audit.mean_rgb = {real(st, 4), real(st, 5), real(st, 6)};
                  s.audit.std_dev = {real(st, 7), real(st, 8), real(st, 9)};
                  s.audit.luminance = real(st, 10);
                  s.audit.variance = real(st, 11);
                  s.audit.dominant_hue = real(st, 12);
                  s.audit.saturation = real(st, 13);
                  s.audit.width = integer(st, 14);
                  s.audit.height = integer(st, 15);
                  s.audit.solid = integer(st, 16) != 0;
                  s.rule = integer(st, 17);
                  input.surfaces.push_back(std::move(s));
                });
    db.each_row("SELECT id, failed_step, failure FROM surface WHERE category IS NULL ORDER BY id",
                [&](sqlite3_stmt* st) {
                  input.failures.push_back({integer(st, 0), text(st, 1), text(st, 2), {}});
                });
    db.each_row("SELECT landblock, surface FROM landblock_surface ORDER BY landblock, surface",
                [&](sqlite3_stmt* st) {
                  const auto key = static_cast<std::uint16_t>(integer(st, 0));
                  if (input.landblocks.empty() || input.landblocks.back().key != key)
                    input.landblocks.push_back({key, {}});
                  input.landblocks.back().surfaces.push_back(integer(st, 1));
                });
    db.each_row("SELECT key FROM landblock ORDER BY key", [&](sqlite3_stmt* st) {
      all.push_back({static_cast<std::uint16_t>(integer(st, 0)), {}});
    });
  } catch (const std::exception& e) {
    // A query that fails part way gives no expectations: a page held to a partial list would
    // pass for the wrong reason.
    fmt::print(stderr, "{}\n", e.what());
    return 1;
  }
  std::size_t next = 0;
  for (auto& lb : all)
    if (next < input.landblocks.size() && input.landblocks[next].key == lb.key)
      lb.surfaces = std::move(input.landblocks[next++].surfaces);
  input.landblocks = std::move(all);

  std::ofstream out(argv[2], std::ios::binary);
  out << gallery::expectations_json(input);
  return out ? 0 : 1;
}

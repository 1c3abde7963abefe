// The expectations of check_report.py for a report that quorvane-diff wrote from two world
// databases: both read back with their thumbnails, compared, and the pixels that differ in
// each changed surface's thumbnails found by decoding them.
//
//   qv-report-expect OLD.db NEW.db EXPECT.json

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "pictures/png_decode.hpp"
#include "tests/diff_report/report_fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv-report-expect OLD.db NEW.db EXPECT.json\n");
    return 2;
  }
  diff_fixture::Fixture f;
  for (auto [path, db] : {std::pair{argv[1], &f.old_db}, std::pair{argv[2], &f.new_db}}) {
    auto loaded = worlddb::load_world_db(path, {.thumbnails = true});
    if (!loaded) {
      std::fputs(tools::format_report(loaded.error()).c_str(), stderr);
      return 1;
    }
    *db = std::move(*loaded);
  }
  f.diff = diff::compare_worlds(f.old_db, f.new_db);
  for (const auto& s : f.diff.surfaces) {
    if (std::find(s.changes.begin(), s.changes.end(), diff::SurfaceChange::Pixels) ==
        s.changes.end()) {
      continue;
    }
    auto old_pic = pictures::decode_png_rgb(f.old_db.surfaces[*s.old_index].thumbnail_png);
    auto new_pic = pictures::decode_png_rgb(f.new_db.surfaces[*s.new_index].thumbnail_png);
    if (!old_pic || !new_pic || old_pic->rgb.size() != new_pic->rgb.size()) {
      std::fprintf(stderr, "surface 0x%08X: thumbnails that cannot be compared\n", s.id);
      return 1;
    }
    std::vector<std::uint32_t> differing;
    for (std::uint32_t p = 0; p * 3 < new_pic->rgb.size(); ++p) {
      if (!std::equal(&old_pic->rgb[p * 3], &old_pic->rgb[p * 3 + 3], &new_pic->rgb[p * 3])) {
        differing.push_back(p);
      }
    }
    f.differing.emplace_back(s.id, std::move(differing));
  }
  std::ofstream out(argv[3], std::ios::binary);
  out << diff_fixture::expectations_json(f);
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

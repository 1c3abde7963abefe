// The comparison report's writer: what it puts in the folder (the difference picture read
// back), the targets it refuses, and a failed write that leaves the previous report as it was.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diff/diff_report.hpp"
#include "tests/diff_report/staged_report.hpp"
#include "diff/difference_picture.hpp"
#include "pictures/png_decode.hpp"
#include "pictures/png_encode.hpp"
#include "tests/diff_report/report_fixture.hpp"
#include "tests/support/run_tool.hpp"

namespace fs = std::filesystem;

namespace {

using test_support::TempDir;

std::string read_file(const fs::path& p) { return test_support::slurp(p); }

// Every entry below `dir` with its content (empty for folders), sorted.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out.emplace_back(fs::relative(e.path(), dir).string(),
                     e.is_regular_file() ? read_file(e.path()) : std::string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool has(const fs::path& dir, const char* name) { return fs::exists(dir / name); }

pictures::RgbImage decode(const fs::path& p) {
  const std::string bytes = read_file(p);
  auto image = pictures::decode_png_rgb(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_TRUE(image.has_value()) << p;
  return image.value_or(pictures::RgbImage{});
}

}  // namespace

TEST(DiffReport, WritesThePagePicturesDataAndMarker) {
  TempDir tmp;
  const auto f = diff_fixture::make_fixture();
  const fs::path dir = tmp.path() / "out" / "report";
  ASSERT_TRUE(test_support::write_diff_report(f.old_db, f.new_db, f.diff, dir).has_value());
  for (const char* name : {".quorvane-diff-report", "index.html", "report.js", "report.css",
                           "common.js", "gallery.css", "data/report.js", "data/landblocks/00.js",
                           "data/landblocks/33.js", "data/landblocks/A9.js"}) {
    EXPECT_TRUE(has(dir, name)) << name;
  }
  EXPECT_FALSE(has(dir, "gallery.js"));  // the gallery's own script is not the report's
  // Each side that decoded has its thumbnail, as the database holds it; pixels changes
  // have a difference picture unless the thumbnails are equal.
  EXPECT_EQ(read_file(dir / "pictures/08000100-old.png"),
            std::string(f.old_db.surfaces[0].thumbnail_png.begin(),
                        f.old_db.surfaces[0].thumbnail_png.end()));
  for (const char* name : {"pictures/08000100-diff.png", "pictures/08000110-diff.png",
                           "pictures/08000130-new.png", "pictures/08000140-old.png",
                           "pictures/08000150-old.png", "pictures/08000160-new.png"}) {
    EXPECT_TRUE(has(dir, name)) << name;
  }
  for (const char* name : {"pictures/08000120-diff.png", "pictures/08000130-old.png",
                           "pictures/08000150-new.png", "pictures/08000170-old.png",
                           "pictures/09000000-new.png", "pictures/08000180-diff.png",
                           "pictures/080001A0-old.png"}) {
    EXPECT_FALSE(has(dir, name)) << name;
  }
  const std::string data = read_file(dir / "data/report.js");
  EXPECT_NE(data.find("\"id\":134217984,\"kinds\":[2],"), std::string::npos);  // 0x08000100
  EXPECT_NE(data.find("\"diff\":{\"state\":\"equal\"}"), std::string::npos);
  // Equal thumbnails (a change of usage, of type, or of pixels the thumbnails do not sample)
  // are written once, and the entry points both sides at that one picture.
  for (const char* id : {"08000120", "08000180", "08000190"}) {
    const std::string name = id;
    EXPECT_TRUE(has(dir, ("pictures/" + name + "-same.png").c_str())) << id;
    EXPECT_FALSE(has(dir, ("pictures/" + name + "-old.png").c_str())) << id;
    EXPECT_FALSE(has(dir, ("pictures/" + name + "-new.png").c_str())) << id;
  }
  EXPECT_FALSE(has(dir, "pictures/08000100-same.png"));  // its thumbnails differ
  const auto entry_line = [&](std::uint32_t id) {
    const std::size_t at = data.find(fmt::format("{{\"id\":{},", id));
    return at == std::string::npos ? std::string() : data.substr(at, data.find('\n', at) - at);
  };
  EXPECT_NE(entry_line(0x08000190).find(",\"same_picture\":true}"), std::string::npos) << entry_line(0x08000190);
  EXPECT_EQ(entry_line(0x08000100).find("same_picture"), std::string::npos) << entry_line(0x08000100);

  // The difference picture marks exactly the pixels that differ, each in the colour of how
  // much it changed, and dims the others.
  const auto old_pic = decode(dir / "pictures/08000100-old.png");
  const auto new_pic = decode(dir / "pictures/08000100-new.png");
  const auto diff_pic = decode(dir / "pictures/08000100-diff.png");
  ASSERT_EQ(diff_pic.rgb.size(), new_pic.rgb.size());
  std::vector<std::uint32_t> marked;
  for (std::uint32_t p = 0; p < diff_pic.width * diff_pic.height; ++p) {
    const std::uint8_t* d = &diff_pic.rgb[p * 3];
    if (std::max({d[0], d[1], d[2]}) > 85) {
      marked.push_back(p);
      int change = 0;
      for (int c = 0; c < 3; ++c)
        change = std::max(change, std::abs(int{old_pic.rgb[p * 3 + c]} - int{new_pic.rgb[p * 3 + c]}));
      const auto heat = diff::heat_colour(change);
      EXPECT_TRUE(std::equal(heat.begin(), heat.end(), d)) << p;
    } else {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(d[c], new_pic.rgb[p * 3 + c] / 3) << p;
    }
  }
  EXPECT_EQ(marked, (std::vector<std::uint32_t>{0, 13, diff_fixture::kTile * diff_fixture::kTile - 1}));
  EXPECT_NE(old_pic.rgb, new_pic.rgb);
}

// How much a pixel changed shows: the scale's ends and stops, a colour for every change that
// no dimmed pixel can have, and a small change unlike a large one in the picture.
TEST(DiffReport, DifferencePictureShowsHowMuchEachPixelChanged) {
  using Rgb = std::array<std::uint8_t, 3>;
  const std::pair<int, Rgb> stops[] = {{1, {120, 0, 255}},   {64, {255, 0, 128}}, {96, {255, 48, 64}},
                                       {128, {255, 96, 0}},  {192, {255, 255, 0}}, {255, {255, 255, 255}}};
  for (const auto& [change, rgb] : stops) EXPECT_EQ(diff::heat_colour(change), rgb) << change;
  for (int change = 1; change <= 255; ++change) {
    const auto heat = diff::heat_colour(change);
    EXPECT_GT(std::max({heat[0], heat[1], heat[2]}), 85) << change;
    if (change > 1) {
      EXPECT_NE(heat, diff::heat_colour(change - 1)) << change;
    }
  }
  pictures::RgbImage before{2, 1, {100, 100, 100, 100, 100, 100}};
  pictures::RgbImage after{2, 1, {102, 100, 100, 100, 100, 0}};
  const auto picture = diff::difference_picture(before, after);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->differing, 2u);
  const Rgb small{picture->image.rgb[0], picture->image.rgb[1], picture->image.rgb[2]};
  const Rgb large{picture->image.rgb[3], picture->image.rgb[4], picture->image.rgb[5]};
  EXPECT_EQ(small, diff::heat_colour(2));
  EXPECT_EQ(large, diff::heat_colour(100));
  EXPECT_NE(small, large);
}

TEST(DiffReport, DifferencePictureOfThumbnailsOfDifferentSizesIsNone) {
  pictures::RgbImage small{2, 2, std::vector<std::uint8_t>(12, 9)};
  pictures::RgbImage large{3, 3, std::vector<std::uint8_t>(27, 9)};
  EXPECT_FALSE(diff::difference_picture(small, large).has_value());
  auto same = diff::difference_picture(small, small);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->differing, 0u);
  EXPECT_EQ(same->image.rgb, std::vector<std::uint8_t>(12, 3));
}

TEST(DiffReport, RefusesTargetsAndComparisonsItCannotShowBeforeWriting) {
  TempDir tmp;
  const auto f = diff_fixture::make_fixture();
  std::ofstream(tmp.path() / "file") << "x";
  fs::create_directories(tmp.path() / "person");
  std::ofstream(tmp.path() / "person" / "notes.txt") << "mine";
  auto out_of_range = f.diff;
  out_of_range.surfaces[0].new_index = 999;
  auto wrong_key = f.diff;
  wrong_key.landblocks[0].old_index = 1;

  struct Case {
    const char* name;
    fs::path dir;
    const diff::WorldDiff* diff;
    std::vector<std::string> causes;
  } cases[] = {
      {"target is a file", tmp.path() / "file", &f.diff,
       {(tmp.path() / "file").string() + " exists and is not a folder"}},
      {"target is someone's folder", tmp.path() / "person", &f.diff,
       {(tmp.path() / "person").string() +
        " holds files and is not a comparison report (no .quorvane-diff-report inside); it is "
        "left as it is"}},
      {"index out of range", tmp.path() / "r", &out_of_range,
       {"the comparison does not match the databases",
        "surface 0x08000100: no such row in the new database"}},
      {"index of another landblock", tmp.path() / "r", &wrong_key,
       {"the comparison does not match the databases",
        "landblock 0x0012: no such row in the old database"}},
  };
  const auto before = snapshot(tmp.path());
  for (const auto& c : cases) {
    auto written = test_support::write_diff_report(f.old_db, f.new_db, *c.diff, c.dir);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().message, "write report " + c.dir.string()) << c.name;
    EXPECT_EQ(written.error().causes, c.causes) << c.name;
    EXPECT_EQ(snapshot(tmp.path()), before) << c.name;
  }
}

TEST(DiffReport, FailedWriteLeavesThePreviousReportAndNothingBeside) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "report";
  auto f = diff_fixture::make_fixture();
  ASSERT_TRUE(test_support::write_diff_report(f.old_db, f.new_db, f.diff, dir).has_value());
  const auto before = snapshot(tmp.path());

  // The new database's thumbnail of 0x08000110 is damaged: found only while writing.
  auto damaged = f;
  auto at = worlddb::find_surface(damaged.new_db, 0x08000110);
  ASSERT_TRUE(at.has_value());
  damaged.new_db.surfaces[*at].thumbnail_png.resize(20);
  damaged.diff.surfaces.pop_back();  // a different report had it been written
  auto written = test_support::write_diff_report(damaged.old_db, damaged.new_db, damaged.diff, dir);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "write report " + dir.string());
  ASSERT_FALSE(written.error().causes.empty());
  EXPECT_EQ(written.error().causes[0], "surface 0x08000110: its thumbnail in the new database");
  EXPECT_EQ(snapshot(tmp.path()), before);

  // A decoded surface without a thumbnail (a database loaded without them) is refused too.
  auto bare = f;
  for (auto& s : bare.old_db.surfaces) s.thumbnail_png.clear();
  written = test_support::write_diff_report(bare.old_db, bare.new_db, bare.diff, dir);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().causes,
            std::vector<std::string>{"surface 0x08000100: no thumbnail in the old database"});
  EXPECT_EQ(snapshot(tmp.path()), before);

  // And a good write replaces the previous report whole.
  damaged.new_db = f.new_db;
  ASSERT_TRUE(test_support::write_diff_report(damaged.old_db, damaged.new_db, damaged.diff, dir).has_value());
  const auto old_data = std::find_if(before.begin(), before.end(),
                                     [](const auto& e) { return e.first == "report/data/report.js"; });
  ASSERT_NE(old_data, before.end());
  EXPECT_NE(read_file(dir / "data/report.js"), old_data->second);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

// Runs with different thumbnail sizes: the pixels of a changed surface do not correspond, so
// the page says so instead of showing a difference picture.
TEST(DiffReport, ThumbnailsOfDifferentSizesGetNoDifferencePicture) {
  TempDir tmp;
  auto f = diff_fixture::make_fixture();
  auto at = worlddb::find_surface(f.new_db, 0x08000100);
  ASSERT_TRUE(at.has_value());
  const std::vector<std::uint8_t> larger(24 * 24 * 3, 200);
  auto png = pictures::encode_png_rgb(larger, 24, 24);
  ASSERT_TRUE(png.has_value());
  f.new_db.surfaces[*at].thumbnail_png = *png;
  const fs::path dir = tmp.path() / "report";
  ASSERT_TRUE(test_support::write_diff_report(f.old_db, f.new_db, f.diff, dir).has_value());
  EXPECT_FALSE(has(dir, "pictures/08000100-diff.png"));
  EXPECT_TRUE(has(dir, "pictures/08000100-new.png"));
  EXPECT_NE(read_file(dir / "data/report.js").find("\"diff\":{\"state\":\"sizes\",\"old\":12,\"new\":24}"),
            std::string::npos);
}

// The hand-built comparison the report's tests show is the one compare_worlds finds in the
// fixture's two worlds: the page is tested on a comparison that can occur.
TEST(DiffReport, FixtureComparisonIsTheOneCompareWorldsFinds) {
  const auto f = diff_fixture::make_fixture(3);
  const auto found = diff::compare_worlds(f.old_db, f.new_db);
  ASSERT_EQ(found.surfaces.size(), f.diff.surfaces.size());
  for (std::size_t i = 0; i < found.surfaces.size(); ++i) {
    const auto& got = found.surfaces[i];
    const auto& want = f.diff.surfaces[i];
    EXPECT_EQ(got.id, want.id) << i;
    EXPECT_EQ(got.changes, want.changes) << fmt::format("0x{:08X}", want.id);
    EXPECT_EQ(got.old_index, want.old_index) << fmt::format("0x{:08X}", want.id);
    EXPECT_EQ(got.new_index, want.new_index) << fmt::format("0x{:08X}", want.id);
  }
  ASSERT_EQ(found.landblocks.size(), f.diff.landblocks.size());
  for (std::size_t i = 0; i < found.landblocks.size(); ++i) {
    const auto& got = found.landblocks[i];
    const auto& want = f.diff.landblocks[i];
    const std::string key = fmt::format("0x{:04X}", want.key);
    EXPECT_EQ(got.key, want.key) << i;
    EXPECT_EQ(got.changes, want.changes) << key;
    EXPECT_EQ(got.gained, want.gained) << key;
    EXPECT_EQ(got.lost, want.lost) << key;
    EXPECT_EQ(got.new_problems, want.new_problems) << key;
    EXPECT_EQ(got.gone_problems, want.gone_problems) << key;
    EXPECT_EQ(got.old_index, want.old_index) << key;
    EXPECT_EQ(got.new_index, want.new_index) << key;
  }
  EXPECT_EQ(found.surface_counts, f.diff.surface_counts);
  EXPECT_EQ(found.landblock_counts, f.diff.landblock_counts);
  EXPECT_EQ(found.landblock_options_differ, f.diff.landblock_options_differ);
}

// The gallery writer: its pictures read back through libpng, its data lists, and a gallery
// folder that is replaced whole or not at all.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "gallery/atlas.hpp"
#include "tests/gallery/expectations.hpp"
#include "gallery/gallery.hpp"
#include "tests/gallery/staged_gallery.hpp"
#include "pictures/png_decode.hpp"
#include "gallery/gallery_data.hpp"
#include "pictures/png_decode.hpp"
#include "pictures/png_encode.hpp"
#include "tests/support/child_process.hpp"

namespace fs = std::filesystem;

namespace {

// The users per kind of a surface nobody brings in, as the data files write them.
const std::string kNoUsers =
    "{\"meshes\":{\"count\":0,\"first\":\"\"},\"setups\":{\"count\":0,\"first\":\"\"},"
    "\"cells\":{\"count\":0,\"first\":\"\"},\"landblocks\":{\"count\":0,\"first\":\"\"}}";

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("qv-gallery-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry of a folder, relative, sorted: what a gallery write left behind.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

gallery::GallerySurface surface(std::uint32_t id, std::uint32_t tile, std::uint32_t seed,
                                std::string category = "Stone") {
  gallery::GallerySurface s;
  s.id = id;
  s.audit.did = "0x" + std::to_string(id);
  s.audit.category = std::move(category);
  std::mt19937 random(seed);
  s.thumbnail.resize(std::size_t{tile} * tile * 3);
  for (auto& b : s.thumbnail) b = static_cast<std::uint8_t>(random());
  return s;
}

gallery::GalleryInput input_of(std::uint32_t count, std::uint32_t tile, std::uint32_t per_atlas) {
  gallery::GalleryInput in;
  in.tile = tile;
  in.pictures_per_atlas = per_atlas;
  for (std::uint32_t i = 0; i < count; ++i) in.surfaces.push_back(surface(0x08000000 + i, tile, i));
  in.landblocks.push_back({0xA9B4, {0x08000000}});
  gallery::derive_users(in);
  return in;
}

struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

Png read_png(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

}  // namespace

TEST(GalleryAtlas, LayoutKeepsAtlasesNearAMillionPixels) {
  struct Case {
    std::uint32_t tile, requested, per_atlas, cols;
  } cases[] = {
      {64, 256, 256, 16}, {128, 256, 64, 8}, {64, 10, 10, 4},   {64, 0, 1, 1},
      {64, 1, 1, 1},      {2000, 256, 1, 1}, {4294967295u, 256, 1, 1}, {1, 100000, 100000, 317},
  };
  for (const auto& c : cases) {
    const auto layout = gallery::atlas_layout(c.tile, c.requested);
    EXPECT_EQ(layout.per_atlas, c.per_atlas) << c.tile << " " << c.requested;
    EXPECT_EQ(layout.cols, c.cols) << c.tile << " " << c.requested;
  }
}

// A surface whose picture the audit could not encode keeps none: its slot is drawn grey.
TEST(GalleryAtlas, ASurfaceWithoutAPictureIsAGreyTile) {
  std::vector<gallery::GallerySurface> surfaces(2);
  surfaces[0].thumbnail.assign(2 * 2 * 3, 200);
  const auto image = gallery::build_atlas(surfaces, gallery::AtlasLayout{2, 2, 2});
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 2u);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(image.rgb[(y * 4 + x) * 3], x < 2 ? 200 : 96) << x << "," << y;
  }
}

// Each surface's thumbnail is found in its atlas where the page looks for it: atlas
// i / per_atlas, column slot % cols, row slot / cols; the rest of the last row is grey.
TEST(GalleryWriter, PicturesHoldEveryThumbnailWhereThePageLooks) {
  for (std::uint32_t per_atlas : {1u, 4u, 256u}) {
    TempDir tmp;
    const std::uint32_t tile = 5;
    const auto in = input_of(11, tile, per_atlas);
    const fs::path dir = tmp.path / "g";
    ASSERT_TRUE(test_support::write_gallery(in, dir).has_value());
    const auto layout = gallery::atlas_layout(tile, per_atlas);
    const std::size_t atlases = (in.surfaces.size() + layout.per_atlas - 1) / layout.per_atlas;
    for (std::size_t a = 0; a < atlases; ++a) {
      const Png png = read_png(dir / "pictures" / (std::to_string(a) + ".png"));
      const std::size_t count = std::min<std::size_t>(layout.per_atlas, in.surfaces.size() - a * layout.per_atlas);
      ASSERT_EQ(png.width, std::min<std::size_t>(layout.cols, count) * tile) << per_atlas << " " << a;
      ASSERT_EQ(png.height, (count + layout.cols - 1) / layout.cols * tile);
      std::vector<bool> covered(png.rgb.size() / 3, false);
      for (std::size_t slot = 0; slot < count; ++slot) {
        const auto& thumb = in.surfaces[a * layout.per_atlas + slot].thumbnail;
        for (std::uint32_t y = 0; y < tile; ++y) {
          for (std::uint32_t x = 0; x < tile; ++x) {
            const std::size_t px = ((slot / layout.cols) * tile + y) * png.width +
                                   (slot % layout.cols) * tile + x;
            covered[px] = true;
            for (int c = 0; c < 3; ++c) {
              ASSERT_EQ(png.rgb[px * 3 + c], thumb[(y * tile + x) * 3 + c])
                  << "per_atlas " << per_atlas << " surface " << slot << " at " << x << "," << y;
            }
          }
        }
      }
      for (std::size_t px = 0; px < covered.size(); ++px) {
        if (!covered[px]) {
          EXPECT_EQ(png.rgb[px * 3], 32) << "empty slot pixel " << px;
        }
      }
    }
    EXPECT_FALSE(fs::exists(dir / "pictures" / (std::to_string(atlases) + ".png")));
  }
}

TEST(GalleryWriter, WritesThePageItsDataAndTheMarker) {
  TempDir tmp;
  auto in = input_of(600, 2, 256);
  gallery::GalleryFailure failed{0x09000000, "texture", "palette \"missing\"", {}};
  failed.record = "0x04000012";
  failed.surface_type = 0x50;
  failed.chain.texture_list = 0x05000001;
  failed.chain.texture = 0x06000001;
  failed.chain.format = "P8";
  in.failures.push_back(failed);
  in.landblocks = {{0x00FF, {0x08000001, 0x09000000}}, {0xA9B4, {0x08000000}}, {0xA9B5, {}}};
  in.landblocks[1].problems = {{0x01000099, "missing", "landblock 0xA9B4 object 2"},
                               {0x0100009A, "not a model", ""}};
  gallery::derive_users(in);
  const fs::path dir = tmp.path / "a" / "b" / "gallery";
  ASSERT_TRUE(test_support::write_gallery(in, dir).has_value());
  EXPECT_EQ(listing(dir), (std::vector<std::string>{
                              ".quorvane-files", ".quorvane-gallery", "common.js", "data", "data/gallery.js",
                              "data/landblocks", "data/landblocks/00.js", "data/landblocks/A9.js",
                              "data/stats",
                              "data/stats/0.js", "data/stats/1.js", "gallery.css", "gallery.js",
                              "index.html", "pictures", "pictures/0.png", "pictures/1.png",
                              "pictures/2.png"}));
  EXPECT_NE(read_file(dir / "index.html").find("<script src=\"gallery.js\"></script>"),
            std::string::npos);
  // Each landblock's unreadable records: record, reason, who asked.
  const std::string lbs = read_file(dir / "data/landblocks/A9.js");
  EXPECT_EQ(lbs, "qvGallery(\"landblocks/A9\", {\"keys\":[43444,43445],\n"
                 "\"surfaces\":[\"27wr28\",\n\"\"],\n"
                 "\"problems\":[[{\"record\":16777369,\"reason\":\"missing\","
                 "\"asked_by\":\"landblock 0xA9B4 object 2\"},"
                 "{\"record\":16777370,\"reason\":\"not a model\",\"asked_by\":\"\"}],\n[]]});\n");
  const std::string g = read_file(dir / "data/gallery.js");
  EXPECT_NE(g.find("\"failures\":[{\"id\":150994944,\"step\":\"texture\",\"reason\":"
                   "\"palette \\\"missing\\\"\",\"record\":\"0x04000012\",\"surface_type\":80,"
                   "\"chain\":{\"list\":83886081,\"texture\":100663297,\"format\":\"P8\"},"
                   "\"kinds\":" + kNoUsers + ",\"users\":{\"count\":1,\"first\":\"73\"}}]"),
            std::string::npos)
      << g.substr(0, 400);
}

// What the review needs: the rules' category of a corrected surface, the run's corrections,
// identical twins, the chain and the users per kind, the gallery's key.
TEST(GalleryWriter, WritesWhatTheReviewShows) {
  TempDir tmp;
  auto in = input_of(4, 2, 64);
  in.key = "2026-01-01T00:00:00Z|portal.dat|cell.dat";
  in.surfaces[1].rule_category = "Metal";
  in.surfaces[1].rule = 9;
  in.surfaces[1].corrected = true;
  in.surfaces[1].note = "rock";
  in.surfaces[0].fingerprint = in.surfaces[1].fingerprint = in.surfaces[3].fingerprint =
      std::string(32, 'a');
  in.surfaces[2].fingerprint = std::string(32, 'b');
  in.surfaces[2].chain.texture = 0x06000002;
  in.surfaces[2].chain.texture_width = 8;
  in.surfaces[2].chain.texture_height = 4;
  in.surfaces[2].kinds[0] = {2, {0x01000002, 0x01000001}};
  in.corrections = {
      {0x08000001, "0x08000001", "Stone", "rock", std::string(32, 'a'), 0, "applied", {}},
      {0x08000002, "0x08000002", "Wood", "", std::string(32, 'c'), 0, "stale",
       "the fingerprint differs: its picture changed"}};
  const fs::path dir = tmp.path / "gallery";
  ASSERT_TRUE(test_support::write_gallery(in, dir).has_value());
  const std::string g = read_file(dir / "data/gallery.js");
  EXPECT_NE(g.find("\"key\":\"2026-01-01T00:00:00Z|portal.dat|cell.dat\""), std::string::npos);
  EXPECT_NE(g.find("\"categories\":[\"Metal\",\"Stone\"]"), std::string::npos) << g;
  EXPECT_NE(g.find("\"fixed\":[{\"index\":1,\"rules\":0,\"note\":\"rock\"}]"), std::string::npos) << g;
  // No review aids in the input: none in the data, and the page shows none.
  EXPECT_NE(g.find("\"review\":{}"), std::string::npos) << g;
  // The category list and the rules' conditions, from the classifier's table.
  EXPECT_NE(g.find("\"category_names\":[\"Stone\",\"Wood\",\"Metal\",\"Sand\",\"Lava\",\"Water\","
                   "\"Foliage\",\"Cloth\",\"Dirt\",\"Snow\",\"Brick\",\"Tile\",\"Generic\"]"),
            std::string::npos) << g;
  EXPECT_NE(g.find("{\"number\":12,\"condition\":\"otherwise\",\"gives\":\"Generic\"}"),
            std::string::npos) << g;
  EXPECT_NE(g.find("\"lbn\":[1,0,0,0]"), std::string::npos) << g;
  // The deciding rule of every surface, 0 where unknown, for the rule filter.
  EXPECT_NE(g.find("\"rule\":[0,9,0,0]"), std::string::npos) << g;
  EXPECT_NE(g.find("{\"did\":\"0x08000002\",\"category\":\"Wood\",\"note\":\"\",\"fingerprint\":\"" +
                   std::string(32, 'c') + "\",\"surface_type\":0,\"state\":\"stale\",\"why\":"
                   "\"the fingerprint differs: its picture changed\"}"),
            std::string::npos)
      << g;
  const std::string stats = read_file(dir / "data/stats/0.js");
  // Surface 0 has twins 1 and 3 (deltas "27wr29,2"); surface 2 has none.
  EXPECT_NE(stats.find("{\"rule\":0,\"rule_cat\":\"Stone\",\"fp\":\"" + std::string(32, 'a') +
                       "\",\"chain\":{},\"kinds\":" + kNoUsers + ","
                       "\"twins\":{\"count\":2,\"first\":\"27wr29,2\"}}"),
            std::string::npos)
      << stats;
  EXPECT_NE(stats.find("{\"rule\":9,\"rule_cat\":\"Metal\""), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"chain\":{\"texture\":100663298,\"tw\":8,\"th\":4},"
                       "\"kinds\":{\"meshes\":{\"count\":2,\"first\":\"9zldt,1\"},"
                       "\"setups\":{\"count\":0,\"first\":\"\"},\"cells\":{\"count\":0,\"first\":\"\"},"
                       "\"landblocks\":{\"count\":0,\"first\":\"\"}},"
                       "\"twins\":{\"count\":0,\"first\":\"\"}"),
            std::string::npos)
      << stats;
}

// The review aids a database holds reach the page's data: the doubt of every surface, the
// suggestions with what taught them, the similar surfaces.
TEST(GalleryData, TheDatabasesReviewAidsReachThePage) {
  worlddb::WorldDb db;
  db.run.tile = 2;
  for (std::uint32_t id : {0x08000001u, 0x08000002u}) {
    worlddb::SurfaceRow row;
    row.id = id;
    row.did = fmt::format("0x{:08X}", id);
    row.category = "Dirt";
    row.rule_category = "Dirt";
    db.surfaces.push_back(row);
  }
  db.surfaces[0].doubt = 0.25;
  db.surfaces[0].suggested_category = "Stone";
  db.surfaces[0].suggestion_confidence = 0.875;
  db.surfaces[0].suggested_from = {0x08000002};
  db.surfaces[0].similar = {{0x08000002, 0.5}};
  db.surfaces[1].doubt = 1;
  auto in = gallery::gallery_input(db);
  ASSERT_TRUE(in.has_value());
  TempDir tmp;
  ASSERT_TRUE(test_support::write_gallery(*in, tmp.path / "g").has_value());
  const std::string g = read_file(tmp.path / "g/data/gallery.js");
  EXPECT_NE(g.find("\"review\":{\"doubt\":[0.25,1],\"suggested\":[{\"index\":0,\"category\":"
                   "\"Stone\",\"confidence\":0.875,\"from\":[134217730]}]}"),
            std::string::npos) << g;
  EXPECT_NE(g.find("\"categories\":[\"Dirt\",\"Stone\"]"), std::string::npos) << g;
  const std::string stats = read_file(tmp.path / "g/data/stats/0.js");
  EXPECT_NE(stats.find("\"similar\":[{\"id\":134217730,\"distance\":0.5}]"), std::string::npos)
      << stats;
}

TEST(GalleryData, AscendingListsAreBase36Differences) {
  struct Case {
    std::vector<std::uint32_t> values;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0}, "0"},
      {{35, 36, 36 + 1295}, "z,1,zz"},
      {{0x08000000, 0x08000001, 0x0800000B}, "27wr28,1,a"},
      {{0xFFFFFFFF}, "1z141z3"},
  };
  for (const auto& c : cases) {
    std::string out;
    gallery::append_deltas(out, c.values);
    EXPECT_EQ(out, c.text);
  }
}

// A previous gallery is replaced whole: nothing of it remains, and nothing is left beside. A
// file a person put in it is never removed: the gallery is then left as it is.
TEST(GalleryReplace, ANewGalleryReplacesThePreviousOneWhole) {
  TempDir tmp;
  const fs::path dir = tmp.path / "gallery";
  ASSERT_TRUE(test_support::write_gallery(input_of(600, 4, 256), dir).has_value());
  ASSERT_TRUE(fs::exists(dir / "pictures/2.png"));
  std::ofstream(dir / "pictures" / "notes.txt") << "left by a person";
  const auto refused = test_support::write_gallery(input_of(3, 4, 256), dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().causes.back(),
            dir.string() + " holds pictures/notes.txt, which no run of these commands wrote; it is left as it is");
  EXPECT_TRUE(fs::exists(dir / "pictures/notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "pictures/1.png"));
  fs::remove(dir / "pictures" / "notes.txt");
  ASSERT_TRUE(test_support::write_gallery(input_of(3, 4, 256), dir).has_value());
  EXPECT_FALSE(fs::exists(dir / "pictures/1.png"));
  EXPECT_TRUE(fs::exists(dir / "pictures/0.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
  // A trailing slash names the same folder.
  ASSERT_TRUE(test_support::write_gallery(input_of(1, 4, 256), tmp.path / "gallery/").has_value());
  EXPECT_NE(read_file(tmp.path / "gallery/data/gallery.js").find("\"ids\":\"27wr28\","),
            std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

// A write that fails half-way (here the file-size limit stops the first picture) leaves the
// previous gallery exactly as it was and removes its own folder.
TEST(GalleryReplace, AFailedWriteLeavesThePreviousGalleryUntouched) {
  TempDir tmp;
  const fs::path dir = tmp.path / "gallery";
  ASSERT_TRUE(test_support::write_gallery(input_of(3, 4, 256), dir).has_value());
  const auto before = listing(dir);
  const std::string before_data = read_file(dir / "data/gallery.js");

  const auto outcome = test_support::run_in_child(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Random 64-pixel thumbnails do not compress: the first atlas passes the limit.
        auto written = test_support::write_gallery(input_of(40, 64, 256), dir);
        if (written) return 10;
        const auto& f = written.error();
        if (f.message != "write gallery " + dir.string()) return 11;
        if (f.causes != std::vector<std::string>{"write pictures/0.png", "File too large"}) {
          for (const auto& c : f.causes) std::fprintf(stderr, "cause: %s\n", c.c_str());
          return 12;
        }
        return 0;
      },
      std::chrono::seconds(60));
  ASSERT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(listing(dir), before);
  EXPECT_EQ(read_file(dir / "data/gallery.js"), before_data);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

// What cannot be a gallery's place, and input the page could not show, fail with the
// folder named; nothing that was there changes, nothing is left beside.
TEST(GalleryReplace, RefusesWhatItMustNotReplaceAndInputItCannotShow) {
  TempDir tmp;
  std::ofstream(tmp.path / "file") << "x";
  fs::create_directories(tmp.path / "person");
  std::ofstream(tmp.path / "person" / "letter.txt") << "keep me";
  fs::create_directories(tmp.path / "empty");

  auto unordered = input_of(3, 4, 256);
  std::swap(unordered.surfaces[0], unordered.surfaces[1]);
  auto bad_thumbnail = input_of(3, 4, 256);
  bad_thumbnail.surfaces[2].thumbnail.pop_back();
  auto unknown = input_of(3, 4, 256);
  unknown.landblocks[0].surfaces.push_back(0x0800FFFF);
  auto both = input_of(3, 4, 256);
  both.failures.push_back({0x08000001, "texture", "x", {}});
  auto zero_tile = input_of(0, 4, 256);
  zero_tile.tile = 0;
  zero_tile.landblocks.clear();

  struct Case {
    const char* name;
    fs::path dir;
    gallery::GalleryInput input;
    std::vector<std::string> causes;
  } cases[] = {
      {"parent is a file", tmp.path / "file" / "g", input_of(1, 4, 256),
       {"create folder " + (tmp.path / "file").string() + ": Not a directory"}},
      {"target is a file", tmp.path / "file", input_of(1, 4, 256),
       {(tmp.path / "file").string() + " exists and is not a folder"}},
      {"target is someone's folder", tmp.path / "person", input_of(1, 4, 256),
       {(tmp.path / "person").string() +
        " holds files and is not a gallery (no .quorvane-gallery inside); it is left as it is"}},
      {"unordered ids", tmp.path / "g", unordered, {"surface 0x08000000 out of ascending order"}},
      {"thumbnail size", tmp.path / "g", bad_thumbnail,
       {"surface 0x08000002: thumbnail of 47 bytes, not 4 x 4 RGB pixels"}},
      {"unknown surface", tmp.path / "g", unknown,
       {"landblock 0xA9B4 uses surface 0x0800FFFF, neither decoded nor failed"}},
      {"decoded and failed", tmp.path / "g", both,
       {"surface 0x08000001 both decoded and failed"}},
      {"tile 0", tmp.path / "g", zero_tile, {"the thumbnail edge is 0"}},
  };
  const auto before = listing(tmp.path);
  for (const auto& c : cases) {
    auto written = test_support::write_gallery(c.input, c.dir);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().message, "write gallery " + c.dir.string()) << c.name;
    EXPECT_EQ(written.error().causes, c.causes) << c.name;
    EXPECT_EQ(listing(tmp.path), before) << c.name;
  }
  // An empty folder is taken.
  EXPECT_TRUE(test_support::write_gallery(input_of(1, 4, 256), tmp.path / "empty").has_value());
  EXPECT_TRUE(fs::exists(tmp.path / "empty" / "index.html"));
}

// libpng's own refusals come back as errors through its longjmp, like the size checks before
// it; the same encoder then still works.
TEST(GalleryPng, RefusalsComeBackAsErrors) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    std::string error;
  } cases[] = {
      {0, 1, 0, "image size out of the PNG range"},
      {2, 2, 11, "pixel buffer does not match the image size"},
      {1'000'001, 1, 3'000'003, "Invalid IHDR data"},  // wider than libpng writes
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> pixels(c.bytes, 7);
    const auto png = pictures::encode_png_rgb(pixels, c.width, c.height);
    ASSERT_FALSE(png.has_value()) << c.width;
    EXPECT_EQ(png.error(), c.error);
  }
  const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6};
  const auto png = pictures::encode_png_rgb(pixels, 2, 1);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
}

// Every effort writes a file libpng reads back (its chunks' CRCs checked) as the same pixels,
// from a single pixel to a thumbnail, smooth or noise; the quick one is far smaller than the
// stored one where the picture compresses.
TEST(GalleryPng, EveryEffortReadsBackAsItsPixels) {
  std::mt19937 random(7);
  struct Picture {
    std::uint32_t width, height;
    bool noise;
  } pictures[] = {{1, 1, false}, {3, 2, true}, {64, 64, false}, {64, 64, true}, {17, 5, false}};
  for (const Picture& p : pictures) {
    std::vector<std::uint8_t> rgb(std::size_t{p.width} * p.height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = p.noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 3 % 251);
    std::size_t stored = 0;
    for (const pictures::PngEffort effort : {pictures::PngEffort::Stored, pictures::PngEffort::Fast, pictures::PngEffort::Quick}) {
      const auto png = pictures::encode_png_rgb(rgb, p.width, p.height, effort);
      ASSERT_TRUE(png.has_value()) << png.error();
      const auto back = pictures::decode_png_rgb(*png);
      ASSERT_TRUE(back.has_value()) << p.width << "x" << p.height << ": " << back.error();
      EXPECT_EQ(back->width, p.width);
      EXPECT_EQ(back->height, p.height);
      EXPECT_EQ(back->rgb, rgb) << p.width << "x" << p.height << " effort " << static_cast<int>(effort);
      if (effort == pictures::PngEffort::Stored) stored = png->size();
      if (effort == pictures::PngEffort::Quick && p.width == 64 && !p.noise) {
        EXPECT_LT(png->size(), stored / 4);
      }
    }
  }
  // A damaged chunk is refused by the reader: the CRCs are real.
  const std::vector<std::uint8_t> rgb(12, 9);
  auto png = pictures::encode_png_rgb(rgb, 2, 2, pictures::PngEffort::Quick);
  ASSERT_TRUE(png.has_value());
  (*png)[png->size() - 20] ^= 1;  // inside the IDAT chunk
  EXPECT_FALSE(pictures::decode_png_rgb(*png).has_value());
  // So is a damaged deflate stream under a CRC made to match it (the IDAT chunk follows the
  // 33 bytes of signature and IHDR; its data starts 8 bytes in).
  png = pictures::encode_png_rgb(rgb, 2, 2, pictures::PngEffort::Quick);
  ASSERT_TRUE(png.has_value());
  const std::size_t idat = 33;
  const std::size_t length = (std::size_t{(*png)[idat + 2]} << 8) | (*png)[idat + 3];
  (*png)[idat + 8 + length - 5] ^= 0x40;  // in the last deflate bytes, before the checksum
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = idat + 4; i < idat + 8 + length; ++i) {
    crc ^= (*png)[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) (*png)[idat + 8 + length + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  EXPECT_FALSE(pictures::decode_png_rgb(*png).has_value());
}

// A thumbnail is decoded whole before it is used: one cut short anywhere is refused, though
// libpng alone would fill in what is missing.
TEST(GalleryPng, APictureCutShortIsRefused) {
  std::vector<std::uint8_t> pixels(32 * 32 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  const auto png = pictures::encode_png_rgb(pixels, 32, 32);
  ASSERT_TRUE(png.has_value());
  const auto whole = pictures::decode_png_rgb(*png);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->rgb, pixels);
  for (const std::size_t size : {std::size_t{80}, png->size() / 2, png->size() - 12, png->size() - 1}) {
    const std::vector<std::uint8_t> cut(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(pictures::decode_png_rgb(cut).has_value()) << size << " of " << png->size() << " bytes";
  }
}

// A gallery named by a relative path that ends in "." or ".." (run from inside the gallery,
// or below it) is the folder it names, replaced like any other.
TEST(GalleryReplace, DotAndDotDotNameTheFolderItself) {
  TempDir tmp;
  const fs::path dir = tmp.path / "gallery";
  ASSERT_TRUE(test_support::write_gallery(input_of(600, 2, 256), dir).has_value());
  for (const char* name : {".", "../.."}) {
    const fs::path from = std::string(name) == "." ? dir : dir / "data" / "stats";
    const auto outcome = test_support::run_in_child(
        [&] {
          if (::chdir(from.c_str()) != 0) return 10;
          auto written = test_support::write_gallery(input_of(3, 2, 256), name);
          if (!written) {
            std::fputs(tools::format_report(written.error()).c_str(), stderr);
            return 11;
          }
          return 0;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(outcome.exit_status, 0) << name;
    EXPECT_TRUE(fs::exists(dir / "pictures" / "0.png")) << name;
    EXPECT_FALSE(fs::exists(dir / "pictures" / "1.png")) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1) << name;
    // Next round: a previous gallery with more pictures again.
    ASSERT_TRUE(test_support::write_gallery(input_of(600, 2, 256), dir).has_value());
  }
}

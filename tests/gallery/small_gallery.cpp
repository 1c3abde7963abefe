// Writes a small gallery with the gallery writer and, beside it, the expectations the
// browser test checks the page against (check_gallery.py --expect): every surface's audit
// row with its numbers in the audit document's forms, the failures, every landblock's
// surfaces. The numbers include the forms that a page formatting them itself would get
// wrong ("64.0", "1e+13", "2.5e-7", "null").
//
//   qv-gallery-fixture --gallery DIR --expect FILE [--twins N]
//
// --twins N adds N surfaces with one picture and one texture: a group larger than the
// hundred the details list.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "pictures/box_scale.hpp"
#include "tests/gallery/expectations.hpp"
#include "pictures/jpeg_encode.hpp"
#include "gallery/gallery.hpp"
#include "tests/gallery/staged_gallery.hpp"

namespace {

const char* const kCategories[] = {"Dirt", "Foliage", "Generic", "Lava", "Metal",
                                   "Sand", "Snow",    "Stone",   "Water", "Wood"};
const std::uint8_t kColours[][3] = {{120, 86, 52},  {70, 140, 60},   {128, 128, 128},
                                    {210, 70, 30},  {170, 180, 190}, {214, 192, 130},
                                    {240, 240, 245}, {110, 108, 100}};
constexpr std::uint32_t kTile = 16;
constexpr std::uint32_t kSurfaces = 45;
constexpr std::uint32_t kLandblocks = 130;
constexpr std::uint32_t kFirstId = 0x08000100;

float special(std::uint32_t i, float fallback) {
  switch (i % 9) {
    case 0: return 64.0f;
    case 1: return 0.1f;
    case 2: return 1e13f;
    case 3: return 2.5e-7f;
    case 4: return std::numeric_limits<float>::quiet_NaN();
    default: return fallback;
  }
}

gallery::GallerySurface make_surface(std::uint32_t i) {
  gallery::GallerySurface s;
  s.id = kFirstId + i * 3;
  auto& a = s.audit;
  a.did = fmt::format("0x{:08X}", s.id);
  // Uneven counts over eight of the ten categories.
  a.category = kCategories[(i * 5 + i / 4) % 8];
  // The rule that gives it (Dirt and Stone by two rules each); one surface's rule not known.
  constexpr std::uint32_t kRuleOf[] = {7, 4, 12, 1, 9, 6, 5, 10};
  const std::uint32_t k = (i * 5 + i / 4) % 8;
  s.rule = i == 40 ? 0 : kRuleOf[k] + ((k == 0 || k == 7) && i % 2 == 1 ? 1 : 0);
  a.surface_type = (i % 3 == 0) ? 0x1u : 0x112u + i;
  a.mean_rgb = {static_cast<float>(i) / 45.0f, 0.5f, 1.0f - static_cast<float>(i) / 90.0f};
  a.std_dev = {0.0625f, static_cast<float>(i) / 7.0f, 0.0f};
  a.luminance = static_cast<float>(i) / 3.0f;
  a.variance = special(i, 0.05f);
  a.dominant_hue = special(i + 1, static_cast<float>(i) * 8.0f);
  a.saturation = 0.333f;
  a.solid = i % 4 == 0;
  a.width = a.solid ? 1 : 64u << (i % 3);
  a.height = a.solid ? 1 : 32;
  // Coloured like its material, so that a screenshot reads as a gallery; textures get a
  // pattern of bricks, solids stay flat.
  const std::uint8_t* base = kColours[(i * 5 + i / 4) % 8];
  s.thumbnail.resize(kTile * kTile * 3);
  for (std::uint32_t y = 0; y < kTile; ++y) {
    for (std::uint32_t x = 0; x < kTile; ++x) {
      const bool mortar = !a.solid && (y % 4 == 0 || (x + (y / 4) * 3) % 8 == 0);
      const int shade = a.solid ? 0 : static_cast<int>((x * 7 + y * 13 + i * 5) % 23) - 11;
      std::uint8_t* px = &s.thumbnail[(y * kTile + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const int v = mortar ? base[c] / 2 : base[c] + shade;
        px[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return s;
}

gallery::GalleryInput make_input(std::uint32_t twins) {
  gallery::GalleryInput in;
  in.tile = kTile;
  in.pictures_per_atlas = 16;  // three atlases, the last one partly filled
  in.portal_dat = "fixture/client_portal.dat";
  in.cell_dat = "fixture/client_cell_1.dat";
  for (std::uint32_t i = 0; i < kSurfaces; ++i) in.surfaces.push_back(make_surface(i));
  for (std::uint32_t k = 0; k < twins; ++k) {
    gallery::GallerySurface s = make_surface(kSurfaces + k);
    s.fingerprint = "5eed0000000000000000000000000001";
    s.chain.texture = 0x06000777;
    in.surfaces.push_back(std::move(s));
  }
  in.failures = {
      {kFirstId + 1, "texture", "texture 0x06000101: palette 0x04000012: File ID 04000012 not found in provider", {}},
      {kFirstId + 2, "surface", "Binary read error: unexpected end of data <&> \"quoted\"", {}},
      {0x08FFFFFF, "pixels", "DXT1 data shorter than 8 x 8 pixels", {}},
  };
  // Keys spread over several high bytes (several landblock data files); the first surface is
  // used by every landblock (more than the hundred the details list), the others by some.
  for (std::uint32_t n = 0; n < kLandblocks; ++n) {
    gallery::GalleryLandblock lb;
    lb.key = static_cast<std::uint16_t>(n < 100 ? 0xA900 + n : 0x0010 + (n - 100) * 1237);
    lb.surfaces.push_back(in.surfaces[0].id);
    for (std::uint32_t i = 1; i < kSurfaces; ++i) {
      if ((n * 7 + i * 3) % 11 == 0) lb.surfaces.push_back(in.surfaces[i].id);
    }
    if (n % 10 == 3) lb.surfaces.push_back(in.failures[0].id);
    if (n == 42) lb.surfaces.push_back(in.failures[2].id);
    std::sort(lb.surfaces.begin(), lb.surfaces.end());
    in.landblocks.push_back(std::move(lb));
  }
  std::sort(in.landblocks.begin(), in.landblocks.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  // Records discovery could not read, with who asked for them (or not known).
  for (auto& lb : in.landblocks) {
    if (lb.key == 0xA903) {
      lb.problems = {{0x01000099, "mesh 0x01000099: File ID 01000099 not found in provider",
                      "landblock 0xA903 object 2"},
                     {0x03000001, "model 0x03000001: neither a mesh nor a setup id", ""}};
    }
  }
  // Who brings some surfaces in: a few meshes, setups and cells; the first surface more
  // meshes than the hundred listed.
  auto& first = in.surfaces[0].kinds;
  first[0].count = 150;
  for (std::uint32_t m = 0; m < 100; ++m) first[0].first.push_back(0x01000100 + m * 3);
  first[1] = {2, {0x02000001, 0x02000007}};
  in.surfaces[5].kinds[0] = {1, {0x01000042}};
  in.surfaces[5].kinds[2] = {2, {0xA9030100, 0xA9030102}};
  // The review aids: a doubt for every surface, the three nearest by id as similar ones, and
  // two suggested groups (Stone, Metal) over surfaces of other categories.
  for (std::uint32_t i = 0; i < kSurfaces; ++i) {
    auto& s = in.surfaces[i];
    s.doubt = static_cast<double>((i * 37) % 100) / 100.0;
    for (std::uint32_t k = 1; k <= 3; ++k) {
      s.similar.push_back({in.surfaces[(i + k) % kSurfaces].id, 0.125 * k});
    }
    const char* proposal = i % 5 == 1 ? "Stone" : i % 7 == 2 ? "Metal" : nullptr;
    if (proposal && s.audit.category != proposal) {
      s.suggested_category = proposal;
      s.suggestion_confidence = 0.5 + static_cast<double>(i) / 100.0;
      s.suggested_from = {in.surfaces[0].id, in.surfaces[3].id};
    }
  }
  // Larger views for every other surface: its thumbnail made 256 pixels wide.
  in.previews = [surfaces = in.surfaces](const worlddb::PreviewVisit& visit)
      -> std::expected<void, tools::Failure> {
    for (std::size_t i = 0; i < surfaces.size(); i += 2) {
      std::vector<std::uint8_t> rgba;
      for (std::size_t p = 0; p < surfaces[i].thumbnail.size(); p += 3) {
        rgba.insert(rgba.end(), surfaces[i].thumbnail.begin() + p, surfaces[i].thumbnail.begin() + p + 3);
        rgba.push_back(255);
      }
      const auto big = pictures::box_scale_rgb(rgba, kTile, kTile, 256, 128);
      auto jpeg = pictures::encode_jpeg_rgb(big, 256, 128);
      if (!jpeg) return std::unexpected(tools::Failure{"encode a larger view", {jpeg.error()}});
      if (auto r = visit(surfaces[i].id, *jpeg); !r) return std::unexpected(tools::Failure{"visit", r.error()});
    }
    return {};
  };
  gallery::derive_users(in);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, expect;
  std::uint32_t twins = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--gallery") dir = argv[i + 1];
    else if (flag == "--expect") expect = argv[i + 1];
    else if (flag == "--twins") twins = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
  }
  if (dir.empty() || expect.empty()) {
    std::fprintf(stderr, "usage: qv-gallery-fixture --gallery DIR --expect FILE [--twins N]\n");
    return 2;
  }
  const auto input = make_input(twins);
  if (auto written = test_support::write_gallery(input, dir); !written) {
    std::fputs(tools::format_report(written.error()).c_str(), stderr);
    return 1;
  }
  std::ofstream out(expect, std::ios::binary);
  out << gallery::expectations_json(input);
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", expect.c_str());
    return 1;
  }
  std::printf("gallery: %s\nexpectations: %s\n", dir.c_str(), expect.c_str());
  return 0;
}

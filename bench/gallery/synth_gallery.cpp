// Writes a synthetic gallery of any size (by default the size of a world: 14,000 surfaces,
// 27,000 landblocks of about 213 surfaces each) and prints what writing it cost: seconds,
// files, bytes. Deterministic for given options.
//
//   qv-gallery-synth --out DIR [--surfaces N] [--landblocks N] [--per-landblock N]
//                    [--tile N] [--per-atlas N] [--failures N] [--expect FILE]
//
// --expect also writes the expectations check_gallery.py checks the gallery against.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/gallery/expectations.hpp"
#include "gallery/gallery.hpp"
#include "tests/gallery/staged_gallery.hpp"

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
struct Random {
  // The whole sequence follows from this value; make_input always seeds it the same, so the same
  // options give the same gallery.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53, so the result lies in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Because unit() stays below 1, the result lies in 0 to n - 1: below(3) gives 0, 1 or 2, and
  // below(0) gives 0.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(unit() * n); }
};

struct Options {
  std::string out;
  std::uint32_t surfaces = 14000;
  std::uint32_t landblocks = 27000;
  std::uint32_t per_landblock = 213;
  std::uint32_t tile = 64;
  std::uint32_t per_atlas = gallery::GalleryInput{}.pictures_per_atlas;
  std::uint32_t failures = 40;
  std::string expect;
};

// Indexed alongside kWeights, whose ten entries sum to 1.
const char* const kCategories[] = {"Dirt", "Foliage", "Generic", "Lava", "Metal",
                                   "Sand", "Snow",    "Stone",   "Water", "Wood"};
// Roughly how often each category occurs in a world.
const double kWeights[] = {0.12, 0.16, 0.14, 0.02, 0.08, 0.06, 0.05, 0.22, 0.05, 0.10};

// A texture-like thumbnail: a base colour, a gradient, a few stripes and a little noise, so
// that it compresses about as well as a decoded texture does; every fourth one is solid.
std::vector<std::uint8_t> thumbnail(Random& r, std::uint32_t tile, bool solid) {
  // A solid tile draws four random numbers in all, and a non-solid one draws one more per pixel
  // channel, so the tile size and the solid flag shift every value drawn after this tile.
  std::vector<std::uint8_t> px(std::size_t{tile} * tile * 3);
  const int base[3] = {static_cast<int>(r.below(200)) + 20, static_cast<int>(r.below(200)) + 20,
                       static_cast<int>(r.below(200)) + 20};
  const int stripe = static_cast<int>(r.below(8)) + 3;
  for (std::uint32_t y = 0; y < tile; ++y) {
    for (std::uint32_t x = 0; x < tile; ++x) {
      for (int c = 0; c < 3; ++c) {
        int v = base[c];
        if (!solid) {
          // For a 64 tile, (x + y) * 24 / 64 runs from 0 to 47, so this offset runs from -12 to
          // +35; stripes add 18, noise -8 to +8, and the sum is clamped to 0-255.
          v += static_cast<int>((x + y) * 24 / tile) - 12;
          v += ((x / stripe + y / (stripe * 2)) % 3 == 0) ? 18 : 0;
          v += static_cast<int>(r.below(17)) - 8;
        }
        px[(std::size_t{y} * tile + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return px;
}

const char* pick_category(Random& r) {
  // Walks the cumulative weights: u = 0.3 leaves 0.18 after Dirt, 0.02 after Foliage, and goes
  // negative at Generic. If rounding leaves u non-negative after all ten, Dirt is returned.
  double u = r.unit();
  for (std::size_t i = 0; i < std::size(kWeights); ++i) {
    if ((u -= kWeights[i]) < 0) return kCategories[i];
  }
  return kCategories[0];
}

gallery::GalleryInput make_input(const Options& o) {
  // The order of every draw below is part of the output, so reordering any step changes the whole
  // gallery.
  Random r{0x51A7E5};
  gallery::GalleryInput in;
  in.tile = o.tile;
  in.pictures_per_atlas = o.per_atlas;
  in.portal_dat = "bench-world/full/client_portal.dat";
  in.cell_dat = "bench-world/full/client_cell_1.dat";
  // Ids spread like a real portal archive's: ascending with small gaps; some of them fail.
  std::vector<std::uint32_t> ids;
  std::uint32_t id = 0x08000000;
  // Ids start just above 0x08000000 and rise by 1 to 3 each, so they stay ascending and distinct.
  for (std::uint32_t i = 0; i < o.surfaces + o.failures; ++i) ids.push_back(id += 1 + r.below(3));
  std::vector<bool> failed(ids.size(), false);
  // Draws indices until exactly failures distinct ones are marked, redrawing any already marked;
  // ids has room because it holds surfaces + failures.
  for (std::uint32_t f = 0; f < o.failures;) {
    const auto at = r.below(static_cast<std::uint32_t>(ids.size()));
    if (!failed[at]) failed[at] = true, ++f;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (failed[i]) {
      // A failed id becomes a failure record, with its message numbers built from the index i, and
      // gets no surface.
      in.failures.push_back({ids[i], "texture",
                             fmt::format("texture 0x{:08X}: palette 0x{:08X}: File ID {:08X} not "
                                         "found in provider",
                                         0x06000000 + i, 0x04000000 + i, 0x04000000 + i),
                             {}});
      continue;
    }
    gallery::GallerySurface s;
    s.id = ids[i];
    auto& a = s.audit;
    a.did = fmt::format("0x{:08X}", s.id);
    a.category = pick_category(r);
    a.surface_type = r.below(2) ? 0x2 : 0x112;
    a.solid = r.below(4) == 0;
    for (auto& v : a.mean_rgb) v = static_cast<float>(r.unit());
    for (auto& v : a.std_dev) v = a.solid ? 0.0f : static_cast<float>(r.unit() * 0.3);
    a.luminance = static_cast<float>(r.unit());
    a.variance = static_cast<float>(r.unit() * 0.1);
    a.dominant_hue = static_cast<float>(r.unit() * 360);
    a.saturation = static_cast<float>(r.unit());
    a.width = a.solid ? 1 : 256;
    a.height = a.solid ? 1 : 256;
    s.thumbnail = thumbnail(r, o.tile, a.solid);
    in.surfaces.push_back(std::move(s));
  }
  // Each landblock: about half its surfaces from those many landblocks share, half from
  // anywhere; between 0.7 and 1.3 times the mean count.
  std::vector<bool> taken(ids.size(), false);
  std::vector<std::uint32_t> chosen;
  for (std::uint32_t n = 0; n < o.landblocks; ++n) {
    gallery::GalleryLandblock lb;
    // Spreads landblock numbers over the 16-bit key range: with 27,000 landblocks, n = 13,500 gets
    // key 32,768; past 65,536 landblocks, keys repeat.
    lb.key = static_cast<std::uint16_t>(std::uint64_t{n} * 65536 / std::max(o.landblocks, 1u));
    // per_landblock times 0.7 to 1.3, truncated and capped at ids.size(); 213 gives 149 to 276.
    // ids includes the failed ids, so landblocks can list them.
    const auto want = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(ids.size()),
        static_cast<std::uint32_t>(o.per_landblock * (0.7 + 0.6 * r.unit())));
    chosen.clear();
    while (chosen.size() < want) {
      const double u = r.unit();
      // Even picks cube u, which skews toward low indices (u = 0.5 lands an eighth of the way in),
      // so low ids are shared by many landblocks; odd picks are uniform. Indices already taken are
      // redrawn, so no landblock lists an id twice.
      const auto at = chosen.size() % 2 == 0
                          ? static_cast<std::uint32_t>(ids.size() * u * u * u)
                          : r.below(static_cast<std::uint32_t>(ids.size()));
      if (!taken[at]) {
        taken[at] = true;
        chosen.push_back(at);
      }
    }
    // ids ascend with index, so sorting the indices leaves each landblock's list ascending.
    std::sort(chosen.begin(), chosen.end());
    for (auto at : chosen) {
      // Clearing only the chosen flags resets taken for the next landblock without a pass over all
      // ids.
      taken[at] = false;
      lb.surfaces.push_back(ids[at]);
    }
    in.landblocks.push_back(std::move(lb));
  }
  gallery::derive_users(in);
  return in;
}

bool parse(std::string_view text, std::uint32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits in 32 bits: "12x", "-1" and values over 4294967295
  // all fail.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Arguments are read as flag and value pairs; a last flag with no value after it is not read at
  // all.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string_view value = argv[i + 1];
    bool ok = true;
    if (flag == "--out") o.out = value;
    else if (flag == "--surfaces") ok = parse(value, o.surfaces);
    else if (flag == "--landblocks") ok = parse(value, o.landblocks);
    else if (flag == "--per-landblock") ok = parse(value, o.per_landblock);
    else if (flag == "--tile") ok = parse(value, o.tile);
    else if (flag == "--per-atlas") ok = parse(value, o.per_atlas);
    else if (flag == "--failures") ok = parse(value, o.failures);
    else if (flag == "--expect") o.expect = value;
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "bad option %s %s\n", argv[i], argv[i + 1]);
      return 2;
    }
  }
  if (o.out.empty()) {
    std::fprintf(stderr,
                 "usage: qv-gallery-synth --out DIR [--surfaces N] [--landblocks N] "
                 "[--per-landblock N] [--tile N] [--per-atlas N] [--failures N] "
                 "[--expect FILE]\n");
    return 2;
  }
  // Building the input and writing the gallery are timed apart; the directory scan and the
  // expectations file fall outside both.
  const auto t0 = std::chrono::steady_clock::now();
  const auto input = make_input(o);
  const auto t1 = std::chrono::steady_clock::now();
  if (auto written = test_support::write_gallery(input, o.out); !written) {
    std::fputs(tools::format_report(written.error()).c_str(), stderr);
    return 1;
  }
  const auto t2 = std::chrono::steady_clock::now();
  std::uint64_t files = 0, bytes = 0, picture_files = 0, picture_bytes = 0, pairs = 0;
  // Counts every regular file under out, including any that were there before; a file counts as a
  // picture when its parent folder is named pictures.
  for (const auto& e : std::filesystem::recursive_directory_iterator(o.out)) {
    if (!e.is_regular_file()) continue;
    ++files;
    bytes += e.file_size();
    if (e.path().parent_path().filename() == "pictures") {
      ++picture_files;
      picture_bytes += e.file_size();
    }
  }
  // Pairs come from the input, so failed ids that landblocks list are counted too.
  for (const auto& lb : input.landblocks) pairs += lb.surfaces.size();
  if (!o.expect.empty()) {
    std::ofstream out(o.expect, std::ios::binary);
    out << gallery::expectations_json(input);
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", o.expect.c_str());
      return 1;
    }
  }
  const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
  fmt::print(
      "gallery {}: {} surfaces, {} failed, {} landblocks, {} landblock-surface pairs\n"
      "  input made in {:.2f} s; written in {:.2f} s\n"
      "  files {} ({} pictures), bytes {:.1f} MB ({:.1f} MB pictures), {} per atlas\n",
      o.out, input.surfaces.size(), input.failures.size(), input.landblocks.size(), pairs,
      seconds(t1 - t0), seconds(t2 - t1), files, picture_files, bytes / 1e6, picture_bytes / 1e6,
      o.per_atlas);
  return 0;
}

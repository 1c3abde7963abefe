// What the pictures of a world cost: for every decoded surface of a world database (read again
// from its portal archive), the time to make its thumbnail by sampling and by averaging, its
// larger view averaged, and the larger view's size as JPEG at several qualities and as PNG.
// One thread; compare the rows as ratios of one run.
//
//   qv-preview-sizes PORTAL_DAT WORLD_DB

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "pictures/box_scale.hpp"
#include "audit/contact_sheet.hpp"
#include "dat/database.hpp"
#include "pictures/jpeg_encode.hpp"
#include "pictures/png_encode.hpp"
#include "audit/surface_audit.hpp"
#include "worlddb/world_db.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qv-preview-sizes PORTAL_DAT WORLD_DB\n", stderr);
    return 2;
  }
  auto portal = dat::DatDatabase::open(argv[1]);
  if (!portal) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  auto world = worlddb::load_world_db(argv[2]);
  if (!world) {
    std::fputs(tools::format_report(world.error()).c_str(), stderr);
    return 1;
  }
  const int qualities[] = {60, 75, 85, 90};
  double decode_ms = 0, sample_ms = 0, box_ms = 0, preview_ms = 0, png_bytes = 0, pixels = 0;
  double jpeg_ms[4] = {}, jpeg_bytes[4] = {};
  std::size_t n = 0;
  for (const auto& row : world->surfaces) {
    if (!row.decoded()) continue;
    auto t = Clock::now();
    auto audit = tools::audit_surface(*portal, row.id);
    decode_ms += since(t);
    if (!audit) continue;
    ++n;
    t = Clock::now();
    auto sampled = tools::sample_tile(*audit, 64);
    sample_ms += since(t);
    t = Clock::now();
    auto thumb = pictures::box_scale_rgb(audit->rgba, audit->width, audit->height, 64, 64);
    box_ms += since(t);
    const auto [w, h] = pictures::preview_size(audit->width, audit->height);
    t = Clock::now();
    auto big = pictures::box_scale_rgb(audit->rgba, audit->width, audit->height, w, h);
    preview_ms += since(t);
    pixels += double(w) * h;
    for (int q = 0; q < 4; ++q) {
      t = Clock::now();
      auto jpeg = pictures::encode_jpeg_rgb(big, w, h, qualities[q]);
      jpeg_ms[q] += since(t);
      if (jpeg) jpeg_bytes[q] += double(jpeg->size());
    }
    if (auto png = pictures::encode_png_rgb(big, w, h)) png_bytes += double(png->size());
    if (sampled.size() != thumb.size()) return 1;  // both tile x tile RGB
  }
  if (n == 0) return 1;
  fmt::print("{} decoded surfaces, {:.0f} larger-view pixels each on average\n", n, pixels / n);
  fmt::print("per surface, ms: read, decoded and measured {:.3f}; thumbnail sampled {:.3f}, averaged {:.3f}; larger view averaged {:.3f}\n",
             decode_ms / n, sample_ms / n, box_ms / n, preview_ms / n);
  for (int q = 0; q < 4; ++q) {
    fmt::print("JPEG quality {}: {:.0f} bytes per surface ({:.2f} bits per pixel), encoded in {:.3f} ms\n",
               qualities[q], jpeg_bytes[q] / n, jpeg_bytes[q] * 8 / pixels, jpeg_ms[q] / n);
  }
  fmt::print("PNG (deflate level 1): {:.0f} bytes per surface; the raw RGB pixels {:.0f}\n",
             png_bytes / n, pixels * 3 / n);
  return 0;
}

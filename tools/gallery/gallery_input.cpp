#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "dat/error.hpp"
#include "gallery/gallery.hpp"
#include "gallery/thumbnail_pixels.hpp"
#include "run/parallel.hpp"

namespace gallery {

namespace {

// A row's statistic as the audit measured it: the database holds each float widened to a
// double, and NaN as NULL.
float stat(const std::optional<double>& v) {
  return v ? static_cast<float>(*v) : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

[[nodiscard]] std::expected<GalleryInput, tools::Failure> gallery_input(worlddb::WorldDb& db) {
  const auto failure = [](std::string cause) {
    return std::unexpected(tools::Failure{"read thumbnails", {std::move(cause)}});
  };
  GalleryInput input;
  input.tile = static_cast<std::uint32_t>(db.run.tile);
  input.portal_dat = db.run.portal_dat;
  input.cell_dat = db.run.cell_dat;
  input.key = fmt::format("{}|{}|{}", db.run.started_at, db.run.portal_dat, db.run.cell_dat);
  input.corrections = db.corrections;
  // The thumbnails to decode: which surface of the input, and its row.
  struct Picture {
    std::size_t at;
    worlddb::SurfaceRow* row;
  };
  std::vector<Picture> encoded;
  for (worlddb::SurfaceRow& s : db.surfaces) {
    if (!s.decoded()) {
      input.failures.push_back(GalleryFailure{s.id, s.failed_step.value_or(""),
                                              s.failure.value_or(""), std::move(s.landblock_keys),
                                              s.failed_record.value_or(""), s.surface_type,
                                              s.chain, std::move(s.users)});
      continue;
    }
    GallerySurface g;
    g.id = s.id;
    tools::SurfaceAudit& a = g.audit;
    a.did = s.did;
    a.category = *s.category;
    a.surface_type = s.surface_type.value_or(0);
    for (int i = 0; i < 3; ++i) {
      a.mean_rgb[i] = stat(s.stats[i]);
      a.std_dev[i] = stat(s.stats[3 + i]);
    }
    a.luminance = stat(s.stats[6]);
    a.variance = stat(s.stats[7]);
    a.dominant_hue = stat(s.stats[8]);
    a.saturation = stat(s.stats[9]);
    a.width = s.width.value_or(0);
    a.height = s.height.value_or(0);
    a.solid = s.solid.value_or(false);
    if (!s.thumbnail_png.empty()) encoded.push_back(Picture{input.surfaces.size(), &s});
    // Else the audit could not encode this one: no picture is kept (the atlas draws a flat
    // grey tile in its place), so that a database of such rows takes no memory for them.
    g.users = std::move(s.landblock_keys);
    g.rule_category = s.rule_category.value_or("");
    g.rule = s.rule.value_or(0);
    g.corrected = s.corrected;
    g.note = s.note.value_or("");
    g.fingerprint = s.fingerprint.value_or("");
    g.chain = s.chain;
    g.kinds = std::move(s.users);
    g.doubt = s.doubt;
    g.suggested_category = std::move(s.suggested_category);
    g.suggestion_confidence = s.suggestion_confidence;
    g.suggested_from = std::move(s.suggested_from);
    g.similar = std::move(s.similar);
    input.surfaces.push_back(std::move(g));
  }
  // Decoded on the arena's threads; a failure is the first surface's, in id order.
  std::vector<std::string> errors(encoded.size());
  tools::parallel_for_each_index(encoded.size(), 16, [&](std::size_t i) {
    worlddb::SurfaceRow& s = *encoded[i].row;
    auto pixels = decode_thumbnail(s.thumbnail_png, s.did, input.tile);
    if (!pixels) {
      errors[i] = std::move(pixels.error());
    } else {
      input.surfaces[encoded[i].at].thumbnail = std::move(*pixels);
      std::vector<std::uint8_t>().swap(s.thumbnail_png);
    }
  });
  for (std::string& e : errors)
    if (!e.empty()) return failure(std::move(e));
  input.landblocks.reserve(db.landblocks.size());
  for (worlddb::LandblockRow& l : db.landblocks)
    input.landblocks.push_back(GalleryLandblock{l.key, std::move(l.surface_ids), std::move(l.problems)});
  return input;
}

}  // namespace gallery

/*
 * Audits one surface record of the portal archive: it fetches and unpacks the record, then takes
 * RGBA pixels either from its solid colour or by following its texture list, texture and, for
 * paletted formats, palette. It then measures the pixels and lets the classifier pick a category
 * and a rule. Each failing step returns a SurfaceFailure that names the step, the record it worked
 * on and a reason built by record_reason. A SurfaceChain is filled in as records are read and
 * comes back with success and failure alike. audit_surface drops the chain, and add_audit files
 * either result into a SurfaceAudits tally.
 */
#include "audit/surface_audit.hpp"

#include <fmt/format.h>

#include <optional>

#include "dat/file_type/palette.hpp"
#include "dat/file_type/surface.hpp"
#include "dat/file_type/surface_texture.hpp"
#include "dat/file_type/texture.hpp"
#include "dat/surface_classify.hpp"
#include "audit/record_reason.hpp"
#include "audit/texture_failure.hpp"

namespace tools {

// A value outside the five enumerators falls through the switch and is named "surface", like the
// first step.
std::string_view audit_step_name(AuditStep step) {
  switch (step) {
    case AuditStep::Surface: return "surface";
    case AuditStep::TextureList: return "texture list";
    case AuditStep::Texture: return "texture";
    case AuditStep::Palette: return "palette";
    case AuditStep::Pixels: return "pixels";
  }
  return "surface";
}

namespace {

struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Builds the failure with no surface type and an empty chain; audit_surface_chain fills both in
// afterwards for failures below the surface record.
std::unexpected<SurfaceFailure> fail(std::uint32_t surface_id, AuditStep step,
                                     std::uint32_t record_id, std::string reason) {
  return std::unexpected(SurfaceFailure{surface_id, step, record_id, std::nullopt, std::move(reason), {}});
}

// Walks texture list, texture and pixels for one surface. Each id, and the texture's stated
// format, size and data length, goes into `chain` as soon as it is known, so a failure later in
// the walk still shows how far the read got.
[[nodiscard]] std::expected<Image, SurfaceFailure> texture_image(const dat::DatDatabase& portal,
                                                   std::uint32_t surface_id,
                                                   std::uint32_t list_id, SurfaceChain& chain) {
  chain.texture_list = list_id;
  // Every list failure, an empty list included, is reported at the TextureList step with the
  // list's own id as the record.
  const auto list_failed = [&](std::string_view detail) {
    return fail(surface_id, AuditStep::TextureList, list_id, record_reason("texture list", list_id, detail));
  };
  auto list_bytes = portal.get_file(list_id);
  if (!list_bytes) return list_failed(list_bytes.error().message());
  auto list = dat::SurfaceTexture::unpack(*list_bytes);
  if (!list) return list_failed(list.error().text());
  if (list->textures.empty()) return list_failed("no textures");

  // Only the list's last texture is decoded; earlier entries are never read.
  const std::uint32_t texture_id = list->textures.back();
  chain.texture = texture_id;
  // Texture, palette and pixel failures all quote the texture as the outer record, so the reason
  // reads "texture ...: palette ...: ...", while record_id names the record the step itself worked
  // on.
  const auto texture_failed = [&](AuditStep step, std::uint32_t record_id, std::string detail) {
    return fail(surface_id, step, record_id, record_reason("texture", texture_id, detail));
  };
  auto texture_bytes = portal.get_file(texture_id);
  if (!texture_bytes) return texture_failed(AuditStep::Texture, texture_id, texture_bytes.error().message());
  auto texture = dat::Texture::unpack(*texture_bytes);
  if (!texture) return texture_failed(AuditStep::Texture, texture_id, texture.error().message());
  chain.format = texture_format_name(texture->format());
  chain.texture_width = static_cast<std::uint32_t>(texture->width);
  chain.texture_height = static_cast<std::uint32_t>(texture->height);
  chain.texture_bytes = static_cast<std::uint32_t>(texture->source_data.size());

  // The fetch answers the conversion with its fixed texts; the reason of a failed fetch is
  // kept beside them, in the audit's own words.
  std::optional<std::string> palette_reason;
  std::uint32_t palette_id = 0;
  // The callback runs only when the conversion asks for a palette. It stores the id in palette_id
  // and the chain before fetching, so a failed fetch is still charged to that palette.
  auto rgba = texture->to_rgba8([&](std::uint32_t id) -> std::expected<dat::Palette, std::string> {
    palette_id = id;
    chain.palette = id;
    auto bytes = portal.get_file(id);
    if (!bytes) {
      palette_reason = record_reason("palette", id, bytes.error().message());
      return std::unexpected(fmt::format("0x{:08X}: {}", id, bytes.error().message()));
    }
    auto palette = dat::Palette::unpack(*bytes);
    if (!palette) {
      palette_reason = record_reason("palette", id, palette.error().text());
      return std::unexpected(fmt::format("Palette::unpack 0x{:08X}: {}", id, palette.error().text()));
    }
    return std::move(*palette);
  });
  // A palette-fetch error goes to the Palette step only when the callback left its own reason. Any
  // other conversion error, or a palette error without one, becomes a Pixels failure worded by
  // texture_failure_text.
  if (!rgba) {
    if (rgba.error().is<dat::TextureDecodeError::PaletteFetch>() && palette_reason)
      return texture_failed(AuditStep::Palette, palette_id, *palette_reason);
    return texture_failed(AuditStep::Pixels, texture_id, texture_failure_text(rgba.error(), *texture));
  }
  return Image{std::move(*rgba), static_cast<std::uint32_t>(texture->width),
               static_cast<std::uint32_t>(texture->height)};
}

}  // namespace

// Failures at the surface record itself carry no surface type and an empty chain; failures further
// down get the surface's type and the chain as far as it was read.
[[nodiscard]] std::expected<AuditedSurface, SurfaceFailure> audit_surface_chain(const dat::DatDatabase& portal,
                                                                  std::uint32_t surface_id) {
  SurfaceChain chain;
  auto bytes = portal.get_file(surface_id);
  if (!bytes)
    return fail(surface_id, AuditStep::Surface, surface_id,
                record_reason("surface", surface_id, bytes.error().message()));
  auto surface = dat::Surface::unpack(*bytes);
  if (!surface)
    return fail(surface_id, AuditStep::Surface, surface_id,
                record_reason("surface", surface_id, surface.error().text()));

  Image image;
  bool solid = false;
  // A solid colour becomes a single pixel, unpacked with alpha in the top byte and red, green,
  // blue below it: 0x80FF2010 gives R 0xFF, G 0x20, B 0x10, A 0x80. The chain stays empty.
  if (surface->color_value) {
    const std::uint32_t c = *surface->color_value;
    image.rgba = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)};
    image.width = 1;
    image.height = 1;
    solid = true;
  } else {
    auto textured = texture_image(portal, surface_id, surface->texture_refs->orig_texture_id, chain);
    if (!textured) {
      textured.error().surface_type = surface->surface_type;
      textured.error().chain = std::move(chain);
      return std::unexpected(std::move(textured.error()));
    }
    image = std::move(*textured);
  }

  // The stats are taken over whichever image was obtained, so a solid surface is measured as one
  // pixel.
  const dat::SurfaceStats stats = dat::compute_stats(image.rgba, image.width, image.height);
  const dat::Classification decided = dat::classify_with_rule(stats, surface->surface_type);
  const dat::MaterialCategory category = decided.category;

  // `solid` tells a 1x1 colour apart from a decoded texture of the same size.
  Decoded d;
  d.audit.did = fmt::format("0x{:08X}", surface_id);
  d.audit.category = std::string(dat::category_name(category));
  d.audit.surface_type = surface->surface_type;
  d.audit.mean_rgb = stats.mean_rgb;
  d.audit.std_dev = stats.std_dev;
  d.audit.luminance = stats.luminance;
  d.audit.variance = stats.variance;
  d.audit.dominant_hue = stats.dominant_hue;
  d.audit.saturation = stats.saturation;
  d.audit.width = image.width;
  d.audit.height = image.height;
  d.audit.solid = solid;
  d.rgba = std::move(image.rgba);
  d.width = image.width;
  d.height = image.height;
  return AuditedSurface{std::move(d), std::move(chain), decided.rule};
}

// Keeps only the decoded record; the chain and the deciding rule are discarded.
[[nodiscard]] SurfaceAuditResult audit_surface(const dat::DatDatabase& portal, std::uint32_t surface_id) {
  auto audited = audit_surface_chain(portal, surface_id);
  if (!audited) return std::unexpected(std::move(audited.error()));
  return std::move(audited->decoded);
}

// Counts are keyed by the category name stored in the audit. Results are appended in call order,
// so the ascending id order the struct describes depends on the caller.
void add_audit(SurfaceAudits& audits, SurfaceAuditResult result) {
  if (!result) {
    audits.failed.push_back(std::move(result.error()));
    return;
  }
  ++audits.counts[result->audit.category];
  audits.decoded.push_back(std::move(*result));
}

}  // namespace tools

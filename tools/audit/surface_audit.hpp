#pragma once
// The audit of one surface: read it, obtain its RGBA pixels, measure and classify them. The
// result is a value, the audited surface or why it could not be audited; nothing is printed
// here, each command's driver decides what to say.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_record.hpp"
#include "dat/database.hpp"

namespace tools {

// The step of a surface's audit that failed.
enum class AuditStep : std::uint8_t {
  Surface,      // fetching or reading the surface record
  TextureList,  // fetching or reading its texture list, or the list is empty
  Texture,      // fetching or reading the texture record
  Palette,      // fetching or reading the palette a paletted texture names
  Pixels,       // converting the texture to RGBA
};

// "surface", "texture list", "texture", "palette", "pixels".
std::string_view audit_step_name(AuditStep step);

// What a textured surface is made of, as far as its audit read it; empty for a solid colour.
struct SurfaceChain {
  std::optional<std::uint32_t> texture_list;
  std::optional<std::uint32_t> texture;        // the list's last texture, the one decoded
  std::optional<std::uint32_t> palette;        // when the texture's format uses one
  std::optional<std::string> format;           // "DXT1", "P8", "A8R8G8B8", … or "code N"
  std::optional<std::uint32_t> texture_width;  // as the texture record states them
  std::optional<std::uint32_t> texture_height;
  std::optional<std::uint32_t> texture_bytes;  // its pixel data's size as stored
};

struct SurfaceFailure {
  std::uint32_t surface_id = 0;
  AuditStep step = AuditStep::Surface;
  std::uint32_t record_id = 0;  // the id of the record the failing step worked on
  std::optional<std::uint32_t> surface_type;  // when the surface record itself was read
  // The whole chain, outermost record first, e.g.
  // "texture 0x06001234: palette 0x04000012: File ID 04000012 not found in provider".
  std::string reason;
  SurfaceChain chain;
};

// A decoded surface and what it is made of.
struct AuditedSurface {
  Decoded decoded;
  SurfaceChain chain;
  std::uint8_t rule = 12;  // the number of the classifier's rule that decided the category
};

using SurfaceAuditResult = std::expected<Decoded, SurfaceFailure>;

// Audits one surface of the portal archive. The decoded record holds the measured image.
[[nodiscard]] SurfaceAuditResult audit_surface(const dat::DatDatabase& portal, std::uint32_t surface_id);
// The same audit, keeping what the surface is made of (on failure: as far as it was read).
[[nodiscard]] std::expected<AuditedSurface, SurfaceFailure> audit_surface_chain(const dat::DatDatabase& portal,
                                                                  std::uint32_t surface_id);

// The audits of a set of surfaces, in ascending id order, and the category counts of those
// that decoded.
struct SurfaceAudits {
  std::vector<Decoded> decoded;  // ascending surface id order
  std::vector<SurfaceFailure> failed;  // ascending surface id order
  CategoryCounts counts;
};

// Adds one result to the audits: a decoded surface is counted and appended, a failure kept.
void add_audit(SurfaceAudits& audits, SurfaceAuditResult result);

}  // namespace tools

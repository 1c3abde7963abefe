/*
 * Turns a finished world audit into the gallery writer's input and writes the gallery. Decoded
 * surfaces go in with their result and thumbnail, failed ones with the name of the failing step
 * and its reason, and each landblock with its surfaces' ids.
 */
#include "gallery_input.hpp"

#include "gallery.hpp"

namespace world {

std::expected<void, tools::Failure> write_world_gallery(const std::filesystem::path& dir,
                                                        std::uint32_t tile, const RunInfo& run,
                                                        WorldAudit& audit) {
  gallery::GalleryInput input;
  input.tile = tile;
  input.portal_dat = run.portal_dat;
  input.cell_dat = run.cell_dat;
  for (SurfaceOutcome& s : audit.surfaces) {
    if (s.result) {
      // The thumbnail is moved, not copied, which leaves the audit's thumbnail emptied; this is
      // why `audit` is taken by non-const reference.
      input.surfaces.push_back(gallery::GallerySurface{s.id, *s.result, std::move(s.thumbnail)});
    } else {
      const tools::SurfaceFailure& f = s.result.error();
      input.failures.push_back(
          gallery::GalleryFailure{s.id, std::string(tools::audit_step_name(f.step)), f.reason});
    }
  }
  input.landblocks.reserve(audit.landblocks.size());
  for (const LandblockAudit& l : audit.landblocks) {
    gallery::GalleryLandblock lb{l.key, {}};
    lb.surfaces.reserve(l.surfaces.size());
    // A landblock holds indexes into audit.surfaces, but the gallery wants ids, so each index is
    // looked up: index 3 becomes audit.surfaces[3].id.
    for (const std::uint32_t s : l.surfaces) lb.surfaces.push_back(audit.surfaces[s].id);
    input.landblocks.push_back(std::move(lb));
  }
  return gallery::write_gallery(input, dir);
}

}  // namespace world

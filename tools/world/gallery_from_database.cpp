#include "world/gallery_from_database.hpp"

#include "gallery/gallery.hpp"
#include "worlddb/world_db.hpp"

namespace world {

[[nodiscard]] std::expected<void, tools::Failure> write_gallery_from_database(const std::filesystem::path& db,
                                                                const std::filesystem::path& folder,
                                                                const std::filesystem::path& dir,
                                                                const std::atomic<bool>& stop) {
  auto world = worlddb::load_world_db(db, {.thumbnails = true, .stop = &stop});
  if (!world) return std::unexpected(std::move(world.error()));
  auto input = gallery::gallery_input(*world);
  if (!input) return std::unexpected(std::move(input.error()));
  world->surfaces.clear();  // the thumbnails are held once, in the input
  input->previews = [&](const worlddb::PreviewVisit& visit) {
    return worlddb::load_previews(db, visit, &stop);
  };
  return gallery::write_gallery(*input, folder, dir, stop);
}

}  // namespace world

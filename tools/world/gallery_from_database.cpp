#include "world/gallery_from_database.hpp"

#include "gallery/gallery.hpp"
#include "worlddb/memory_need.hpp"
#include "worlddb/world_db.hpp"

namespace world {

namespace {

// What the gallery builds per surface beyond the loaded rows: its entry in the page data and
// the text of it, measured on a world of 200,000 surfaces (2.3 KiB a surface in all, the rows
// included), with room to spare.
constexpr std::uint64_t kGalleryPerSurface = 1536;

}  // namespace

[[nodiscard]] std::expected<void, tools::Failure> write_gallery_from_database(const std::filesystem::path& db,
                                                                const std::filesystem::path& folder,
                                                                const std::filesystem::path& dir,
                                                                const std::atomic<bool>& stop) {
  // What the rows and the gallery's own data will take is counted before they are read: a
  // database too large for the memory this run has is refused at once.
  worlddb::MemoryBudget budget;
  worlddb::MemoryBudget* counted = nullptr;
  if (const auto room = worlddb::memory_room()) {
    budget.left = room->bytes;
    budget.limit = room->limit;
    budget.per_surface = kGalleryPerSurface;
    budget.purpose = "writing its gallery";
    counted = &budget;
  }
  auto world = worlddb::load_world_db(db, {.thumbnails = true, .budget = counted, .stop = &stop});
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

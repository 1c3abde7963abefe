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
  // The atlases are made from the thumbnails while the loader reads the users and the
  // landblocks' surfaces (most of the reading, on this thread alone).
  gallery::GalleryWriter writer(folder, dir, stop);
  const std::uint32_t per_atlas = gallery::GalleryInput{}.pictures_per_atlas;
  auto reader = worlddb::WorldDbReader::open(
      db, {.thumbnails = true,
           .thumbnails_read =
               [&](const worlddb::RunRow& run, std::vector<worlddb::ThumbnailRow> thumbnails) {
                 writer.start_pictures(static_cast<std::uint32_t>(run.tile), per_atlas, std::move(thumbnails));
               },
           .budget = counted,
           .stop = &stop});
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto input = gallery::gallery_input(reader->world);
  if (!input) return std::unexpected(std::move(input.error()));
  reader->world.surfaces.clear();
  // The larger views from the same connection and read transaction: the same state of the
  // same file as the rest, whatever replaced it meanwhile.
  input->previews = [&](const worlddb::PreviewVisit& visit) { return reader->each_preview(visit, &stop); };
  return writer.finish(*input);
}

}  // namespace world

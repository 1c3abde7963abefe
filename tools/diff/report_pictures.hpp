#pragma once
// The pictures of one changed surface in the report: its old and new thumbnails as the
// databases hold them (pictures/ID-old.png, pictures/ID-new.png; one picture for both,
// pictures/ID-same.png, when the two are the same pixels) and, for a change of pixels, the
// difference picture (pictures/ID-diff.png).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "page/folder_files.hpp"  // page::Causes
#include "worlddb/world_db.hpp"

namespace diff {

enum class DifferenceState : std::uint8_t {
  None,     // not a change of pixels
  Picture,  // the difference picture is written
  Equal,    // the thumbnails are equal: the change lies between the sampled pixels
  Sizes,    // the thumbnails differ in size: no pixel-by-pixel picture
};

struct EntryPictures {
  bool old_picture = false;  // pictures/ID-old.png written
  bool new_picture = false;
  bool same_picture = false;  // both sides are pictures/ID-same.png (their thumbnails are equal)
  DifferenceState difference = DifferenceState::None;
  std::uint64_t differing = 0;  // pixels marked in the difference picture
  std::uint32_t old_size = 0;   // thumbnail edges, when written
  std::uint32_t new_size = 0;
};

// "pictures/08000100-old.png" for id 0x08000100 and side "old", "new", "same" or "diff".
std::string picture_name(std::uint32_t id, std::string_view side);

// Writes the pictures of surface `id` into `root` (its pictures/ folder exists): the
// thumbnail of each side that decoded, and the difference picture when `pixels` is set
// and both sides have one. Every thumbnail is decoded first, so that the page never shows
// a broken picture: a damaged or missing one fails the report, naming the surface.
[[nodiscard]] std::expected<EntryPictures, page::Causes> write_entry_pictures(
    const std::filesystem::path& root, std::uint32_t id, const worlddb::SurfaceRow* old_row,
    const worlddb::SurfaceRow* new_row, bool pixels);

}  // namespace diff

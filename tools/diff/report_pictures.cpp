/*
 * Writes the pictures of one changed surface into the report folder. Each side's thumbnail is
 * decoded first, to check that it is a picture the page can show. The PNG bytes the database holds
 * are then written unchanged, as one shared "same" file when both sides decode to equal pixels.
 * When `pixels` is set and both sides exist, a difference picture is computed, encoded and
 * written. The returned EntryPictures records which files exist, the thumbnail edges and the state
 * of the difference.
 */
#include "diff/report_pictures.hpp"

#include <fmt/format.h>

#include <optional>

#include "diff/difference_picture.hpp"
#include "page/folder_files.hpp"
#include "pictures/png_encode.hpp"

namespace diff {

namespace {

// The thumbnail of one side, decoded (and so known to be a picture the page can show).
[[nodiscard]] std::expected<std::optional<pictures::RgbImage>, page::Causes> read_thumbnail(
    std::uint32_t id, const worlddb::SurfaceRow* row, std::string_view side) {
  // A missing row, or a surface that did not decode, is not an error: that side simply has no
  // picture. A decoded row whose thumbnail is absent or damaged fails the report.
  if (row == nullptr || !row->decoded()) return std::nullopt;
  if (row->thumbnail_png.empty()) {
    return std::unexpected(page::Causes{
        fmt::format("surface 0x{:08X}: no thumbnail in the {} database", id, side)});
  }
  auto image = pictures::decode_png_rgb(row->thumbnail_png);
  if (!image) {
    return std::unexpected(page::Causes{
        fmt::format("surface 0x{:08X}: its thumbnail in the {} database", id, side),
        image.error()});
  }
  // The width check also rejects an empty 0 x 0 image; a 64 x 32 thumbnail fails as not square.
  if (image->width == 0 || image->width != image->height) {
    return std::unexpected(page::Causes{fmt::format(
        "surface 0x{:08X}: its thumbnail in the {} database is {} x {} pixels, not square", id,
        side, image->width, image->height)});
  }
  return std::optional<pictures::RgbImage>(std::move(*image));
}

}  // namespace

// The id is upper-case hex padded to eight digits, so every name has the same width: id 0x1F with
// side "new" gives "pictures/0000001F-new.png".
std::string picture_name(std::uint32_t id, std::string_view side) {
  return fmt::format("pictures/{:08X}-{}.png", id, side);
}

[[nodiscard]] std::expected<EntryPictures, page::Causes> write_entry_pictures(
    const std::filesystem::path& root, std::uint32_t id, const worlddb::SurfaceRow* old_row,
    const worlddb::SurfaceRow* new_row, bool pixels) {
  // Both sides are read before anything is written, so a bad thumbnail on either side fails the
  // entry with none of its files written.
  auto old_image = read_thumbnail(id, old_row, "old");
  if (!old_image) return std::unexpected(std::move(old_image.error()));
  auto new_image = read_thumbnail(id, new_row, "new");
  if (!new_image) return std::unexpected(std::move(new_image.error()));

  EntryPictures out;
  // The databases' own PNG bytes: nothing is encoded again for the two sides. Two equal
  // thumbnails (a change of usage, type or category alone, or of pixels the thumbnails do not
  // sample) are one file that both sides show.
  if (*old_image && *new_image && (*old_image)->width == (*new_image)->width &&
      (*old_image)->height == (*new_image)->height && (*old_image)->rgb == (*new_image)->rgb) {
    // new_row is not null here, since a side holds an image only when read_thumbnail found a
    // decoded row.
    if (auto w = page::write_file(root, picture_name(id, "same"), new_row->thumbnail_png); !w) {
      return std::unexpected(std::move(w.error()));
    }
    out.old_picture = out.new_picture = out.same_picture = true;
    out.old_size = out.new_size = (*new_image)->width;
    // Without `pixels` the change is not one of pixels, so the difference stays None.
    if (pixels) out.difference = DifferenceState::Equal;
    return out;
  }
  if (*old_image) {
    if (auto w = page::write_file(root, picture_name(id, "old"), old_row->thumbnail_png); !w) {
      return std::unexpected(std::move(w.error()));
    }
    out.old_picture = true;
    out.old_size = (*old_image)->width;
  }
  if (*new_image) {
    if (auto w = page::write_file(root, picture_name(id, "new"), new_row->thumbnail_png); !w) {
      return std::unexpected(std::move(w.error()));
    }
    out.new_picture = true;
    out.new_size = (*new_image)->width;
  }
  // A difference needs both sides; with only one, the state stays None even when `pixels` is set.
  if (!pixels || !*old_image || !*new_image) return out;

  auto picture = difference_picture(**old_image, **new_image);
  // No picture from difference_picture is recorded as Sizes, and no diff file is written.
  if (!picture) {
    out.difference = DifferenceState::Sizes;
    return out;
  }
  out.differing = picture->differing;
  // With no pixel marked, no diff file is written and the state is Equal.
  if (picture->differing == 0) {
    out.difference = DifferenceState::Equal;
    return out;
  }
  const auto& image = picture->image;
  auto png = pictures::encode_png_rgb(image.rgb, image.width, image.height);
  const std::string name = picture_name(id, "diff");
  if (!png) return std::unexpected(page::Causes{fmt::format("encode {}", name), png.error()});
  if (auto w = page::write_file(root, name, *png); !w) return std::unexpected(std::move(w.error()));
  out.difference = DifferenceState::Picture;
  return out;
}

}  // namespace diff

#pragma once
// A gallery written at `dir` through the writer quorvane-world uses, staged and put in place
// as a run does.

#include "gallery/gallery.hpp"
#include "tests/support/staged_folder.hpp"

namespace test_support {

[[nodiscard]] inline std::expected<void, tools::Failure> write_gallery(const gallery::GalleryInput& input,
                                                                       const std::filesystem::path& dir) {
  return write_staged_folder(dir, gallery::gallery_context(dir), gallery::gallery_folder_kind(),
                             [&](const std::filesystem::path& folder, const std::atomic<bool>& stop) {
                               return gallery::write_gallery(input, folder, dir, stop);
                             });
}

}  // namespace test_support

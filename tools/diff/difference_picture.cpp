#include "difference_picture.hpp"

namespace diff {

std::optional<DifferencePicture> difference_picture(const gallery::RgbImage& old_thumbnail,
                                                    const gallery::RgbImage& new_thumbnail) {
  if (old_thumbnail.width != new_thumbnail.width ||
      old_thumbnail.height != new_thumbnail.height ||
      old_thumbnail.rgb.size() != new_thumbnail.rgb.size()) {
    return std::nullopt;
  }
  DifferencePicture out;
  out.image.width = new_thumbnail.width;
  out.image.height = new_thumbnail.height;
  out.image.rgb.resize(new_thumbnail.rgb.size());
  for (std::size_t p = 0; p + 2 < new_thumbnail.rgb.size(); p += 3) {
    const std::uint8_t* a = &old_thumbnail.rgb[p];
    const std::uint8_t* b = &new_thumbnail.rgb[p];
    std::uint8_t* o = &out.image.rgb[p];
    if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
      o[0] = kMarked[0];
      o[1] = kMarked[1];
      o[2] = kMarked[2];
      ++out.differing;
    } else {
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(b[c] / 3);
    }
  }
  return out;
}

}  // namespace diff

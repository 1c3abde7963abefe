#pragma once
// The expectations that check_gallery.py holds a gallery to, from the writer's own input:
// every surface's audit row (its numbers as the audit document writes them), the failures,
// every landblock's surfaces. For galleries whose input is in hand (fixtures, benchmarks).

#include <string>

#include "gallery/gallery.hpp"

namespace gallery {

std::string expectations_json(const GalleryInput& input);

// Fills every surface's and failure's users from the landblocks' lists, as a world database
// lists them, for inputs built by hand.
void derive_users(GalleryInput& input);

}  // namespace gallery

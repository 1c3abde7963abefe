#pragma once
// The gallery page's own files (index.html, its script), embedded at build time from
// tools/gallery/page/; the shared ones are page::shared_assets().

#include <span>

#include "page/page_assets.hpp"

namespace gallery {

std::span<const page::PageAsset> page_assets();

}  // namespace gallery

#pragma once
// The gallery page's own files (index.html, its style sheet and script), embedded at build
// time from tools/gallery/page/.

#include <span>
#include <string_view>

namespace gallery {

struct PageAsset {
  std::string_view name;  // file name inside the gallery folder
  std::span<const unsigned char> bytes;
};

std::span<const PageAsset> page_assets();

}  // namespace gallery

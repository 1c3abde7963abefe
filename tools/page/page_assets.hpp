#pragma once
// A page's files embedded at build time (by embed_page.cmake), and the ones both pages share:
// the style sheet and common.js, from tools/page/shared/.

#include <span>
#include <string_view>

namespace page {

struct PageAsset {
  std::string_view name;  // file name inside the page's folder
  std::span<const unsigned char> bytes;
};

// The files every page written from a database carries beside its own.
std::span<const PageAsset> shared_assets();

}  // namespace page

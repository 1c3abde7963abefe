#pragma once
// The report page's own files (index.html, its script and style sheet), embedded at build
// time from tools/diff/page/. The report also carries the gallery's shared files (its style
// sheet and common.js, see gallery::page_assets).

#include <span>

#include "page_assets.hpp"  // gallery::PageAsset

namespace diff {

std::span<const gallery::PageAsset> report_page_assets();

}  // namespace diff

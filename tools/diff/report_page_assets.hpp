#pragma once
// The report page's own files (index.html, its script and style sheet), embedded at build
// time from tools/diff/page/; the shared ones are page::shared_assets().

#include <span>

#include "page/page_assets.hpp"

namespace diff {

std::span<const page::PageAsset> report_page_assets();

}  // namespace diff

#pragma once
// What the patched sample changes, derived from the two worlds as built: one tab-separated
// row per surface or landblock that differs between the first and the patched version, with
// the kinds of change a comparison of their whole-world audits must report.
//
// Lines starting with '#' are comments. The first other line names the columns:
//   object   surface | landblock
//   id       0x and eight (surface) or four (landblock) upper-case hex digits
//   changes  comma-separated kinds, in this order: for a surface added, removed, pixels,
//            surface_type, category, failed, fixed, reason, usage; for a landblock added,
//            removed, surfaces
//   what     the surface's description (the patched one unless removed), or for a landblock
//            the surfaces it gained (+) and lost (-)

#include <string>

#include "samples/src/world.hpp"

namespace sample {

inline constexpr const char* kPatchName = "sample-patch.tsv";

std::string patch_text(const SampleWorld& first, const SampleWorld& patched);

}  // namespace sample

#pragma once
// The gallery's data files: JavaScript files that hand one JSON value each to the page's
// global qvGallery(name, value), because a page opened from file:// may load scripts but
// may not fetch files.
//
//   data/gallery.js            what the first screen needs: run facts and the gallery's
//                              key, category names, the classifier's category list and
//                              rules, every surface's id, category, deciding rule, landblock
//                              count and picture size, the corrected ones with the rules' category,
//                              the run's corrections, the failures with their reasons, chain
//                              and users, the review aids (doubt, suggestions) when the
//                              database has them, the groups of identical pictures and of
//                              one texture, every landblock key
//   data/stats/N.js            surfaces N*stats_shard onwards: the audit row (its numbers as
//                              strings in the audit document's forms), the landblocks that
//                              use each one (count, first hundred), and the rest of the
//                              details: rule, fingerprint, chain, users per kind, twins,
//                              similar surfaces, larger view
//   data/landblocks/HH.js      the landblocks whose key starts with byte HH: their surface
//                              ids, ascending, and their unreadable records
//   previews/XXXXXXXX.jpg      a surface's larger view, loaded when its details open
//
// Records are objects with named members; what holds one value per surface (category, rule,
// landblock count, picture size, doubt) is one array per name, in the ids' order, so that the
// first screen of a world stays small.
//
// Lists of ascending integers are written as base-36 differences joined by commas
// ("27wr28,1,a" is 134217728, 134217729, 134217739): the landblock lists are 5.8 million
// ids at world size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "gallery/atlas.hpp"
#include "gallery/gallery.hpp"

namespace gallery {

inline constexpr std::size_t kStatsShard = 512;

struct DataFile {
  std::string name;  // relative to the gallery folder, e.g. "data/stats/3.js"
  std::string text;
};

// Appends the base-36 differences of `values` (ascending).
void append_deltas(std::string& out, const std::vector<std::uint32_t>& values);

// Every data file of the gallery. The input is valid (see validate_input in gallery.cpp).
// `previews`: the surfaces whose larger view is in the folder (previews/ID.jpg).
std::vector<DataFile> build_data_files(const GalleryInput& input, const AtlasLayout& layout,
                                       std::size_t atlas_count,
                                       const std::unordered_set<std::uint32_t>& previews = {});
// The same in two parts, which depend on nothing of each other: data/gallery.js and the
// surfaces' files, and the landblocks' files (most of the text of a world's: every pair).
std::vector<DataFile> build_surface_files(const GalleryInput& input, const AtlasLayout& layout,
                                          std::size_t atlas_count,
                                          const std::unordered_set<std::uint32_t>& previews);
std::vector<DataFile> build_landblock_files(const GalleryInput& input);

// Where the larger view of surface `id` is written in the gallery folder.
std::string preview_name(std::uint32_t id);

}  // namespace gallery

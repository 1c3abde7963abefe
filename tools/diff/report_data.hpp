#pragma once
// The report's data files, scripts that hand one JSON value each to the page's global
// qvGallery(name, value) as the gallery's do (a page opened from file:// may load scripts
// but not fetch files):
//
//   data/report.js           the two runs' facts, the kinds and their counts, the
//                            categories, every changed surface (its kinds, each side's
//                            category or failure, a review's correction of it, which
//                            pictures it has), the changed landblocks' keys and kinds
//   data/landblocks/HH.js    the changed landblocks whose key starts with byte HH: the
//                            surfaces gained and lost, the problems new and gone (record,
//                            reason), and the changed surfaces each uses in either run
//
// Lists of ascending integers are base-36 differences joined by commas, as in the gallery.

#include <vector>

#include "gallery/gallery_data.hpp"  // gallery::DataFile
#include "diff/report_pictures.hpp"
#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff {

// `pictures` holds one element per diff.surfaces element. The diff matches the databases
// (see validate_diff in diff_report.cpp).
std::vector<gallery::DataFile> build_report_data(const worlddb::WorldDb& old_db,
                                                 const worlddb::WorldDb& new_db,
                                                 const WorldDiff& diff,
                                                 const std::vector<EntryPictures>& pictures);

}  // namespace diff

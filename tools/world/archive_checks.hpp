#pragma once
// Signs that the two archives were given the wrong way round or come from different worlds.
// quorvane-tools must answer such runs silently with an empty audit; here each sign is a
// warning, and the audit still runs (a small or damaged world may be like that on purpose).

#include <filesystem>
#include <string>
#include <vector>

#include "dat/database.hpp"

namespace world {

// One line each (no line feed), naming the archive that looks wrong and why.
std::vector<std::string> archive_warnings(const dat::DatDatabase& portal,
                                          const std::filesystem::path& portal_path,
                                          const dat::DatDatabase& cell,
                                          const std::filesystem::path& cell_path);

}  // namespace world

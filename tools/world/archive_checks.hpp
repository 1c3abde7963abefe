#pragma once
// Signs that the two archives were given the wrong way round or come from different worlds.
// quorvane-tools must answer such runs silently with an empty audit. Here archives that are
// plainly each other's end the run before anything is written; any other sign is a warning,
// and the audit still runs (a small or damaged world may be like that on purpose).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dat/database.hpp"
#include "run/error_report.hpp"

namespace world {

// One line each (no line feed), naming the archive that looks wrong and why.
std::vector<std::string> archive_warnings(const dat::DatDatabase& portal,
                                          const std::filesystem::path& portal_path,
                                          const dat::DatDatabase& cell,
                                          const std::filesystem::path& cell_path);

// The failure that ends a run whose portal archive holds landblock records and no surfaces
// while its cell archive holds surfaces and no landblock records: it says which archive goes
// where. Nothing for any other pair.
std::optional<tools::Failure> archives_swapped(const dat::DatDatabase& portal,
                                               const std::filesystem::path& portal_path,
                                               const dat::DatDatabase& cell,
                                               const std::filesystem::path& cell_path);

}  // namespace world

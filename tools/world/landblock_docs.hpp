#pragma once
// Each audited landblock's audit document, byte for byte what quorvane-tools writes for it.

#include <atomic>
#include <expected>
#include <filesystem>

#include "report.hpp"
#include "world_audit.hpp"

namespace world {

// Writes DIR/XXXX.json (four upper-case hex digits) for every landblock, each file written
// beside and renamed into place. `portal_dat` and `cell_dat` are the paths as given.
std::expected<void, tools::Failure> write_landblock_docs(const std::filesystem::path& dir,
                                                         const WorldAudit& audit,
                                                         const std::filesystem::path& portal_dat,
                                                         const std::filesystem::path& cell_dat,
                                                         const std::atomic<bool>& stop);

}  // namespace world

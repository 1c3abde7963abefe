#pragma once
// The world audit handed to the gallery writer: the thumbnails taken while each surface was
// decoded, the failures with their reasons, and every landblock's surfaces.

#include <expected>
#include <filesystem>

#include "report.hpp"
#include "world_audit.hpp"
#include "world_database.hpp"

namespace world {

// Writes the gallery into `dir`. The thumbnails are moved out of `audit` (the gallery is the
// run's last output), so they are never held twice.
std::expected<void, tools::Failure> write_world_gallery(const std::filesystem::path& dir,
                                                        std::uint32_t tile, const RunInfo& run,
                                                        WorldAudit& audit);

}  // namespace world

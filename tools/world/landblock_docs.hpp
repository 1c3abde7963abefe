#pragma once
// Each audited landblock's audit document, byte for byte what quorvane-tools writes for it.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "report.hpp"
#include "world_audit.hpp"

namespace world {

// Writes one document whole (beside its path, then renamed over it).
using DocumentWriter = std::function<std::expected<void, tools::Failure>(
    const std::filesystem::path& path, const std::string& text)>;
std::expected<void, tools::Failure> write_document_whole(const std::filesystem::path& path,
                                                         const std::string& text);

// Writes DIR/XXXX.json (four upper-case hex digits) for every landblock, each file written
// beside and renamed into place. `portal_dat` and `cell_dat` are the paths as given. The first
// failure stops the loop (a full disk fails once, not once per landblock); the one reported is
// the first in landblock order among those that were tried.
std::expected<void, tools::Failure> write_landblock_docs(
    const std::filesystem::path& dir, const WorldAudit& audit,
    const std::filesystem::path& portal_dat, const std::filesystem::path& cell_dat,
    const std::atomic<bool>& stop, const DocumentWriter& write = write_document_whole);

}  // namespace world

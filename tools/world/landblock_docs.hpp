#pragma once
// Each audited landblock's audit document, byte for byte what quorvane-tools writes for it,
// in a folder of its own (XXXX.json for each landblock, nothing else).

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "run/error_report.hpp"
#include "run/staged_outputs.hpp"
#include "world/world_audit.hpp"

namespace world {

// What a documents folder holds (landblock documents only), so that a new run replaces only
// an earlier documents folder, never a folder of other files.
const tools::FolderKind& documents_folder_kind();
// "write documents DIR": what a failure to write the documents at `dir` is reported under.
std::string documents_context(const std::filesystem::path& dir);

// Writes one document; fails with the system's reason.
using DocumentWriter =
    std::function<std::expected<void, std::string>(const std::filesystem::path& path, const std::string& text)>;
[[nodiscard]] std::expected<void, std::string> write_document(const std::filesystem::path& path, const std::string& text);

// Writes folder/XXXX.json (four upper-case hex digits) for every landblock into `folder`, an
// empty folder staged beside `dir` (see tools::StagedOutputs). `portal_dat` and `cell_dat`
// are the paths as given. The first failure stops the loop (a full disk fails once, not once
// per landblock); the one reported is the first in landblock order among those that were
// tried, as "write documents DIR" with the file's name and the reason.
[[nodiscard]] std::expected<void, tools::Failure> write_landblock_docs(
    const std::filesystem::path& folder, const std::filesystem::path& dir, const WorldAudit& audit,
    const std::filesystem::path& portal_dat, const std::filesystem::path& cell_dat,
    const std::atomic<bool>& stop, const DocumentWriter& write = write_document);

}  // namespace world

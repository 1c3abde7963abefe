#pragma once
// The gallery of a world run, written from its database (the staged file, before it is put in
// place): the same loader and page as any gallery written again from a database later.

#include <atomic>
#include <expected>
#include <filesystem>

#include "run/error_report.hpp"

namespace world {

// Loads the database at `db` with its thumbnails and writes its gallery for `dir` into
// `folder`, staged beside `dir` (see tools::StagedOutputs); polls `stop`.
[[nodiscard]] std::expected<void, tools::Failure> write_gallery_from_database(const std::filesystem::path& db,
                                                                const std::filesystem::path& folder,
                                                                const std::filesystem::path& dir,
                                                                const std::atomic<bool>& stop);

}  // namespace world

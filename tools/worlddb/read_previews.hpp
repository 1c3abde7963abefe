#pragma once
// The larger views of a world database, read through the loader's connection (see
// WorldDbReader::each_preview).

#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include "worlddb/sqlite.hpp"
#include "worlddb/world_db.hpp"

namespace worlddb {

[[nodiscard]] std::expected<void, std::vector<std::string>> read_previews(sqlite::Database& db,
                                                                          const PreviewVisit& visit,
                                                                          const std::atomic<bool>* stop);

}  // namespace worlddb

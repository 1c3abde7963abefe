#pragma once
// A world database written from a complete audit through the builder quorvane-world uses, in
// the order a run calls it, on the calling thread, into `file` staged beside `target`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "world/world_database.hpp"

namespace test_support {

[[nodiscard]] inline std::expected<void, tools::Failure> write_world_database(const std::filesystem::path& file,
                                                                              const std::filesystem::path& target,
                                                                              const world::RunInfo& run,
                                                                              world::WorldAudit& audit,
                                                                              const std::atomic<bool>& stop) {
  auto builder = world::WorldDatabaseBuilder::begin(file, target);
  if (!builder) return std::unexpected(std::move(builder.error()));
  std::vector<std::uint32_t> ids(audit.surfaces.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = audit.surfaces[i].id;
  const world::Discovered found{ids, audit.landblocks, audit.meshes, audit.setups,
                                [&](std::size_t i) { return &audit.surfaces[i]; }};
  if (auto r = builder->write_discovered(found, stop); !r) return r;
  if (auto r = builder->write_decoded(found); !r) return r;
  return builder->finish(run, audit, stop);
}

}  // namespace test_support

#pragma once
// What loading a world database will take in memory, counted before anything is allocated for
// its rows, and what the process may still take: a database larger than the memory a run has
// (an address-space limit, or the machine's) is refused with a message that says both,
// instead of failing part way with an allocation that cannot be met. Nothing is refused for
// its size alone: a world of a million surfaces loads where the memory is there.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "worlddb/sqlite.hpp"

namespace worlddb {

// The memory one run may still take, shared by the databases it loads (the comparison loads
// two at once): each load takes its share before it reads its rows.
struct MemoryBudget {
  std::atomic<std::uint64_t> left{0};  // bytes
  std::string limit;                   // what bounds it: "its address-space limit", ...
  // What the caller builds per surface loaded, beyond the loaded rows themselves.
  std::uint64_t per_surface = 0;
  std::string purpose;  // what needs it, as the message says: "comparing it", ...
};

// What this process may still allocate: the address-space limit (RLIMIT_AS) less what it maps
// now, or the memory the machine has available (MemAvailable and free swap), whichever is
// less, less a reserve for the threads' stacks and allocator arenas. Nothing when neither is
// known.
struct MemoryRoom {
  std::uint64_t bytes = 0;
  std::string limit;
};
std::optional<MemoryRoom> memory_room();

struct MemoryNeed {
  std::uint64_t bytes = 0;
  std::uint64_t surfaces = 0;  // rows of table surface
};

// Counts what the loader will hold for the database's rows: each table's rows times what one
// takes in memory, and the bytes of its texts (a string of more than 15 bytes is kept on the
// heap). `thumbnails`: the thumbnails' bytes too. The tables have been checked to be tables
// with columns of their types.
[[nodiscard]] std::expected<MemoryNeed, std::vector<std::string>> memory_need(sqlite::Database& db,
                                                                              std::int64_t version, bool thumbnails);

// Takes `need` (and the caller's per-surface part) from `budget`, or refuses, saying how much
// is needed and how much is left.
[[nodiscard]] std::expected<void, std::vector<std::string>> take_from(MemoryBudget& budget, const MemoryNeed& need);

// "1.9 GiB", "412 MiB": a size for a person.
std::string human_bytes(std::uint64_t bytes);

}  // namespace worlddb

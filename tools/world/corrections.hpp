#pragma once
// A review's corrections file, as the gallery exports it:
//   {"corrections": [{"did": "0x08000123", "category": "Stone", "note": "…",
//                     "fingerprint": "…", "surface_type": N}, …]}
// `did` and `category` are required; `note` may be absent (empty); `fingerprint` and
// `surface_type` pin the correction to what the person saw, and a surface that no longer
// matches them is not corrected (stale). Parsed by SQLite's JSON functions.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/error_report.hpp"

namespace world {

struct Correction {
  std::uint32_t id = 0;  // the surface id `did` names
  std::string did;       // `id` as "0x" and eight upper-case hex digits, however the file wrote it
  std::string category;  // one of the thirteen category names
  std::string note;
  std::optional<std::string> fingerprint;
  std::optional<std::uint32_t> surface_type;
};

// The entries of a corrections file's text, in file order. The error names the entry (its
// index from 0 and its did) and what is wrong with it: not JSON (with the line and column
// where it stops being JSON), not the shape above, an
// unknown member or category, a did that is not a surface id, the same did twice.
[[nodiscard]] std::expected<std::vector<Correction>, std::vector<std::string>> parse_corrections(std::string_view text);

// The largest corrections file read: a review of every surface of a large world, with notes,
// is a few megabytes.
inline constexpr std::size_t kMaxCorrectionsBytes = std::size_t{64} << 20;

// Reads and parses the file; fails in the error layout, "read corrections FILE" first. A read
// that waits (a FIFO) ends with "interrupted" once `stop` is set.
[[nodiscard]] std::expected<std::vector<Correction>, tools::Failure> read_corrections(const std::filesystem::path& path,
                                                                        const std::atomic<bool>* stop = nullptr);

}  // namespace world

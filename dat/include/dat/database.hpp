#pragma once
// One opened DAT archive: its header, its directory loaded into a file map, and the
// read-only file through which every block chain is gathered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "dat/cursor.hpp"
#include "dat/error.hpp"
#include "dat/file_map.hpp"

namespace dat {

// The fixed header at byte 320 of the archive, 80 bytes on disk. Only `block_size` and
// `root_offset` are interpreted; the rest is kept as read.
struct DatHeader {
  static constexpr std::uint32_t kOffset = 320;
  static constexpr std::uint32_t kSize = 80;

  std::uint32_t magic = 0;
  std::uint32_t block_size = 0;  // one block, its 4-byte link included
  std::uint32_t file_size = 0;
  std::uint32_t dataset = 0;
  std::uint32_t subset = 0;
  std::uint32_t free_head = 0;
  std::uint32_t free_tail = 0;
  std::uint32_t free_count = 0;
  std::uint32_t root_offset = 0;  // first directory node; 0 means no directory
  std::uint32_t new_lru = 0;
  std::uint32_t old_lru = 0;
  std::uint32_t use_lru = 0;
  std::uint32_t master_map_id = 0;
  std::uint32_t engine_version = 0;
  std::uint32_t game_version = 0;
  std::vector<std::uint8_t> version_string;  // 16 raw bytes, not text
  std::uint32_t version_minor = 0;

  // Field by field, each failure naming its field.
  [[nodiscard]] static ReadResult<DatHeader> read(RecordCursor& cur);

  friend bool operator==(const DatHeader&, const DatHeader&) = default;
};

// Layout of one directory node (read as a 1716-byte chain).
inline constexpr std::uint32_t kNodeSize = 1716;
inline constexpr std::uint32_t kNodeBranches = 62;
inline constexpr std::uint32_t kNodeEntrySlots = 61;
// Nodes deeper than this (the root is level 1) are refused, which also ends cycles.
inline constexpr unsigned kMaxDirectoryDepth = 64;

namespace detail {
struct DirectoryWalk;  // the directory walk of open(), in directory.cpp
}  // namespace detail

// How an archive's bytes are read. Reads issues positioned reads for each chain. Mapped maps
// the whole file once and copies each chain out of the mapping, block by block: no system
// call per record, where reading hundreds of thousands of small records cost mostly the calls.
// Both give the same bytes and the same failures; a file that cannot be mapped is read. A
// mapped file that another program shortens while it is open ends the process (SIGBUS) where
// reads would have reported its end: map only archives a run reads in bulk.
enum class ArchiveAccess { Reads, Mapped };

// Move-only: owns the read-only file descriptor and closes it when released. After open()
// nothing changes it, and its callers cannot: the header and the file map are seen through
// const references. Reads are positioned and leave the file position alone, so the const
// members (get_file, read_file_data) may be called from several threads at once.
class DatDatabase {
 public:
  // Opens the file read-only, reads the header and walks the whole directory.
  [[nodiscard]] static DatResult<DatDatabase> open(const std::filesystem::path& path,
                                                   ArchiveAccess access = ArchiveAccess::Reads);

  DatDatabase(DatDatabase&& other) noexcept;
  DatDatabase& operator=(DatDatabase&& other) noexcept;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;
  ~DatDatabase();

  // What open() read: the header, and the directory's entries by file id.
  const DatHeader& header;
  const FileMap& files;

  // Gathers `length` bytes from the block chain that starts at `offset`.
  [[nodiscard]] DatResult<std::vector<std::uint8_t>> read_file_data(std::uint32_t offset,
                                                      std::uint32_t length) const;
  // The file's bytes by id, decompressed when its entry is flagged compressed.
  [[nodiscard]] DatResult<std::vector<std::uint8_t>> get_file(std::uint32_t id) const;

  // Length of the archive file when it was opened.
  std::uint64_t file_length() const { return file_length_; }

  // A mapped archive's pages count in the process's resident memory once read: this lets the
  // system take them back (they stay in its file cache, and are read again if needed).
  // Nothing for an archive that is read.
  void release_mapped_pages() const;

 private:
  friend struct detail::DirectoryWalk;

  DatDatabase(int fd, std::uint64_t file_length, DatHeader header);

  // Exactly out.size() bytes at `offset`, from the mapping or the file; the end of the file
  // before that is IoError::unexpected_eof().
  [[nodiscard]] std::expected<void, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Gathers out.size() bytes of the chain that starts at `offset` into `out`.
  [[nodiscard]] DatResult<void> gather_chain(std::uint32_t offset, std::span<std::uint8_t> out) const;
  // The chain's remaining blocks one at a time, from `block`, with `pos` bytes of `out`
  // already gathered.
  [[nodiscard]] DatResult<void> gather_block_by_block(std::uint32_t block, std::size_t pos,
                                        std::span<std::uint8_t> out) const;

  DatHeader header_;
  FileMap files_;
  int fd_ = -1;
  std::uint64_t file_length_ = 0;
  const std::uint8_t* map_ = nullptr;  // the whole file when mapped, else null
};

}  // namespace dat

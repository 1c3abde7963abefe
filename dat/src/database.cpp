#include "dat/database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dat/little_endian.hpp"
#include "dat/utils.hpp"
#include "dat/src/directory.hpp"
#include "dat/src/file_io.hpp"
#include "dat/src/record_reader.hpp"

namespace dat {

namespace {

// Closes a descriptor on every early return of open().
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int open_read_only(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The header is read sequentially from offset 320. All 80 bytes are taken at once and then
// decoded field by field, so the first field that did not arrive whole names the failure.
[[nodiscard]] DatResult<DatHeader> read_header(int fd) {
  if (::lseek(fd, DatHeader::kOffset, SEEK_SET) < 0) {
    return std::unexpected(DatError(IoError::from_errno(errno)));
  }
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  const detail::SequentialRead got = detail::read_up_to(fd, raw);
  RecordCursor cur(std::span<const std::uint8_t>(raw.data(), got.count));
  ReadResult<DatHeader> header = DatHeader::read(cur);
  if (header) return std::move(*header);

  ReadError error = std::move(header).error();
  if (got.error) {
    // The bytes stopped because the platform failed, not because the file ended.
    error.kind = ReadErrorKind::Io;
    error.raw_bytes = false;
    error.message = got.error->text();
  }
  if (::lseek(fd, DatHeader::kOffset, SEEK_SET) < 0) {
    error.context.push_back(ReadContext{
        fmt::format("rewinding after a failure: {}", IoError::from_errno(errno).text()),
        __FILE__, __LINE__});
  }
  return std::unexpected(DatError(std::move(error)));
}

}  // namespace

[[nodiscard]] ReadResult<DatHeader> DatHeader::read(RecordCursor& cur) {
  using H = DatHeader;
  using detail::field;
  const auto version_string = [](RecordCursor& c) { return c.read_bytes(16); };
  return detail::read_fields<H>(
      cur, "DatHeader", field(&H::magic, "magic"), field(&H::block_size, "block_size"),
      field(&H::file_size, "file_size"), field(&H::dataset, "dataset"),
      field(&H::subset, "subset"), field(&H::free_head, "free_head"),
      field(&H::free_tail, "free_tail"), field(&H::free_count, "free_count"),
      field(&H::root_offset, "root_offset"), field(&H::new_lru, "new_lru"),
      field(&H::old_lru, "old_lru"), field(&H::use_lru, "use_lru"),
      field(&H::master_map_id, "master_map_id"), field(&H::engine_version, "engine_version"),
      field(&H::game_version, "game_version"),
      field(&H::version_string, "version_string", version_string),
      field(&H::version_minor, "version_minor"));
}

DatDatabase::DatDatabase(int fd, std::uint64_t file_length, DatHeader header)
    : header(header_), files(files_), header_(std::move(header)), fd_(fd),
      file_length_(file_length) {}

DatDatabase::DatDatabase(DatDatabase&& other) noexcept
    : header(header_),
      files(files_),
      header_(std::move(other.header_)),
      files_(std::move(other.files_)),
      fd_(std::exchange(other.fd_, -1)),
      file_length_(other.file_length_),
      map_(std::exchange(other.map_, nullptr)) {}

DatDatabase& DatDatabase::operator=(DatDatabase&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), file_length_);
    header_ = std::move(other.header_);
    files_ = std::move(other.files_);
    fd_ = std::exchange(other.fd_, -1);
    file_length_ = other.file_length_;
    map_ = std::exchange(other.map_, nullptr);
  }
  return *this;
}

DatDatabase::~DatDatabase() {
  if (fd_ >= 0) ::close(fd_);
  if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), file_length_);
}

void DatDatabase::release_mapped_pages() const {
  if (map_ != nullptr) ::madvise(const_cast<std::uint8_t*>(map_), file_length_, MADV_DONTNEED);
}

[[nodiscard]] std::expected<void, IoError> DatDatabase::read_at(std::uint64_t offset,
                                                                std::span<std::uint8_t> out) const {
  if (map_ == nullptr) return detail::read_exact_at(fd_, offset, out);
  if (offset > file_length_ || file_length_ - offset < out.size()) return std::unexpected(IoError::unexpected_eof());
  if (!out.empty()) std::memcpy(out.data(), map_ + offset, out.size());
  return {};
}

[[nodiscard]] DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path, ArchiveAccess access) {
  FdGuard fd(open_read_only(path));
  if (fd.get() < 0) {
    return std::unexpected(DatError(DatError::PathError{path, IoError::from_errno(errno)}));
  }
  // A directory opens read-only without complaint; refuse it before reading anything. The
  // length bounds every chain later, so corrupt sizes cannot force huge buffers.
  struct stat st {};
  if (::fstat(fd.get(), &st) < 0) {
    return std::unexpected(DatError(DatError::PathError{path, IoError::from_errno(errno)}));
  }
  if (S_ISDIR(st.st_mode)) {
    return std::unexpected(DatError(DatError::PathError{path, IoError::from_errno(EISDIR)}));
  }
  const std::uint64_t length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  DAT_TRY(header, read_header(fd.get()));
  DatDatabase db(fd.release(), length, std::move(header));
  if (access == ArchiveAccess::Mapped && length > 0) {
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, db.fd_, 0);
    if (mapped != MAP_FAILED) db.map_ = static_cast<const std::uint8_t*>(mapped);
  }
  if (auto loaded = detail::DirectoryWalk::run(db); !loaded) {
    return std::unexpected(std::move(loaded).error());
  }
  return db;
}

[[nodiscard]] DatResult<std::vector<std::uint8_t>> DatDatabase::read_file_data(std::uint32_t offset,
                                                                  std::uint32_t length) const {
  if (length == 0) return std::vector<std::uint8_t>{};
  // Payloads are distinct stretches of the file, so a longer length cannot be satisfied
  // by a sound chain; refusing it here keeps a corrupt size from costing its allocation.
  if (length > file_length_) return std::unexpected(DatError(IoError::unexpected_eof()));

  std::vector<std::uint8_t> buffer(length);
  if (auto gathered = gather_chain(offset, buffer); !gathered) {
    return std::unexpected(std::move(gathered).error());
  }
  return buffer;
}

// The chain exactly as it is defined: a 4-byte read for each block's link, then one for its
// payload, the last block supplying everything still missing.
[[nodiscard]] DatResult<void> DatDatabase::gather_block_by_block(std::uint32_t block, std::size_t pos,
                                                   std::span<std::uint8_t> out) const {
  const std::uint32_t payload = header.block_size - 4;  // wraps below 4, as on disk
  // With no payload per block only the links advance; a chain longer than the file could
  // hold is a loop.
  const std::uint64_t max_links = file_length_ / 4 + 1;
  std::uint64_t links = 0;
  auto remaining = static_cast<std::uint32_t>(out.size() - pos);
  for (;;) {
    std::array<std::uint8_t, 4> link_bytes{};
    if (auto r = read_at(block, link_bytes); !r) {
      return std::unexpected(DatError(r.error()));
    }
    const std::uint32_t next = load_le32(link_bytes.data());
    const std::uint32_t data_at = block + 4;  // a 32-bit offset, like every other
    if (next == 0) {
      if (auto r = read_at(data_at, out.subspan(pos)); !r) {
        return std::unexpected(DatError(r.error()));
      }
      return {};
    }
    const std::uint32_t take = std::min(payload, remaining);
    if (take != 0) {
      if (auto r = read_at(data_at, out.subspan(pos, take)); !r) {
        return std::unexpected(DatError(r.error()));
      }
    }
    pos += take;
    remaining -= take;
    if (remaining == 0) return {};
    block = next;
    if (payload == 0 && ++links > max_links) {
      return std::unexpected(DatError(IoError::unexpected_eof()));
    }
  }
}

// Chains are mostly stored as consecutive blocks, so the blocks a chain would take if it
// continued consecutively are read with one vectored call: links to the side, payloads
// straight into place. Only what the links confirm is used, in chain order; where a link
// points elsewhere the next run starts there, and a run that did not arrive whole (the file
// ended, a short count, an error) is continued block by block from its first missing block,
// which then reads and fails exactly as the chain's definition says.
[[nodiscard]] DatResult<void> DatDatabase::gather_chain(std::uint32_t offset, std::span<std::uint8_t> out) const {
  const std::uint32_t block_size = header.block_size;
  const std::uint32_t payload = block_size - 4;
  if (out.empty()) return {};
  // From a mapping, the chain as it is defined costs a copy per block and no call.
  if (payload == 0 || map_ != nullptr) return gather_block_by_block(offset, 0, out);

  constexpr std::size_t kFirstRun = 8;   // a directory node in 256-byte blocks is 7
  constexpr std::size_t kMaxRun = 512;   // two segments per block, within IOV_MAX
  std::array<std::uint32_t, kMaxRun> links;
  std::array<iovec, 2 * kMaxRun> segments;
  std::size_t run = kFirstRun;
  std::uint32_t block = offset;
  std::size_t pos = 0;
  for (;;) {
    const std::uint64_t remaining = out.size() - pos;
    // A run never reaches past 4 GiB, so every block and payload offset in it is the
    // 32-bit value the definition computes.
    const std::uint64_t room = ((std::uint64_t{1} << 32) - block) / std::max<std::uint32_t>(block_size, 1);
    const std::uint64_t needed = (remaining + payload - 1) / payload;
    const std::size_t planned = static_cast<std::size_t>(std::min<std::uint64_t>({needed, run, room}));
    if (planned == 0) return gather_block_by_block(block, pos, out);

    for (std::size_t i = 0; i < planned; ++i) {
      const std::uint64_t take = std::min<std::uint64_t>(payload, remaining - i * std::uint64_t{payload});
      segments[2 * i] = iovec{&links[i], 4};
      segments[2 * i + 1] = iovec{out.data() + pos + i * std::size_t{payload}, static_cast<std::size_t>(take)};
    }
    const auto got = detail::read_vectored_at(fd_, block, std::span(segments.data(), 2 * planned));
    if (!got) return gather_block_by_block(block, pos, out);

    std::uint64_t arrived = *got;
    bool jumped = false;
    for (std::size_t i = 0; i < planned; ++i) {
      const std::uint32_t here = block + static_cast<std::uint32_t>(i) * block_size;
      const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(payload, out.size() - pos));
      if (arrived < 4u + take) return gather_block_by_block(here, pos, out);
      arrived -= 4u + take;
      const std::uint32_t next = load_le32(&links[i]);
      if (next == 0) {
        // The last block supplies everything still missing.
        if (out.size() - pos > take) {
          if (auto r = detail::read_exact_at(fd_, std::uint64_t{here} + 4 + take, out.subspan(pos + take)); !r) {
            return std::unexpected(DatError(r.error()));
          }
        }
        return {};
      }
      pos += take;
      if (pos == out.size()) return {};
      if (next != here + block_size || i + 1 == planned) {
        jumped = next != here + block_size;
        block = next;
        break;
      }
    }
    run = jumped ? kFirstRun : std::min(run * 2, kMaxRun);
  }
}

[[nodiscard]] DatResult<std::vector<std::uint8_t>> DatDatabase::get_file(std::uint32_t id) const {
  const auto it = files.find(id);
  if (it == files.end()) return std::unexpected(DatError(DatError::NotFound{id}));
  const DatFileEntry& entry = it->second;
  DAT_TRY(stored, read_file_data(entry.offset, entry.size));
  if ((entry.bit_flags & DatFileEntry::kCompressed) == 0) return stored;
  return decompress_lrs(stored);
}

}  // namespace dat

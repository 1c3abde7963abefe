// qv-bench-world-floor PORTAL CELL DB: the floors of a whole-world audit, measured in a fresh
// process: opening both archives, then auditing (decoding, measuring, classifying) each
// distinct surface of the world once on one thread; then every record of the cell archive read
// through the archive reader with positioned reads, and the same bytes gathered from a memory
// mapping of the file by a bare walk of each chain (the floor of reading them). Prints
// "open_ms audit_ms surfaces decoded reader_ms mapped_ms records" on standard error. The
// distinct surfaces are those the world database names.

#include <fmt/format.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dat/database.hpp"
#include "tests/support/checked_sqlite.hpp"
#include "audit/surface_audit.hpp"

namespace {

// Gathers each chain (offset, size) from the mapped file into one buffer, following its links
// with no check beyond staying inside the file; returns a byte sum so the copies stay.
std::uint64_t gather_mapped(const std::uint8_t* file, std::uint64_t length, std::uint32_t block_size,
                            const std::vector<dat::DatFileEntry>& entries) {
  const std::uint32_t payload = block_size - 4;
  std::vector<std::uint8_t> out;
  std::uint64_t sum = 0;
  for (const dat::DatFileEntry& e : entries) {
    out.resize(e.size);
    std::uint64_t block = e.offset;
    std::size_t pos = 0;
    while (pos < out.size() && block + block_size <= length) {
      std::uint32_t next;
      std::memcpy(&next, file + block, 4);
      const std::size_t take = next == 0 ? out.size() - pos : std::min<std::size_t>(payload, out.size() - pos);
      if (block + 4 + take > length) break;
      std::memcpy(out.data() + pos, file + block + 4, take);
      pos += take;
      block = next;
    }
    if (!out.empty()) sum += out[out.size() / 2];
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: qv-bench-world-floor PORTAL CELL DB\n", stderr);
    return 2;
  }
  std::vector<std::uint32_t> ids;
  checked_sqlite::Db(argv[3]).each_row("SELECT id FROM surface ORDER BY id", [&](sqlite3_stmt* st) {
    ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(st, 0)));
  });
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto portal = dat::DatDatabase::open(argv[1]);
  auto cell = dat::DatDatabase::open(argv[2]);
  if (!portal || !cell) return 1;
  const auto t1 = Clock::now();
  std::size_t decoded = 0;
  for (const std::uint32_t id : ids) decoded += tools::audit_surface(*portal, id).has_value();
  const auto t2 = Clock::now();

  // The cell archive's records in the order of their place in the file.
  std::vector<dat::DatFileEntry> entries;
  for (const auto& [id, entry] : cell->files) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::uint64_t read_sum = 0;
  const auto t3 = Clock::now();
  for (const dat::DatFileEntry& e : entries) {
    auto bytes = cell->read_file_data(e.offset, e.size);
    if (bytes && !bytes->empty()) read_sum += (*bytes)[bytes->size() / 2];
  }
  const auto t4 = Clock::now();
  const std::uint64_t length = cell->file_length();
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, ::open(argv[2], O_RDONLY | O_CLOEXEC), 0);
  if (map == MAP_FAILED) return 1;
  const auto t5 = Clock::now();
  const std::uint64_t mapped_sum =
      gather_mapped(static_cast<const std::uint8_t*>(map), length, cell->header.block_size, entries);
  const auto t6 = Clock::now();
  if (mapped_sum != read_sum) {
    std::fputs("qv-bench-world-floor: the mapped gather read other bytes than the reader\n", stderr);
    return 1;
  }
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  fmt::print(stderr, "{} {} {} {} {} {} {}\n", ms(t1 - t0), ms(t2 - t1), ids.size(), decoded, ms(t4 - t3),
             ms(t6 - t5), entries.size());
  return 0;
}

/*
 * Chooses how to open a world database from its header. A file not in WAL mode gets a plain
 * read-only connection. A WAL file gets a writable one locked exclusively, and only if the user
 * can write it.
 */
#include "worlddb/read_connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "worlddb/database_target.hpp"  // kBusyPatience

namespace worlddb {

namespace {

// Bytes 18 and 19 of an SQLite file's header are 2 when it is in WAL mode.
bool in_wal_mode(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<char, 20> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  // A file that cannot be opened, is shorter than 20 bytes or lacks the SQLite magic counts as not
  // WAL, so open_read_only reports the actual error.
  return got == static_cast<ssize_t>(head.size()) && std::memcmp(head.data(), "SQLite format 3", 16) == 0 &&
         (head[18] == 2 || head[19] == 2);
}

}  // namespace

[[nodiscard]] std::expected<sqlite::Database, std::string> open_to_read(const std::filesystem::path& path) {
  if (!in_wal_mode(path)) {
    auto db = sqlite::Database::open_read_only(path);
    if (db) db->busy_timeout(kBusyPatience);
    return db;
  }
  std::error_code ec;
  // Checked before opening, because opening in WAL mode can create an empty -wal. Only a log that
  // was already there is kept on close.
  const bool had_wal = std::filesystem::exists(std::filesystem::path(path.string() + "-wal"), ec);
  auto db = sqlite::Database::open_existing(path);
  if (!db) return db;
  if (db->read_only()) {
    return std::unexpected(std::string(
        "a database in WAL mode that this user cannot write: SQLite would have to write its index "
        "beside it to read it; make it writable, or turn WAL off with sqlite3 and PRAGMA journal_mode = DELETE"));
  }
  db->busy_timeout(kBusyPatience);
  if (had_wal) db->keep_wal_on_close();
  // Set before any statement reads the file, so the WAL index stays in memory. On failure the
  // error is returned and `db` closes as it goes out of scope.
  if (auto exclusive = db->exec("PRAGMA locking_mode = EXCLUSIVE"); !exclusive) return std::unexpected(exclusive.error());
  return db;
}

}  // namespace worlddb

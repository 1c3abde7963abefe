#include "worlddb/database_target.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "worlddb/sqlite.hpp"
#include "worlddb/world_db.hpp"

namespace worlddb {

namespace fs = std::filesystem;

namespace {

// Judges the file by its header alone, without SQLite (which could write beside it).
[[nodiscard]] std::expected<void, std::string> world_database_header(const fs::path& target) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("cannot be read ({})", std::strerror(errno)));
  std::array<unsigned char, 100> header{};
  const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  static constexpr char kMagic[] = "SQLite format 3";  // and its NUL
  if (n != static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
    return std::unexpected(std::string("is not a world database (not an SQLite database)"));
  const std::uint32_t app = (std::uint32_t{header[68]} << 24) | (std::uint32_t{header[69]} << 16) |
                            (std::uint32_t{header[70]} << 8) | std::uint32_t{header[71]};
  if (app != static_cast<std::uint32_t>(kApplicationId)) {
    return std::unexpected(fmt::format("is not a world database (application_id {:#010x}; quorvane-world writes {:#010x})",
                                       app, static_cast<std::uint32_t>(kApplicationId)));
  }
  return {};
}

bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

fs::path side_file(const fs::path& target, const char* suffix) { return fs::path(target.string() + suffix); }

// The old database, open and locked exclusively until it is dropped.
struct HeldDatabase {
  sqlite::Database db;
};

[[nodiscard]] std::expected<std::shared_ptr<void>, std::string> hold_database(const fs::path& target) {
  if (!exists_here(target)) {
    // A journal or WAL without its database would be taken as the new file's own.
    for (const char* suffix : {"-journal", "-wal"}) {
      const fs::path side = side_file(target, suffix);
      if (exists_here(side)) {
        return std::unexpected(fmt::format(
            "{} lies beside it without its database; SQLite would apply it to the new one: move it away",
            side.filename().string()));
      }
    }
    return std::shared_ptr<void>();
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(std::string("it is no longer a regular file; it is left as it is"));
  if (auto header = world_database_header(target); !header)
    return std::unexpected(fmt::format("it {}; it is left as it is", header.error()));

  auto db = sqlite::Database::open_existing(target);
  if (!db) return std::unexpected(fmt::format("open the old database: {}", db.error()));
  db->busy_timeout(kBusyPatience);
  const auto refuse = [&](const std::string& what, const std::string& why) {
    return std::unexpected(fmt::format("the old database {} ({}); it is left as it is, nothing was replaced", what, why));
  };
  // Any journal mode but the plain one is left: a WAL is checkpointed into the file and
  // removed, a kept journal removed. Another connection still open on a WAL stops it here.
  if (auto mode = db->exec("PRAGMA journal_mode = DELETE"); !mode)
    return refuse("could not be taken from other connections", mode.error());
  // Waits for readers and writers to finish; a hot journal is rolled back first.
  if (auto locked = db->exec("BEGIN EXCLUSIVE"); !locked)
    return refuse(fmt::format("is in use and was not let go within {} s", kBusyPatience.count() / 1000.0), locked.error());
  auto app = db->prepare("PRAGMA application_id");
  if (!app) return refuse("could not be read", app.error());
  auto row = app->step();
  if (!row) return refuse("could not be read", row.error());
  if (!*row || app->int64(0) != kApplicationId) return refuse("is not a world database", "its application id changed");
  for (const char* suffix : {"-journal", "-wal"}) {
    const fs::path side = side_file(target, suffix);
    if (exists_here(side))
      return refuse(fmt::format("still has {} beside it", side.filename().string()), "it would meet the new database");
  }
  return std::shared_ptr<void>(std::make_shared<HeldDatabase>(HeldDatabase{std::move(*db)}));
}

}  // namespace

tools::FileRules database_target_rules() {
  return tools::FileRules{world_database_header, hold_database};
}

}  // namespace worlddb

/*
 * Implements the statement and connection wrappers. A binding records only its first error, which
 * run() or step() then reports instead of executing. Other failures return SQLite's message for
 * the connection. Every connection is opened through one helper that adds no-mutex mode and
 * extended result codes.
 */
#include "worlddb/sqlite.hpp"

#include <limits>

namespace worlddb::sqlite {

std::string Statement::take_bind_error() {
  std::string text = std::string("bind a value: ") + sqlite3_errstr(bind_error_);
  // Cleared so that the next round of bindings starts without the old error.
  bind_error_ = SQLITE_OK;
  return text;
}

[[nodiscard]] Result Statement::run() {
  if (bind_error_ != SQLITE_OK) {
    // Reset even though it never ran, so it is ready for new bindings. SQLite keeps the existing
    // bindings across a reset.
    sqlite3_reset(stmt_);
    return std::unexpected(take_bind_error());
  }
  const int rc = sqlite3_step(stmt_);
  // Reset right after stepping, so the statement is ready for its next bindings whether the step
  // succeeded or failed.
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(sqlite3_db_handle(stmt_))));
  return {};
}

[[nodiscard]] std::expected<bool, std::string> Statement::step() {
  // Unlike run(), step() never resets; the caller does that with reset() when it wants to run the
  // query again.
  if (bind_error_ != SQLITE_OK) return std::unexpected(take_bind_error());
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(sqlite3_db_handle(stmt_))));
}

[[nodiscard]] Result Statement::reset() {
  if (sqlite3_reset(stmt_) != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(sqlite3_db_handle(stmt_))));
  return {};
}

std::string Statement::text(int i) const {
  const auto* p = sqlite3_column_text(stmt_, i);
  const int n = sqlite3_column_bytes(stmt_, i);
  // A NULL column yields a null pointer and reads as an empty string. The length comes from
  // column_bytes, so embedded zero bytes are kept.
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::span<const std::uint8_t> Statement::blob(int i) const {
  const void* p = sqlite3_column_blob(stmt_, i);
  const int n = sqlite3_column_bytes(stmt_, i);
  // NULL and zero-length blobs both give an empty span. The span points into SQLite's current row
  // and is valid only until the next step or reset.
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
}

namespace {

[[nodiscard]] std::expected<sqlite3*, std::string> open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle holding the message even when opening fails. It is closed
    // here, and closing a null handle does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

[[nodiscard]] std::expected<Database, std::string> Database::create(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return std::unexpected(db.error());
  return Database(*db);
}

[[nodiscard]] std::expected<Database, std::string> Database::open_existing(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READWRITE);
  if (!db) return std::unexpected(db.error());
  return Database(*db);
}

[[nodiscard]] std::expected<Database, std::string> Database::open_read_only(const std::filesystem::path& path) {
  auto db = open_with(path, SQLITE_OPEN_READONLY);
  if (!db) return std::unexpected(db.error());
  return Database(*db);
}

void Database::stop_when(const std::atomic<bool>* stop) {
  if (stop == nullptr) return;
  // SQLite calls the handler every 4096 virtual-machine instructions. A return of 1 makes the
  // running statement fail as interrupted.
  sqlite3_progress_handler(
      db_, 4096,
      [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0; },
      const_cast<std::atomic<bool>*>(stop));
}

std::string Database::error() const {
  return db_ ? std::string(sqlite3_errmsg(db_)) : std::string("database is closed");
}

[[nodiscard]] Result Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error();
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

[[nodiscard]] std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // A statement's text never comes near 2 GiB; one that did is refused, not cut short.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected(std::string("statement too long"));
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return std::unexpected(error());
  return Statement(stmt);
}

[[nodiscard]] Result Database::close() {
  if (sqlite3_close_v2(db_) != SQLITE_OK) return std::unexpected(error());
  db_ = nullptr;
  return {};
}

}  // namespace worlddb::sqlite

/*
 * Wraps the SQLite C API so that every failure comes back as a std::expected error string instead
 * of a result code. Database owns the connection handle, prepare hands out Statements on it, and
 * run steps a statement once and then resets it so the same statement can be run again.
 */
#include "sqlite.hpp"

namespace world::sqlite {

Result Statement::run() {
  const int rc = sqlite3_step(stmt_);
  // The reset comes before the check so the statement can be stepped again however this step
  // ended. Any result but SQLITE_DONE, a returned row included, counts as failure here.
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(sqlite3_db_handle(stmt_))));
  return {};
}

std::expected<Database, std::string> Database::create(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still hand back a handle that carries the message; without one, only the
    // code can describe the failure.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

std::string Database::error() const {
  return db_ ? std::string(sqlite3_errmsg(db_)) : std::string("database is closed");
}

Result Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error();
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return std::unexpected(error());
  return Statement(stmt);
}

Result Database::close() {
  // The handle is cleared only on success, so after a failed close error() can still read its
  // message.
  if (sqlite3_close(db_) != SQLITE_OK) return std::unexpected(error());
  db_ = nullptr;
  return {};
}

}  // namespace world::sqlite

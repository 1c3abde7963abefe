#pragma once
// A thin RAII layer over SQLite's C API: a connection and prepared statements, every failure
// returned as the library's own message. Shared by the writer of world databases and their
// readers.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace worlddb::sqlite {

using Result = std::expected<void, std::string>;

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::exchange(other.bind_error_, SQLITE_OK)) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds by position, from 1. A binding that fails (out of memory, a value over SQLite's
  // limits, a position the statement lacks) is kept and reported by the next run() or step(),
  // which then does not execute the statement.
  void bind(int i, std::int64_t v) { note(sqlite3_bind_int64(stmt_, i, v)); }
  // NaN is stored as NULL, as SQLite does with any NaN.
  void bind(int i, double v) { note(sqlite3_bind_double(stmt_, i, v)); }
  void bind(int i, std::string_view v) {
    note(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  // Text that stays alive and unchanged until the statement has run: not copied.
  void bind_static(int i, std::string_view v) {
    note(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
  }
  void bind_null(int i) { note(sqlite3_bind_null(stmt_, i)); }
  // Bytes that stay alive and unchanged until the statement has run: not copied.
  void bind_blob_static(int i, std::span<const std::uint8_t> v) {
    note(sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_STATIC));
  }
  template <class T>
  void bind(int i, const std::optional<T>& v) {
    if (v) {
      bind(i, *v);
    } else {
      bind_null(i);
    }
  }
  // Binds by name (":category" in the statement's text), as the positions do; a name the
  // statement lacks fails its next run.
  template <class T>
  void bind(const char* name, T&& v) {
    bind(sqlite3_bind_parameter_index(stmt_, name), std::forward<T>(v));
  }
  void bind_static(const char* name, std::string_view v) { bind_static(sqlite3_bind_parameter_index(stmt_, name), v); }
  void bind_null(const char* name) { bind_null(sqlite3_bind_parameter_index(stmt_, name)); }
  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

  // Runs a statement that returns no rows, then makes it ready for the next bindings.
  [[nodiscard]] Result run();

  // Steps a query: true with a row to read, false when done.
  [[nodiscard]] std::expected<bool, std::string> step();
  // Makes a query ready to run again with new bindings.
  [[nodiscard]] Result reset();
  // Columns of the current row, from 0. Null reads as nullopt (or an empty blob).
  bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  int type(int i) const { return sqlite3_column_type(stmt_, i); }
  std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string text(int i) const;
  std::span<const std::uint8_t> blob(int i) const;

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  void note(int rc) {
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  }
  // The first failed binding since the last run, reported by it.
  std::string take_bind_error();
  sqlite3_stmt* stmt_ = nullptr;
  int bind_error_ = SQLITE_OK;
};

class Database {
 public:
  // Creates (or opens) the file for reading and writing.
  [[nodiscard]] static std::expected<Database, std::string> create(const std::filesystem::path& path);
  // Opens an existing file for reading and writing (never creates one).
  [[nodiscard]] static std::expected<Database, std::string> open_existing(const std::filesystem::path& path);
  // Opens an existing file for reading only.
  [[nodiscard]] static std::expected<Database, std::string> open_read_only(const std::filesystem::path& path);

  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&&) = delete;
  ~Database() { sqlite3_close_v2(db_); }

  // Runs one or more statements that return no rows.
  [[nodiscard]] Result exec(const std::string& sql);
  [[nodiscard]] std::expected<Statement, std::string> prepare(std::string_view sql);
  // Closes the connection; later calls fail.
  [[nodiscard]] Result close();
  // From now on, a statement running when `stop` is set ends early with "interrupted" (SQLite
  // looks every few thousand steps of its machine), so a long read answers a Ctrl-C at once.
  void stop_when(const std::atomic<bool>* stop);
  // A lock another connection holds is waited for up to `wait` before a statement fails.
  void busy_timeout(std::chrono::milliseconds wait) { sqlite3_busy_timeout(db_, static_cast<int>(wait.count())); }
  // Whether the connection can only read (the file is not writable by this user).
  bool read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }
  // On close, a write-ahead log is left as it is, not checkpointed into the database.
  void keep_wal_on_close() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  std::string error() const;
  sqlite3* db_ = nullptr;
};

}  // namespace worlddb::sqlite

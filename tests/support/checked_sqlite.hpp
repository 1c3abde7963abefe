#pragma once
// SQLite's C API for tests and benchmarks, which read databases as a stranger would, apart
// from the project's own reader: every call checked, and a failure thrown with SQLite's message
// (a test reports it as its failure, a program ends on it), so that nothing carries on from a
// query that stopped half way.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace checked_sqlite {

class Db {
 public:
  explicit Db(const std::string& path, int flags = SQLITE_OPEN_READONLY) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  // Every statement is finalized by the time this runs, so closing cannot be refused.
  ~Db() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }

  // Runs `sql` with `texts` bound to ?1, ?2, ... and calls `row(statement)` for each row it
  // returns; a step that fails throws, rows read before it or not.
  template <class Row>
  void each_row(const std::string& sql, const std::vector<std::string_view>& texts, Row row) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) fail(sql);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (sqlite3_bind_text64(raw, static_cast<int>(i + 1), texts[i].data(), texts[i].size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        fail(sql);
      }
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
    if (rc != SQLITE_DONE) fail(sql);
  }
  template <class Row>
  void each_row(const std::string& sql, Row row) {
    each_row(sql, {}, row);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
};

}  // namespace checked_sqlite

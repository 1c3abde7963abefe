// The SQLite layer reports a binding that failed instead of running the statement without it.

#include <gtest/gtest.h>

#include "worlddb/sqlite.hpp"

namespace {

using worlddb::sqlite::Database;

TEST(SqliteStatement, AFailedBindingIsReportedAndTheStatementNotRun) {
  auto db = Database::create(":memory:");
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER NOT NULL, b TEXT)").has_value());
  auto insert = db->prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(insert.has_value());
  insert->bind(1, std::int64_t{1});
  insert->bind(3, std::string_view("no such position"));
  const auto failed = insert->run();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "bind a value: column index out of range");
  // The next bindings start afresh.
  insert->bind(1, std::int64_t{2});
  insert->bind(2, std::string_view("two"));
  EXPECT_TRUE(insert->run().has_value());
  auto count = db->prepare("SELECT count(*), max(a) FROM t");
  ASSERT_TRUE(count.has_value());
  ASSERT_EQ(count->step(), true);
  EXPECT_EQ(count->int64(0), 1);
  EXPECT_EQ(count->int64(1), 2);
}

}  // namespace

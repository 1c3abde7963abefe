#pragma once
// Reading a world database back in tests: rows as text, exactly as the sqlite3 shell's list
// mode shows them, plus a dump of every table for comparing two databases.

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace world_test {

using Rows = std::vector<std::vector<std::string>>;

// The rows of one query, each value as text ("" for NULL is told apart as "NULL").
Rows query(const std::filesystem::path& db, const std::string& sql);

// Every row of every table and view, in primary-key order, one line per row; the run's two
// times are left out (they differ between any two runs).
std::string dump_without_times(const std::filesystem::path& db);

// Rewrites the database at `path` (of the current layout) in the layout of schema version 2,
// as quorvane-world wrote it before the pairs were tables: each side of the landblock–surface
// pairs and of the users as JSON lists, with that version's views over them. A user's kept
// databases are of that layout; the readers must read both.
void rewrite_as_version_2(const std::filesystem::path& path);

// Rewrites the database at `path` (of the current layout) in the layout of schema version 3: the
// landblock–surface pairs as a table of their own beside the users' pairs, and the users' pairs
// in surface order as a second table.
void rewrite_as_version_3(const std::filesystem::path& path);

}  // namespace world_test

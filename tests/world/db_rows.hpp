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

}  // namespace world_test

#pragma once
// What a world database's columns may hold, checked before its rows are read: each table the
// loader reads is a table (not a view), and each column holds a value of its type (SQLite
// stores whatever it is given in a column that is not STRICT) within its range: ids and keys
// in range, counts not negative, widths and heights within the picture limits, categories
// among the thirteen, flags 0 or 1. One pass over each table; the first offending row is named.

#include <expected>
#include <string>
#include <vector>

#include "sqlite.hpp"

namespace worlddb {

std::expected<void, std::vector<std::string>> check_columns(sqlite::Database& db);

}  // namespace worlddb

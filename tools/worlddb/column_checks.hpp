#pragma once
// What a world database's columns may hold, checked before its rows are read: each table the
// loader reads is a table (not a view), and each column holds a value of its type (SQLite
// stores whatever it is given in a column that is not STRICT) within its range: ids and keys
// in range, counts not negative, widths and heights within the picture limits, categories
// among the thirteen, flags 0 or 1. One pass over each table; the first offending row is named.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "worlddb/sqlite.hpp"

namespace worlddb {

// `version` is the database's schema version (2 or 3): version 2 kept the pairs as JSON lists
// in text columns; version 3 keeps them in tables of integer keys (STRICT, so their types hold;
// their keys are checked as the pairs are read) and adds the review aids.
[[nodiscard]] std::expected<void, std::vector<std::string>> check_columns(sqlite::Database& db, std::int64_t version);

}  // namespace worlddb

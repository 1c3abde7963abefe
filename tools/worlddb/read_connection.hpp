#pragma once
// A connection that reads a world database and writes nothing, beside it or in it.
//
// A database in rollback-journal mode is opened read-only. One in WAL mode cannot be: SQLite
// shares its WAL index through a -shm file that it creates beside it (and an empty -wal),
// even to read. So a WAL database is opened for writing, in exclusive locking mode set before
// its first read, which keeps the index in the connection's memory: no -shm is made. The WAL
// is read as SQLite reads it; one that was there is left as it was on close (not checkpointed
// into the file), one that SQLite made for the connection is empty and removed on close. The
// exclusive lock keeps other connections out while it is open (they wait or are told the
// database is locked), as the reading needs it.

#include <expected>
#include <filesystem>
#include <string>

#include "worlddb/sqlite.hpp"

namespace worlddb {

[[nodiscard]] std::expected<sqlite::Database, std::string> open_to_read(const std::filesystem::path& path);

}  // namespace worlddb

#pragma once
// A world database at an output's target, replaced as SQLite requires.
//
// A database file is only ever replaced while no other connection can be using it: the old
// file is opened as SQLite opens it (so that a hot journal left by a killed writer is rolled
// back and a write-ahead log is checkpointed into it), locked exclusively (waiting a little
// for other connections to finish), and the new file is renamed over it only then and with
// no journal or WAL of the old one beside it. A connection elsewhere that had the old file
// open keeps reading the old file; SQLite refuses it any write ("attempt to write a readonly
// database"), since the name now belongs to another file.

#include <chrono>

#include "run/staged_outputs.hpp"  // tools::FileRules

namespace worlddb {

// How long the replacement waits for another connection to let go of the old database.
inline constexpr std::chrono::milliseconds kBusyPatience{2000};

// The rules of a target that quorvane-world writes a database to: an existing file there is
// replaced only when it is a world database (its application id), and only held as above.
tools::FileRules database_target_rules();

}  // namespace worlddb

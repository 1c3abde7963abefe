#pragma once
// What a commit does to a whole folder output: make it durable, and remove the previous one,
// waiting only for the folder's own files.
//
// syncfs() would make a folder durable in one call, but it waits for every dirty page of the
// file system, other programs' too (two databases written a moment before, say). Here each
// regular file in the folder is synced, then each folder's entries. Syncing, and unlinking,
// a file on ext4 and most file systems waits for the journal and the device's cache flush,
// milliseconds each, little of it work of a core: one after the other, thousands of small
// files would take seconds, so the calls are issued from several threads at once and share
// those waits.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tools {

// What syncs one open file or folder: 0, or -1 with errno set. Empty means ::fsync; tests
// pass a stand-in. Called from several threads at once.
using SyncCall = std::function<int(int fd)>;

// Syncs every regular file and every folder under `root` (itself included), never following
// a symbolic link nor opening anything else (a FIFO would block). Fails naming the first
// entry, in the order of a walk of the folder, that could not be opened or synced:
// "sync PATH: reason".
[[nodiscard]] std::expected<void, std::string> sync_tree(const std::filesystem::path& root,
                                                         const SyncCall& sync = {});

// Removes `root` and everything in it, as std::filesystem::remove_all does (a symbolic link
// is removed, never followed), the files unlinked from several threads at once.
[[nodiscard]] std::expected<void, std::error_code> remove_tree(const std::filesystem::path& root);

}  // namespace tools

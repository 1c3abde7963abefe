#include "replace_dir.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "dat/error.hpp"

namespace gallery {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return dat::display_path(p); }

std::string os_text(int code) { return std::strerror(code); }

// The folder `target` names: absolute, without "." or ".." or a final slash, so that beside
// it means in its parent even for "." (run from inside a gallery) or "out/gallery/".
fs::path named_folder(const fs::path& target) {
  std::error_code ec;
  fs::path path = fs::absolute(target, ec);
  if (ec) path = target;
  path = path.lexically_normal();
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// A name beside `target` that no folder has: `.name.tag-RANDOM`, created here (mkdir is
// the test of uniqueness, so two writers never share one).
std::expected<fs::path, int> create_unique_beside(const fs::path& target, std::string_view tag) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path parent = target.parent_path();
  const std::string base = target.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        parent / fmt::format(".{}.{}-{:012x}", base, tag, random() & 0xFFFFFFFFFFFFull);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

}  // namespace

std::expected<fs::path, Causes> make_folder_beside(const fs::path& target,
                                                   const std::string& marker,
                                                   std::string_view kind) {
  const fs::path path = named_folder(target);
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(Causes{fmt::format("create {}", shown(parent)), ec.message()});
  }
  const auto status = fs::symlink_status(path, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return std::unexpected(Causes{fmt::format("{} exists and is not a folder", shown(target))});
    }
    const bool empty = fs::is_empty(path, ec);
    if (ec) return std::unexpected(Causes{fmt::format("read {}", shown(target)), ec.message()});
    if (!empty && !fs::exists(path / marker, ec)) {
      return std::unexpected(Causes{fmt::format(
          "{} holds files and is not {} (no {} inside); it is left as it is",
          shown(target), kind, marker)});
    }
  }
  auto fresh = create_unique_beside(path, "new");
  if (!fresh) {
    return std::unexpected(
        Causes{fmt::format("create a folder beside {}", shown(target)), os_text(fresh.error())});
  }
  return *fresh;
}

std::expected<void, Causes> replace_folder(const fs::path& fresh, const fs::path& target) {
  const fs::path path = named_folder(target);
  std::error_code ignored;
  auto fail = [&](std::string what, int code) -> std::expected<void, Causes> {
    fs::remove_all(fresh, ignored);
    return std::unexpected(Causes{std::move(what), os_text(code)});
  };
  if (::rename(fresh.c_str(), path.c_str()) == 0) return {};
  // rename moves a folder only onto an absent or empty one: a previous gallery is swapped.
  if (errno != EEXIST && errno != ENOTEMPTY) {
    return fail(fmt::format("rename into {}", shown(target)), errno);
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    // `fresh` now names the previous gallery.
    fs::remove_all(fresh, ignored);
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return fail(fmt::format("exchange {} with its new content", shown(target)), errno);
  }
  // A file system without the exchange: move the old one aside, the new one in, then drop
  // the old one (or put it back if the second rename fails).
  auto aside = create_unique_beside(path, "old");
  if (!aside) return fail(fmt::format("create a folder beside {}", shown(target)), aside.error());
  if (::rename(path.c_str(), aside->c_str()) != 0) {
    const int code = errno;
    fs::remove(*aside, ignored);
    return fail(fmt::format("move {} aside", shown(target)), code);
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::rename(aside->c_str(), path.c_str());
    return fail(fmt::format("rename into {}", shown(target)), code);
  }
  fs::remove_all(*aside, ignored);
  return {};
}

}  // namespace gallery

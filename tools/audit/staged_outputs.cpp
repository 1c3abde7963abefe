#include "staged_outputs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <system_error>

#include "dat/error.hpp"
#include "file_beside.hpp"

namespace tools {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return dat::display_path(p); }

std::string os_text(int code) { return std::strerror(code); }

// The path `target` names: absolute, without "." or ".." or a final slash, so that beside it
// means in its parent even for "." or "out/gallery/".
fs::path named_path(const fs::path& target) {
  std::error_code ec;
  fs::path path = fs::absolute(target, ec);
  if (ec) path = target;
  path = path.lexically_normal();
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The same path with its existing part resolved through symbolic links, to compare targets.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(path, ec);
  return ec ? path : r;
}

bool inside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// A folder beside `target` that nothing has: ".NAME.TAG-RANDOM", created here (mkdir is the
// test of uniqueness, so two runs never share one).
[[nodiscard]] std::expected<fs::path, int> create_folder_beside(const fs::path& target, std::string_view tag) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = target.parent_path() /
                               fmt::format(".{}.{}-{:012x}", target.filename().string(), tag,
                                           random() & 0xFFFFFFFFFFFFull);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// A name beside `target` that nothing has yet, for moving the previous output aside where the
// file system cannot exchange two names.
fs::path unused_name_beside(const fs::path& target, bool folder) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    const std::string tag = fmt::format("old-{}-{:08x}", ::getpid(), random() & 0xFFFFFFFFu);
    const fs::path candidate =
        folder ? target.parent_path() / fmt::format(".{}.{}", target.filename().string(), tag)
               : fs::path(fmt::format("{}.{}", target.string(), tag));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

void remove_path(const fs::path& path, bool folder) {
  std::error_code ignored;
  if (folder) {
    fs::remove_all(path, ignored);
  } else {
    ::unlink(path.c_str());
  }
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Puts `from` at `to`, which does not exist.
int place_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Swaps the names `a` and `b`; where the file system cannot, moves `b` to a new name beside
// it and `a` into its place, and returns that name in `aside` (empty after an exchange).
int swap_names(const fs::path& a, const fs::path& b, bool folder, fs::path& aside) {
  aside.clear();
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  aside = unused_name_beside(b, folder);
  if (::rename(b.c_str(), aside.c_str()) != 0) {
    aside.clear();
    return errno;
  }
  if (::rename(a.c_str(), b.c_str()) != 0) {
    const int code = errno;
    ::rename(aside.c_str(), b.c_str());
    aside.clear();
    return code;
  }
  return 0;
}

// Makes a staged output's bytes durable before a name points at them.
[[nodiscard]] std::expected<void, std::string> sync_staged(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  // A folder's files were written through other descriptors: its file system is synced whole.
  if (fd < 0 || (folder ? ::syncfs(fd) : ::fsync(fd)) != 0) {
    const std::string why = fmt::format("sync {}: {}", shown(path), os_text(errno));
    if (fd >= 0) ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return {};
}

}  // namespace

StagedOutputs::~StagedOutputs() { discard(); }

void StagedOutputs::discard() {
  for (const Output& o : outputs_) {
    if (!o.placed && !o.staged.empty()) remove_path(o.staged, o.folder);
  }
  outputs_.clear();
}

[[nodiscard]] std::expected<void, Failure> StagedOutputs::check_new_target(const fs::path& target,
                                                             const fs::path& given,
                                                             const std::string& context,
                                                             bool folder) const {
  const fs::path mine = resolved(target);
  for (const Output& o : outputs_) {
    const fs::path theirs = resolved(o.target);
    if (mine == theirs) {
      return std::unexpected(
          Failure{context, {fmt::format("{} is an output of this run already ({})", shown(given), o.context)}});
    }
    if (o.folder && inside(mine, theirs)) {
      return std::unexpected(Failure{
          context, {fmt::format("{} is inside {}, which this run replaces whole ({})", shown(given),
                                shown(o.given), o.context)}});
    }
    if (folder && inside(theirs, mine)) {
      return std::unexpected(Failure{
          context, {fmt::format("{} would hold {}, another output of this run ({})", shown(given),
                                shown(o.given), o.context)}});
    }
  }
  // The folder it goes in is created now: a path that cannot be is named before any work.
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return std::unexpected(
          Failure{context, {fmt::format("create folder {}: {}", shown(parent), ec.message())}});
    }
  }
  return {};
}

[[nodiscard]] std::expected<fs::path, Failure> StagedOutputs::add_file(const fs::path& given,
                                                         const std::string& context,
                                                         std::initializer_list<NamedInput> inputs) {
  if (auto r = refuse_overwriting_inputs(given, inputs); !r) return std::unexpected(r.error());
  const fs::path target = named_path(given);
  if (auto r = check_new_target(target, given, context, false); !r) return std::unexpected(r.error());
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(target, ec))) {
    return std::unexpected(Failure{context, {fmt::format("{} is a folder", shown(given))}});
  }
  // Making the file beside the target is the test that its folder can be written in.
  auto beside = create_file_beside(target);
  if (!beside) {
    return std::unexpected(Failure{
        context, {fmt::format("create {}: {}", shown(beside.error().path), os_text(beside.error().error))}});
  }
  ::close(beside->fd);
  outputs_.push_back(Output{target, given, beside->path, context, false, {}, false});
  return outputs_.back().staged;
}

[[nodiscard]] std::expected<fs::path, Failure> StagedOutputs::add_folder(const fs::path& given,
                                                           const std::string& context,
                                                           const FolderKind& kind,
                                                           std::initializer_list<NamedInput> inputs) {
  const fs::path target = named_path(given);
  for (const NamedInput& input : inputs) {
    if (inside(resolved(named_path(input.path)), resolved(target))) {
      return std::unexpected(Failure{
          context, {fmt::format("it holds {} {}: an input is never written over", input.what,
                                shown(input.path))}});
    }
  }
  if (auto r = check_new_target(target, given, context, true); !r) return std::unexpected(r.error());
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return std::unexpected(Failure{context, {fmt::format("{} exists and is not a folder", shown(given))}});
    }
    bool marked = !kind.marker.empty() && exists_here(target / kind.marker);
    bool only_its_own = true;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name == kind.marker) continue;
      if (!kind.holds || !kind.holds(name)) {
        only_its_own = false;
        break;
      }
    }
    if (ec) return std::unexpected(Failure{context, {fmt::format("read {}", shown(given)), ec.message()}});
    if (!marked && !only_its_own) {
      return std::unexpected(Failure{
          context, {kind.marker.empty()
                        ? fmt::format("{} holds other files than {}; it is left as it is", shown(given), kind.name)
                        : fmt::format("{} holds files and is not {} (no {} inside); it is left as it is",
                                      shown(given), kind.name, kind.marker)}});
    }
  }
  // Making the folder beside the target is the test that its parent can be written in.
  auto fresh = create_folder_beside(target, "new");
  if (!fresh) {
    return std::unexpected(
        Failure{context, {fmt::format("create a folder beside {}", shown(given)), os_text(fresh.error())}});
  }
  outputs_.push_back(Output{target, given, *fresh, context, true, {}, false});
  return outputs_.back().staged;
}

std::vector<std::string> StagedOutputs::roll_back(std::size_t placed_count) {
  std::vector<std::string> problems;
  for (std::size_t j = placed_count; j-- > 0;) {
    Output& o = outputs_[j];
    if (!o.placed) continue;
    int code = 0;
    if (o.displaced.empty()) {
      // There was nothing before: the new output goes back to its staging name.
      if (::rename(o.target.c_str(), o.staged.c_str()) != 0) code = errno;
    } else {
      fs::path aside;
      code = swap_names(o.displaced, o.target, o.folder, aside);
      if (code == 0) {
        // The staging name (or `aside`) now holds the new output, removed with the rest.
        if (!aside.empty()) remove_path(aside, o.folder);
        if (o.displaced != o.staged) remove_path(o.displaced, o.folder);
      }
    }
    if (code != 0) {
      // Left as it is, and said: the new output stays at the target and the previous one
      // beside it, where a person can put it back; neither is removed.
      problems.push_back(
          o.displaced.empty()
              ? fmt::format("could not take {} back out: {}", shown(o.given), os_text(code))
              : fmt::format("could not put the previous {} back: {}; it is at {}", shown(o.given),
                            os_text(code), shown(o.displaced)));
      o.staged.clear();
      continue;
    }
    o.placed = false;
    o.displaced.clear();
  }
  return problems;
}

[[nodiscard]] std::expected<std::vector<std::string>, Failure> StagedOutputs::commit() {
  for (const Output& o : outputs_) {
    if (auto synced = sync_staged(o.staged, o.folder); !synced)
      return std::unexpected(Failure{o.context, {synced.error()}});
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& o = outputs_[i];
    int code = 0;
    if (!exists_here(o.target)) {
      code = place_new(o.staged, o.target);
    } else {
      fs::path aside;
      code = swap_names(o.staged, o.target, o.folder, aside);
      // After an exchange the staging name holds the previous output.
      if (code == 0) o.displaced = aside.empty() ? o.staged : aside;
    }
    if (code != 0) {
      Failure failure{o.context, {fmt::format("put {} in place of {}", shown(o.staged), shown(o.target)), os_text(code)}};
      for (auto& problem : roll_back(i)) failure.causes.push_back(std::move(problem));
      return std::unexpected(std::move(failure));
    }
    o.placed = true;
  }
  // Everything is in place: the previous outputs go, and the renames are made durable.
  std::vector<std::string> warnings;
  std::set<fs::path> folders;
  for (const Output& o : outputs_) {
    if (!o.displaced.empty()) {
      std::error_code ec;
      if (o.folder) {
        fs::remove_all(o.displaced, ec);
      } else if (::unlink(o.displaced.c_str()) != 0) {
        ec = std::error_code(errno, std::generic_category());
      }
      if (ec) {
        warnings.push_back(fmt::format("warning: could not remove the previous output {}: {}",
                                       shown(o.displaced), ec.message()));
      }
    }
    folders.insert(o.target.parent_path());
  }
  for (const fs::path& folder : folders) {
    if (auto synced = sync_folder(folder); !synced) {
      warnings.push_back(fmt::format("warning: {} (the outputs are in place; a power cut now could lose them)",
                                     synced.error()));
    }
  }
  outputs_.clear();
  return warnings;
}

}  // namespace tools

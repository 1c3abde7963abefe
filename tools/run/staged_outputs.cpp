#include "run/staged_outputs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

#include "dat/error.hpp"
#include "run/file_beside.hpp"
#include "run/folder_tree.hpp"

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

// A folder beside `target` that nothing has: ".NAME.TAG-PID-RANDOM", created here (mkdir is the
// test of uniqueness, so two runs never share one).
[[nodiscard]] std::expected<fs::path, int> create_folder_beside(const fs::path& target, std::string_view tag) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = target.parent_path() /
                               fmt::format(".{}.{}-{}-{:012x}", target.filename().string(), tag,
                                           ::getpid(), random() & 0xFFFFFFFFFFFFull);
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
  if (folder) {
    (void)remove_tree(path);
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
  // A folder's files were written through other descriptors: each is synced, and each folder.
  if (folder) return sync_tree(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string why = fmt::format("sync {}: {}", shown(path), os_text(errno));
    if (fd >= 0) ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return {};
}

// Beside each folder output's own files: the list of every file it was written with, so that
// a later run replaces it only while it holds nothing else.
constexpr const char* kManifest = ".quorvane-files";
constexpr std::uintmax_t kMaxManifestBytes = std::uintmax_t{64} << 20;

[[nodiscard]] std::expected<void, std::string> write_manifest(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    names.push_back(it->path().lexically_relative(folder).string());
  }
  if (ec) return std::unexpected(fmt::format("list {}: {}", shown(folder), ec.message()));
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  const fs::path path = folder / kManifest;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("create {}: {}", shown(path), os_text(errno)));
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      return std::unexpected(fmt::format("write {}: {}", shown(path), os_text(code)));
    }
    at += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(fmt::format("write {}: {}", shown(path), os_text(errno)));
  return {};
}

// The first file in `folder` its list does not name (empty when there is none, or no list).
[[nodiscard]] std::expected<std::string, std::string> unlisted_file(const fs::path& folder) {
  const fs::path path = folder / kManifest;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::string();
  if (fs::file_size(path, ec) > kMaxManifestBytes || ec)
    return std::unexpected(fmt::format("{} is not a list these commands wrote", shown(path)));
  std::ifstream in(path, std::ios::binary);
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);) listed.insert(line);
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    const std::string name = it->path().lexically_relative(folder).string();
    if (name != kManifest && !listed.contains(name)) return name;
  }
  if (ec) return std::unexpected(fmt::format("read {}: {}", shown(folder), ec.message()));
  return std::string();
}

}  // namespace

StagedOutputs::~StagedOutputs() { discard(); }

void StagedOutputs::discard() {
  for (const Output& o : outputs_) {
    if (!o.placed && !o.staged.empty()) remove_path(o.staged, o.folder);
  }
  outputs_.clear();  // the locks go too
  // Folders made for the targets go when nothing else came into them (rmdir fails otherwise).
  for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
    const fs::path& top = it->first;
    for (fs::path p = it->second; !p.empty(); p = p.parent_path()) {
      if (::rmdir(p.c_str()) != 0 || p == top) break;
    }
  }
  made_folders_.clear();
}

std::vector<std::string> StagedOutputs::take_notes() {
  std::vector<std::string> notes;
  if (!removed_.empty()) {
    std::string names;
    for (const auto& name : removed_) names += (names.empty() ? "" : ", ") + name;
    notes.push_back(fmt::format("Removed what an interrupted earlier run left beside the outputs: {}", names));
  }
  removed_.clear();
  return notes;
}

[[nodiscard]] std::expected<std::shared_ptr<TargetLock>, Failure> StagedOutputs::prepare_place(const fs::path& target,
                                                                                 const fs::path& given,
                                                                                 const std::string& context) {
  // The folder it goes in is created now: a path that cannot be is named before any work.
  const fs::path parent = target.parent_path();
  fs::path top;
  std::error_code ec;
  for (fs::path p = parent; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    top = p;
    if (p == p.parent_path()) break;
  }
  fs::create_directories(parent, ec);
  if (ec) {
    return std::unexpected(
        Failure{context, {fmt::format("create folder {}: {}", shown(parent), ec.message())}});
  }
  if (!top.empty()) made_folders_.emplace_back(top, parent);
  // The target as named, without a final slash, to show the names beside it.
  fs::path named = given.lexically_normal();
  if (named.filename().empty() && named.has_relative_path()) named = named.parent_path();
  auto lock = TargetLock::take(target, named, kLockPatience);
  if (!lock) return std::unexpected(Failure{context, std::move(lock.error())});
  for (const std::string& name : remove_leftovers(target)) {
    const bool failed = name.starts_with('!');
    const std::string path = shown(named.parent_path() / (failed ? name.substr(1) : name));
    removed_.push_back(failed ? path + " (could not be removed)" : path);
  }
  return std::make_shared<TargetLock>(std::move(*lock));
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
  return {};
}

[[nodiscard]] std::expected<fs::path, Failure> StagedOutputs::add_file(const fs::path& given,
                                                         const std::string& context,
                                                         std::initializer_list<NamedInput> inputs,
                                                         FileRules rules) {
  if (auto r = refuse_overwriting_inputs(given, inputs); !r) return std::unexpected(r.error());
  const fs::path target = named_path(given);
  if (auto r = check_new_target(target, given, context, false); !r) return std::unexpected(r.error());
  const auto refuse_kind = [&]() -> std::expected<void, Failure> {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return {};
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISLNK(st.st_mode)  ? "a symbolic link"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : nullptr;
    if (kind != nullptr) {
      // A folder was always named so; the others are never replaced nor written through.
      if (S_ISDIR(st.st_mode))
        return std::unexpected(Failure{context, {fmt::format("{} is a folder", shown(given))}});
      return std::unexpected(
          Failure{context, {fmt::format("{} is {}; it is left as it is", shown(given), kind)}});
    }
    if (rules.replaceable) {
      if (auto ok = rules.replaceable(target); !ok)
        return std::unexpected(
            Failure{context, {fmt::format("{} exists and {}; it is left as it is", shown(given), ok.error())}});
    }
    return {};
  };
  // Judged before anything is made on disk, and again holding the lock.
  if (auto r = refuse_kind(); !r) return std::unexpected(r.error());
  auto lock = prepare_place(target, given, context);
  if (!lock) return std::unexpected(lock.error());
  if (auto r = refuse_kind(); !r) return std::unexpected(r.error());
  // Making the file beside the target is the test that its folder can be written in.
  auto beside = create_file_beside(target);
  if (!beside) {
    return std::unexpected(Failure{
        context, {fmt::format("create {}: {}", shown(beside.error().path), os_text(beside.error().error))}});
  }
  ::close(beside->fd);
  outputs_.push_back(Output{target, given, beside->path, context, false, {}, false, std::move(rules.hold),
                            std::move(*lock)});
  return outputs_.back().staged;
}

[[nodiscard]] std::expected<fs::path, Failure> StagedOutputs::add_folder(const fs::path& given,
                                                           const std::string& context,
                                                           const FolderKind& kind,
                                                           std::initializer_list<NamedInput> inputs) {
  const fs::path target = named_path(given);
  for (const NamedInput& input : inputs) {
    if (input.path.empty()) continue;
    if (inside(resolved(named_path(input.path)), resolved(target))) {
      return std::unexpected(Failure{
          context, {fmt::format("it holds {} {}: an input is never written over", input.what,
                                shown(input.path))}});
    }
  }
  if (auto r = check_new_target(target, given, context, true); !r) return std::unexpected(r.error());
  std::error_code ec;
  // Judged before anything is made on disk, and again holding the lock.
  if (auto r = check_existing_folder(target, given, context, kind); !r) return std::unexpected(r.error());
  auto lock = prepare_place(target, given, context);
  if (!lock) return std::unexpected(lock.error());
  if (auto r = check_existing_folder(target, given, context, kind); !r) return std::unexpected(r.error());
  // Making the folder beside the target is the test that its parent can be written in.
  auto fresh = create_folder_beside(target, "new");
  if (!fresh) {
    return std::unexpected(
        Failure{context, {fmt::format("create a folder beside {}", shown(given)), os_text(fresh.error())}});
  }
  outputs_.push_back(Output{target, given, *fresh, context, true, {}, false, {}, std::move(*lock)});
  return outputs_.back().staged;
}

[[nodiscard]] std::expected<void, Failure> StagedOutputs::check_existing_folder(const fs::path& target, const fs::path& given,
                                                                  const std::string& context,
                                                                  const FolderKind& kind) {
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return std::unexpected(Failure{context, {fmt::format("{} exists and is not a folder", shown(given))}});
    }
    bool marked = !kind.marker.empty() && exists_here(target / kind.marker);
    bool only_its_own = true, empty = true;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
      empty = false;
      const std::string name = it->path().filename().string();
      if (name == kind.marker || name == kManifest) continue;
      if (!kind.holds || !kind.holds(name)) {
        only_its_own = false;
        break;
      }
    }
    if (ec) return std::unexpected(Failure{context, {fmt::format("read {}", shown(given)), ec.message()}});
    const bool its_kind = kind.marker.empty() ? only_its_own : marked && (kind.holds == nullptr || only_its_own);
    if (its_kind && !empty) {
      auto stranger = unlisted_file(target);
      if (!stranger) return std::unexpected(Failure{context, {stranger.error()}});
      if (!stranger->empty()) {
        return std::unexpected(Failure{
            context, {fmt::format("{} holds {}, which no run of these commands wrote; it is left as it is",
                                  shown(given), *stranger)}});
      }
    }
    if (!empty && !its_kind) {
      return std::unexpected(Failure{
          context, {kind.marker.empty()
                        ? fmt::format("{} holds other files than {}; it is left as it is", shown(given), kind.name)
                        : fmt::format("{} holds files and is not {} (no {} inside); it is left as it is",
                                      shown(given), kind.name, kind.marker)}});
    }
  }
  return {};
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
    if (!o.folder) continue;
    if (auto listed = write_manifest(o.staged); !listed) return std::unexpected(Failure{o.context, {listed.error()}});
  }
  for (const Output& o : outputs_) {
    if (auto synced = sync_staged(o.staged, o.folder); !synced)
      return std::unexpected(Failure{o.context, {synced.error()}});
  }
  // What the targets need held while they are replaced, all of it before the first rename.
  std::vector<std::shared_ptr<void>> held;
  for (const Output& o : outputs_) {
    if (!o.hold) continue;
    auto h = o.hold(o.target);
    if (!h) return std::unexpected(Failure{o.context, {h.error()}});
    held.push_back(std::move(*h));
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
        if (auto removed = remove_tree(o.displaced); !removed) ec = removed.error();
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

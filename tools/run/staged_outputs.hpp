#pragma once
// A run's outputs, put in place all together or not at all.
//
// Each output (a file or a folder) is declared before the run does any work: its target is
// checked (its folder created when missing, not an input, not an unrelated file or folder,
// writable) and an empty file or folder is made beside it, in the same folder so that
// renames never cross file systems. The run builds each output there. commit() then syncs
// them and moves each into place by an exchange with the previous one, which is kept until
// every output is in place: a failure part way puts the earlier ones back. Dropped without a
// commit, every staged output is removed and every target is left as it was.
//
// The one window a commit cannot close is a crash or power cut between its first rename and
// its last: some targets then hold the new run's output and others the previous one, and the
// previous ones already replaced lie beside their targets as ".NAME.old-…" (folders) or
// "NAME.old-…" (files).

#include <expected>
#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/input_guard.hpp"  // NamedInput
#include "run/error_report.hpp"
#include "run/target_lock.hpp"

namespace tools {

// What a folder output holds, so that only an earlier folder of the same kind is replaced.
struct FolderKind {
  std::string name;    // "a gallery", in refusals
  std::string marker;  // a file every such folder holds, e.g. ".quorvane-gallery"; may be empty
  // When not null: true for each name such a folder may hold besides the marker. With a
  // marker, a folder is of this kind when it has the marker and only such names; without
  // one, when it holds only such names.
  bool (*holds)(const std::string& name) = nullptr;
};

// What an existing regular file at a file output's target must be to be replaced, and what
// must hold it while the new file is put in its place.
struct FileRules {
  // Empty when the file at the target may be replaced; else why not ("not a world database").
  std::function<std::expected<void, std::string>(const std::filesystem::path& target)> replaceable;
  // Called by commit() before any output is put in place, for the target as it is then
  // (whether it exists or not): returns what must stay alive until every output is in place
  // (an exclusive lock on it, say), or why the target cannot be replaced now.
  std::function<std::expected<std::shared_ptr<void>, std::string>(const std::filesystem::path& target)> hold;
};

// How long a run waits for another run that holds a lock on one of its targets.
inline constexpr std::chrono::milliseconds kLockPatience{2000};

class StagedOutputs {
 public:
  StagedOutputs() = default;
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();  // removes everything staged and not committed

  // Declares a file output and returns the empty file made beside `target` to build it in.
  // `context` heads a refusal ("write database world.db"). Refused: a target that is one of
  // `inputs` (same device and inode), a folder, a symbolic link, device, FIFO or socket, a
  // file `rules` does not accept, a target declared already or inside a declared folder, a
  // folder that cannot be created or written in, a target another run holds the lock of.
  // Inputs with an empty path are skipped.
  [[nodiscard]] std::expected<std::filesystem::path, Failure> add_file(
      const std::filesystem::path& target, const std::string& context,
      std::initializer_list<NamedInput> inputs = {}, FileRules rules = {});

  // Declares a folder output and returns the empty folder made beside `target` to build it
  // in. Refused as add_file's (a folder that holds one of `inputs`), and also a target that
  // is not a folder, or a folder that is not empty and not of `kind`.
  [[nodiscard]] std::expected<std::filesystem::path, Failure> add_folder(
      const std::filesystem::path& target, const std::string& context, const FolderKind& kind,
      std::initializer_list<NamedInput> inputs = {});

  // Syncs every staged output and puts each in place, in the order declared. On failure every
  // target is as it was before the call. Once it succeeds the previous outputs are removed;
  // what could not be removed or synced afterwards is returned as warnings (everything is in
  // place by then).
  [[nodiscard]] std::expected<std::vector<std::string>, Failure> commit();

  // Removes every staged output now (the destructor does the same), and the folders made for
  // them that are still empty.
  void discard();

  // What declaring the outputs did besides (leftovers of killed runs removed), one line each,
  // for the driver to print; taken once.
  std::vector<std::string> take_notes();

 private:
  struct Output {
    std::filesystem::path target;  // absolute, normal form
    std::filesystem::path given;   // as the command line named it, for messages
    std::filesystem::path staged;
    std::string context;
    bool folder = false;
    std::filesystem::path displaced;  // while committing: the previous output, beside
    bool placed = false;
    std::function<std::expected<std::shared_ptr<void>, std::string>(const std::filesystem::path&)> hold;
    std::shared_ptr<TargetLock> lock;
  };
  [[nodiscard]] static std::expected<void, Failure> check_existing_folder(const std::filesystem::path& target,
                                                            const std::filesystem::path& given,
                                                            const std::string& context, const FolderKind& kind);
  // Creates `target`'s folder when missing (remembering what it made, for discard), takes the
  // target's lock and clears the leftovers beside it.
  [[nodiscard]] std::expected<std::shared_ptr<TargetLock>, Failure> prepare_place(const std::filesystem::path& target,
                                                                   const std::filesystem::path& given,
                                                                   const std::string& context);
  [[nodiscard]] std::expected<void, Failure> check_new_target(const std::filesystem::path& target,
                                                const std::filesystem::path& given,
                                                const std::string& context, bool folder) const;
  // Puts back the outputs placed before `placed_count`; returns what could not be.
  std::vector<std::string> roll_back(std::size_t placed_count);

  std::vector<Output> outputs_;
  // The topmost folder each add created, and the deepest (the target's own).
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> made_folders_;
  std::vector<std::string> removed_;  // leftovers of killed runs removed, as shown
};

}  // namespace tools

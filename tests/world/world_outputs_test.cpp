// quorvane-world's outputs (database, gallery, documents) are staged beside their targets and
// put in place only when all of them are complete: a run that is refused, fails or is
// interrupted, at any point, leaves every previous output exactly as it was and nothing of
// its own behind.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <thread>

#include "tests/world/db_rows.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/world/world_commands.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using world_test::run_world;
using world_test::snapshot;

struct Targets {
  fs::path db, gallery, docs;
};

// Builds the common command line from the world's two archives and the three targets; every run
// also gets the same `--tile 8`, so runs differ only in their archives and targets.
std::vector<std::string> run_args(const world_test::WorldPaths& world, const Targets& t) {
  return {"--portal-dat", world.portal.string(), "--cell-dat", world.cell.string(), "--db", t.db.string(),
          "--gallery", t.gallery.string(), "--docs", t.docs.string(), "--tile", "8"};
}

// The outputs of a first run on the small world: what a later run must not disturb.
void write_previous(const world_test::WorldPaths& world, const Targets& t) {
  const auto r = run_world(run_args(world, t));
  ASSERT_EQ(r.status, 0) << r.err;
}

// Each case gives one target the run must refuse. The output folder first holds a complete earlier
// run plus an unrelated `photos` folder and `notes.txt`. After every refused case, that whole tree
// and both archives must be exactly as they were.
TEST(WorldOutputs, EveryTargetIsCheckedBeforeTheAudit) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path out = dir.path() / "out";
  const Targets good{out / "w.db", out / "gallery", out / "docs"};
  write_previous(small, good);
  fs::create_directories(out / "photos");
  std::ofstream(out / "photos" / "holiday.jpg") << "a picture";
  std::ofstream(out / "notes.txt") << "some notes";
  // One snapshot serves every case, so anything a refused run leaves behind in `out` fails that
  // very case.
  const auto before = snapshot(out);

  struct Case {
    const char* name;
    Targets targets;
    std::string report;  // the start of the error report
  };
  // Stands in for `{0}` in the expected reports, which name full paths.
  const std::string o = out.string();
  // The cases cover a bad database, gallery and documents target, outputs nested in one another,
  // an output that is or holds an input archive, and the same path given twice.
  const Case cases[] = {
      {"database under a file", {out / "notes.txt" / "w.db", good.gallery, good.docs},
       fmt::format("Error: write database {0}/notes.txt/w.db\n\nCaused by:\n    create folder {0}/notes.txt: Not a directory\n", o)},
      {"database is a folder", {out / "photos", good.gallery, good.docs},
       fmt::format("Error: write database {0}/photos\n\nCaused by:\n    {0}/photos is a folder\n", o)},
      {"database is an archive", {small.cell, good.gallery, good.docs},
       fmt::format("Error: write {0}\n\nCaused by:\n    it is the cell archive {0}: an input is never written over\n",
                   small.cell.string())},
      {"gallery is a file", {good.db, out / "notes.txt", good.docs},
       fmt::format("Error: write gallery {0}/notes.txt\n\nCaused by:\n    {0}/notes.txt exists and is not a folder\n", o)},
      {"gallery is a folder of other files", {good.db, out / "photos", good.docs},
       fmt::format("Error: write gallery {0}/photos\n\nCaused by:\n    {0}/photos holds files and is not a gallery "
                   "(no .quorvane-gallery inside); it is left as it is\n", o)},
      {"documents are a folder of other files", {good.db, good.gallery, out / "photos"},
       fmt::format("Error: write documents {0}/photos\n\nCaused by:\n    {0}/photos holds files and is not a folder "
                   "of landblock documents (no .quorvane-documents inside); it is left as it is\n", o)},
      {"documents in the gallery", {good.db, good.gallery, out / "gallery" / "docs"},
       fmt::format("Error: write documents {0}/gallery/docs\n\nCaused by:\n    {0}/gallery/docs is inside {0}/gallery, "
                   "which this run replaces whole (write gallery {0}/gallery)\n", o)},
      {"gallery holding the database", {good.db, out, good.docs},
       fmt::format("Error: write gallery {0}\n\nCaused by:\n    {0} would hold {0}/w.db, another output of this run "
                   "(write database {0}/w.db)\n", o)},
      {"gallery holding the archives", {good.db, dir.path(), good.docs},
       fmt::format("Error: write gallery {0}\n\nCaused by:\n    it holds the portal archive {1}: an input is never "
                   "written over\n", dir.path().string(), small.portal.string())},
      {"same target twice", {good.db, out / "new", out / "new"},
       fmt::format("Error: write documents {0}/new\n\nCaused by:\n    {0}/new is an output of this run already "
                   "(write gallery {0}/new)\n", o)},
  };
  // The archives are read once up front so each case can also show that no input was touched.
  const auto portal_bytes = world_test::read_bytes(small.portal);
  const auto cell_bytes = world_test::read_bytes(small.cell);
  for (const auto& c : cases) {
    const auto r = run_world(run_args(small, c.targets));
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    // Only the start of the report is fixed; the run may add more after it.
    EXPECT_TRUE(r.err.starts_with(c.report)) << c.name << "\n" << r.err;
    // Refused before the archives are even opened.
    EXPECT_EQ(r.err.find("Loading"), std::string::npos) << c.name;
    // Compared with the snapshot taken before the first case, not with the previous case.
    EXPECT_EQ(snapshot(out), before) << c.name;
    EXPECT_EQ(world_test::read_bytes(small.portal), portal_bytes);
    EXPECT_EQ(world_test::read_bytes(small.cell), cell_bytes);
  }
}

// A folder of earlier documents is replaced whole; a good run leaves nothing beside its
// targets.
TEST(WorldOutputs, AGoodRunReplacesEachOutputWhole) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path out = dir.path() / "out";
  const Targets t{out / "w.db", out / "gallery", out / "docs"};
  // An existing empty documents folder is accepted as a target; the first run must succeed over
  // it.
  fs::create_directories(t.docs);
  const auto first = run_world(run_args(small, t));
  ASSERT_EQ(first.status, 0) << first.err;
  // The lambda is called at once, so the second run gets the usual arguments plus `--landblocks
  // 0x0101`.
  const auto again = run_world([&] {
    auto args = run_args(small, t);
    args.insert(args.end(), {"--landblocks", "0x0101"});
    return args;
  }());
  ASSERT_EQ(again.status, 0) << again.err;
  // Only the three targets remain beside one another: no staged or temporary entry is left in
  // `out`.
  EXPECT_EQ(world_test::files_in(out), (std::set<std::string>{"w.db", "gallery", "docs"}));
  // The second run covered only 0x0101, so the first run's other documents must be gone: the
  // folder holds that one document and the two mark files.
  EXPECT_EQ(world_test::files_in(t.docs), (std::set<std::string>{".quorvane-documents", ".quorvane-files", "0101.json"}));
  // The `run` row describes the second run, which had one landblock.
  EXPECT_EQ(world_test::query(t.db, "SELECT landblocks FROM run"), (world_test::Rows{{"1"}}));
}

// The moments a run can be in, seen from outside: each is recognised by what it has begun to
// write beside its targets.
struct Phase {
  const char* name;
  // The signal sent as soon as the phase is reached; `signal_name` is the name the interruption
  // report must use.
  int signal;
  const char* signal_name;
  // Polled with the output folder and the standard error written so far; true once the phase has
  // visibly begun.
  std::function<bool(const fs::path& out, const std::string& err)> reached;
};

// Looks at the entries of `out` whose names start with `prefix`. With an empty `entry`, any
// non-empty one counts; otherwise it must contain `entry`. Errors go to `ec`, so a missing folder
// reads as "not reached yet".
bool staged_folder_holds(const fs::path& out, const std::string& prefix, const std::string& entry) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    if (entry.empty() ? !fs::is_empty(e.path(), ec) : fs::exists(e.path() / entry, ec)) return true;
  }
  return false;
}

TEST(WorldOutputs, AnInterruptionInEachPhaseLeavesEveryPreviousOutput) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  TempDir big_dir;
  // A large generated world, run with one thread, keeps each phase long enough for the polling
  // loop below to catch it.
  const auto big = world_test::write_world(big_dir, world_test::generated_world(3000, 600, 32));
  const fs::path out = dir.path() / "out";
  const Targets t{out / "w.db", out / "gallery", out / "docs"};
  write_previous(small, t);
  const auto before = snapshot(out);

  // The phases are listed in the order a run passes through them, and all three signals are used
  // between them.
  const Phase phases[] = {
      {"audit", SIGINT, "SIGINT", [](const fs::path&, const std::string& err) { return err.find("Auditing") != std::string::npos; }},
      {"database", SIGTERM, "SIGTERM",
       [](const fs::path& o, const std::string&) {
         std::error_code ec;
         for (const auto& e : fs::directory_iterator(o, ec))
           if (e.path().filename().string().starts_with("w.db.tmp-") && fs::file_size(e.path(), ec) > 0) return true;
         return false;
       }},
      {"gallery", SIGHUP, "SIGHUP", [](const fs::path& o, const std::string&) { return staged_folder_holds(o, ".gallery.new-", "pictures"); }},
      {"documents", SIGINT, "SIGINT", [](const fs::path& o, const std::string&) { return staged_folder_holds(o, ".docs.new-", ""); }},
  };
  for (const Phase& phase : phases) {
    // The same file serves each phase; the child's `O_TRUNC` empties it before the new run writes.
    const fs::path err_file = big_dir.path() / "err.txt";
    const auto args = run_args(big, t);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Runs in the forked child only: standard error is sent to the file so the parent can read
      // it while the run goes on.
      const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      std::vector<const char*> argv{QV_WORLD_BINARY};
      for (const auto& a : args) argv.push_back(a.c_str());
      argv.push_back("--threads");
      argv.push_back("1");
      argv.push_back(nullptr);
      execv(QV_WORLD_BINARY, const_cast<char* const*>(argv.data()));
      // Reached only if `execv` fails; `_exit` keeps the child copy of the test process from
      // running its exit handlers.
      _exit(127);
    }
    int status = 0;
    bool seen = false, exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 200 µs until the phase is seen, the child exits by itself, or 60 s pass; in the
    // last two cases the assertion below fails with the run's output.
    while (!seen && !exited && std::chrono::steady_clock::now() < deadline) {
      seen = phase.reached(out, test_support::slurp(err_file));
      if (!seen) {
        // `WNOHANG` reaps the child if it has already finished, without blocking.
        exited = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    ASSERT_TRUE(seen) << phase.name << " was never seen\n" << test_support::slurp(err_file);
    // The signal arrives while the phase is under way, and the second `waitpid` collects the exit
    // status.
    kill(pid, phase.signal);
    waitpid(pid, &status, 0);
    const std::string err = test_support::slurp(err_file);
    ASSERT_TRUE(WIFEXITED(status)) << phase.name << " " << status;
    // Every signal must end the run with exit status 130, not death by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 130) << phase.name << "\n" << err;
    EXPECT_NE(err.find(fmt::format("Error: interrupted by {}\n\nCaused by:\n    nothing was replaced: the "
                                   "database, documents and gallery left as they were\n",
                                   phase.signal_name)),
              std::string::npos)
        << phase.name << "\n" << err;
    // The earlier run's outputs are compared with the snapshot taken before any phase.
    EXPECT_EQ(snapshot(out), before) << phase.name;
  }
}

// Where the machine allows a small file system: each output in turn on one too small for the
// new run's output beside the previous one. The run stops at the first failed write and every
// previous output, on the small file system and elsewhere, is left as it was.
TEST(WorldOutputs, EachOutputOnAFullDiskLeavesEveryPreviousOutput) {
  // A non-empty reason means private mounts are unavailable here, and the whole test is skipped.
  if (const std::string why = test_support::enter_private_mounts(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  TempDir big_dir;
  const auto big = world_test::write_world(big_dir, world_test::generated_world(1500, 300, 32));

  // How much room each output of the small world takes, in whole pages.
  const auto room = [](const fs::path& p) {
    std::uintmax_t total = 0;
    const auto pages = [](std::uintmax_t n) { return (n + 4095) / 4096 * 4096; };
    if (fs::is_regular_file(p)) return pages(fs::file_size(p));
    for (const auto& e : fs::recursive_directory_iterator(p))
      total += e.is_regular_file() ? pages(e.file_size()) : 4096;
    return total + 4096;
  };
  {
    // The small world's outputs are written once here only to be measured by `room`.
    const fs::path probe = dir.path() / "probe";
    write_previous(small, {probe / "w.db", probe / "gallery", probe / "docs"});
  }
  struct Case {
    const char* output;
    std::function<Targets(const fs::path& full, const fs::path& roomy)> targets;
    // The probe output whose size decides how small the file system is made.
    fs::path measured;
    std::string report;  // the start of the report, less the path
  };
  const fs::path probe = dir.path() / "probe";
  const Case cases[] = {
      {"database", [](const fs::path& f, const fs::path& r) { return Targets{f / "w.db", r / "gallery", r / "docs"}; },
       probe / "w.db", "Error: write database "},
      {"gallery", [](const fs::path& f, const fs::path& r) { return Targets{r / "w.db", f / "gallery", r / "docs"}; },
       probe / "gallery", "Error: write gallery "},
      {"documents", [](const fs::path& f, const fs::path& r) { return Targets{r / "w.db", r / "gallery", f / "docs"}; },
       probe / "docs", "Error: write documents "},
  };
  for (const Case& c : cases) {
    const fs::path full = dir.path() / fmt::format("full-{}", c.output);
    const fs::path roomy = dir.path() / fmt::format("roomy-{}", c.output);
    // Room for the previous output and 64 kB more: never enough for the new one beside it.
    const std::string mounted = test_support::mount_small_fs(full, room(c.measured) + 64 * 1024);
    // Skips the rest of the test, including any remaining cases.
    if (!mounted.empty()) GTEST_SKIP() << mounted;
    const Targets t = c.targets(full, roomy);
    // Previous small-world outputs are written on both sides before the big run tries to replace
    // them.
    write_previous(small, t);
    const auto before_full = snapshot(full);
    const auto before_roomy = snapshot(roomy);
    const auto r = run_world(run_args(big, t));
    EXPECT_EQ(r.status, 1) << c.output << "\n" << r.err;
    EXPECT_TRUE(r.err.find(c.report) != std::string::npos) << c.output << "\n" << r.err;
    // The failure may come from the file system's own error text or from SQLite's full-database
    // error, depending on which output hit the limit.
    EXPECT_TRUE(r.err.find("No space left on device") != std::string::npos ||
                r.err.find("database or disk is full") != std::string::npos)
        << c.output << "\n" << r.err;
    EXPECT_EQ(snapshot(full), before_full) << c.output;
    EXPECT_EQ(snapshot(roomy), before_roomy) << c.output;
  }
}

// Paths reach the terminal with their control characters escaped: a folder named to set the
// terminal's title, clear the screen and forge a line of the summary does none of it, in the
// progress and summary lines as in an error report; the database keeps the path as given.
TEST(WorldOutputs, PathsAreShownSafelyOnTheTerminal) {
  TempDir dir;
  // The folder name holds a title-setting escape, a bell, a clear-screen sequence and a newline
  // followed by text shaped like a summary line.
  const fs::path odd = dir.path() / "w\x1b]0;owned\x07\x1b[2J\nSurfaces: 0 distinct";
  fs::create_directories(odd);
  auto world = world_test::write_world(dir, world_test::small_world());
  fs::rename(world.portal, odd / "portal.dat");
  fs::rename(world.cell, odd / "cell.dat");
  world.portal = odd / "portal.dat";
  world.cell = odd / "cell.dat";
  const fs::path db = odd / "w.db";

  // Only a database is asked for, so the paths appear in progress and summary lines.
  const auto good = run_world({"--portal-dat", world.portal.string(), "--cell-dat", world.cell.string(),
                               "--db", db.string()});
  ASSERT_EQ(good.status, 0) << good.err;
  // The cell archive does not exist, so the path appears in an error report instead.
  const auto failed = run_world({"--portal-dat", world.portal.string(), "--cell-dat",
                                 (odd / "missing.dat").string(), "--db", (odd / "x.db").string()});
  ASSERT_EQ(failed.status, 1) << failed.err;
  for (const auto* r : {&good, &failed}) {
    EXPECT_EQ(r->err.find('\x1b'), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find('\x07'), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("\nSurfaces: 0 distinct"), std::string::npos) << r->err;
    // Control characters appear as `\x` and two hex digits, the newline as `\x0a`, followed by the
    // `/` before the file name.
    EXPECT_NE(r->err.find("w\\x1b]0;owned\\x07\\x1b[2J\\x0aSurfaces: 0 distinct/"), std::string::npos) << r->err;
  }
  // The escaping is for display only: the `run` table holds the path byte for byte.
  EXPECT_EQ(world_test::query(db, "SELECT portal_dat FROM run"), world_test::Rows{{world.portal.string()}});
}

}  // namespace

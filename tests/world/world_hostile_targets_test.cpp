// Targets a user, another program or an earlier run left in the way: a run replaces only what
// these commands wrote, replaces a database only while no other connection uses it (settling
// a journal or a write-ahead log the old one left), excludes a second run on the same
// targets, and clears what a killed run left. Each case ends with exit 1 and every previous
// file byte for byte, or with a sound new output; nothing of the run is left behind.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/world/db_rows.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/world/world_commands.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using world_test::run_world;
using world_test::snapshot;

std::vector<std::string> world_args(const world_test::WorldPaths& w, std::vector<std::string> more) {
  std::vector<std::string> args{"--portal-dat", w.portal.string(), "--cell-dat", w.cell.string(), "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void sql(const fs::path& db, const char* statements) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(c, statements, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(c);
}

std::string integrity(const fs::path& db) {
  const auto rows = world_test::query(db, "PRAGMA integrity_check");
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// Runs `statements` on `db` in a child process that then dies without closing (as a writer
// killed mid-transaction, or a WAL writer that exits without its last close, leaves it).
void die_after(const fs::path& db, const char* statements) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* c = nullptr;
    sqlite3_open(db.c_str(), &c);
    const int rc = sqlite3_exec(c, statements, nullptr, nullptr, nullptr);
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HostileTargets, OnlyWhatTheseCommandsWroteIsReplaced) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "docs");
  ASSERT_EQ(run_world(world_args(small, {"--db", (out / "w.db").string(), "--gallery", (out / "gallery").string()})).status, 0);
  std::ofstream(out / "thesis.txt") << "three years of work";
  sql(out / "app.sqlite", "PRAGMA application_id = 1234; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  const std::string corrections = R"({"corrections": []})";
  std::ofstream(out / "review.json") << corrections;
  std::ofstream(out / "gallery" / "corrections.json") << corrections;
  std::ofstream(out / "docs" / "2024.json") << "{\"the user's\": 1}";
  std::ofstream(out / ".mine.db.lock") << "a person's notes on locks";
  // Files that are not regular ones, apart (a snapshot would read through them), each
  // judged by its kind and inode.
  const fs::path special = dir.path() / "special";
  fs::create_directories(special);
  fs::create_symlink(out / "w.db", special / "link.db");
  fs::create_symlink("elsewhere.db", special / "dangling.db");
  ASSERT_EQ(mkfifo((special / "fifo.db").c_str(), 0600), 0);
  const bool devices = mknod((special / "null.db").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const auto specials = [&] {
    std::map<std::string, std::pair<unsigned, unsigned long>> kinds;
    for (const auto& e : fs::directory_iterator(special)) {
      struct stat st {};
      lstat(e.path().c_str(), &st);
      kinds[e.path().filename().string()] = {st.st_mode, st.st_ino};
    }
    return kinds;
  };
  const auto before = snapshot(out);
  const auto before_special = specials();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cause;
  };
  const std::string o = out.string(), sp = special.string();
  std::vector<Case> cases = {
      {"a text file", {"--db", o + "/thesis.txt"}, o + "/thesis.txt exists and is not a world database (not an SQLite database)"},
      {"another program's database", {"--db", o + "/app.sqlite"},
       o + "/app.sqlite exists and is not a world database (application_id 0x000004d2"},
      {"the corrections file", {"--db", o + "/review.json", "--corrections", o + "/review.json"},
       "it is the corrections file " + o + "/review.json: an input is never written over"},
      {"corrections inside the gallery", {"--db", o + "/w.db", "--gallery", o + "/gallery", "--corrections", o + "/gallery/corrections.json"},
       "it holds the corrections file " + o + "/gallery/corrections.json: an input is never written over"},
      {"a user's documents folder", {"--db", o + "/w.db", "--docs", o + "/docs"},
       o + "/docs holds files and is not a folder of landblock documents (no .quorvane-documents inside)"},
      {"a symbolic link to a database", {"--db", sp + "/link.db"}, sp + "/link.db is a symbolic link; it is left as it is"},
      {"a symbolic link to nothing yet", {"--db", sp + "/dangling.db"}, sp + "/dangling.db is a symbolic link"},
      {"a FIFO", {"--db", sp + "/fifo.db"}, sp + "/fifo.db is a FIFO; it is left as it is"},
      {"a folder that would hold the database", {"--db", o + "/g2/sub/w.db", "--gallery", o + "/g2"},
       o + "/g2 would hold " + o + "/g2/sub/w.db"},
      {"a folder made, then a refusal", {"--db", o + "/new/deeper/w.db", "--docs", o + "/docs"},
       o + "/docs holds files and is not a folder of landblock documents"},
  };
  cases.push_back({"a person's file where the lock goes", {"--db", o + "/mine.db"},
                   o + "/.mine.db.lock is not a lock these commands made; it is left as it is"});
  cases.push_back({"a file a person put in the gallery", {"--db", o + "/w.db", "--gallery", o + "/gallery"},
                   o + "/gallery holds corrections.json, which no run of these commands wrote; it is left as it is"});
  if (devices) cases.push_back({"a device", {"--db", sp + "/null.db"}, sp + "/null.db is a device; it is left as it is"});
  for (const Case& c : cases) {
    const auto r = run_world(world_args(small, c.args));
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(snapshot(out), before) << c.name;  // nothing replaced, nothing made, nothing left
    EXPECT_EQ(specials(), before_special) << c.name;
  }
  // The world database the earlier run wrote is replaced, and so is its gallery once it holds
  // only what the run wrote.
  fs::remove(out / "gallery" / "corrections.json");
  const auto again = run_world(world_args(small, {"--db", (out / "w.db").string(), "--gallery", (out / "gallery").string(),
                                                  "--landblocks", "0x0101"}));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(world_test::query(out / "w.db", "SELECT landblocks FROM run"), (world_test::Rows{{"1"}}));
}

// The old database as another process left it, and what each case must end with.
struct OtherConnection {
  const char* name;
  std::function<void(const fs::path& db)> leave;
  bool replaced;           // else refused, the old file intact
  std::string refusal;     // the cause, when refused
};

TEST(HostileTargets, ADatabaseIsReplacedOnlyWhenNoOtherConnectionCanMeetTheNewOne) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path db = dir.path() / "out" / "w.db";
  const OtherConnection cases[] = {
      {"a hot journal (a writer killed mid-transaction)",
       [](const fs::path& p) {
         die_after(p, "PRAGMA cache_size = 1; BEGIN; DELETE FROM surface_users; DELETE FROM landblock; DELETE FROM surface;");
       },
       true, ""},
      {"a write-ahead log left by a writer that never closed",
       [](const fs::path& p) {
         die_after(p, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE surface SET note = 'in the log';");
       },
       true, ""},
      {"a journal without its database",
       [](const fs::path& p) {
         fs::rename(p, p.string() + ".moved");
         std::ofstream(p.string() + "-journal") << std::string(512, 'j');
       },
       false, "w.db-journal lies beside it without its database"},
  };
  for (const auto& c : cases) {
    fs::remove_all(db.parent_path());
    ASSERT_EQ(run_world(world_args(small, {"--db", db.string()})).status, 0);
    c.leave(db);
    const auto before = snapshot(db.parent_path());
    const auto r = run_world(world_args(small, {"--db", db.string(), "--landblocks", "0x0101"}));
    if (c.replaced) {
      ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
      EXPECT_EQ(world_test::files_in(db.parent_path()), (std::set<std::string>{"w.db"})) << c.name;
      EXPECT_EQ(integrity(db), "ok") << c.name;
      EXPECT_EQ(world_test::query(db, "SELECT landblocks FROM run"), (world_test::Rows{{"1"}})) << c.name;
      // Read again after a checkpoint: nothing of the old file's log reached the new one.
      sql(db, "PRAGMA wal_checkpoint(TRUNCATE);");
      EXPECT_EQ(world_test::query(db, "SELECT count(*) FROM surface WHERE note = 'in the log'"),
                (world_test::Rows{{"0"}}));
    } else {
      EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_EQ(snapshot(db.parent_path()), before) << c.name;
    }
  }
}

// Another process holding a transaction on the old database: one that lets go within the
// wait is told, on its next write, that the file has moved; one that does not ends the run.
TEST(HostileTargets, AConnectionHoldingTheOldDatabaseIsWaitedForOrRefused) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path db = dir.path() / "out" / "w.db";
  // One lets go after 300 ms; the other holds until the run has ended.
  for (const bool lets_go : {true, false}) {
    for (const char* begin : {"BEGIN", "BEGIN IMMEDIATE"}) {
      fs::remove_all(db.parent_path());
      ASSERT_EQ(run_world(world_args(small, {"--db", db.string()})).status, 0);
      int ready[2], told[2], go[2];
      ASSERT_EQ(pipe(ready), 0);
      ASSERT_EQ(pipe(told), 0);
      ASSERT_EQ(pipe(go), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        sqlite3* c = nullptr;
        // The holder's own statements must work, or the case shows nothing: a failure ends the
        // child with status 2 (before it is ready, the parent's read of `ready` sees it too).
        const auto must = [&](const char* sql) {
          if (sqlite3_exec(c, sql, nullptr, nullptr, nullptr) != SQLITE_OK) _exit(2);
        };
        if (sqlite3_open(db.c_str(), &c) != SQLITE_OK) _exit(2);
        must(begin);
        must("SELECT count(*) FROM surface; UPDATE surface SET note = 'held' WHERE 0");
        if (std::string_view(begin) == "BEGIN IMMEDIATE") must("UPDATE surface SET note = 'kept'");
        [[maybe_unused]] auto w = write(ready[1], "r", 1);
        if (lets_go) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          must("COMMIT");
        }
        char when;
        [[maybe_unused]] auto r = read(go[0], &when, 1);  // the run has ended
        if (!lets_go) must("COMMIT");
        const int rc = sqlite3_exec(c, "UPDATE surface SET note = 'late'", nullptr, nullptr, nullptr);
        const std::string said = rc == SQLITE_OK ? "wrote" : sqlite3_errmsg(c);
        w = write(told[1], said.data(), said.size());
        _exit(0);
      }
      close(ready[1]);
      close(told[1]);
      close(go[0]);
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      const auto r = run_world(world_args(small, {"--db", db.string(), "--landblocks", "0x0101"}));
      ASSERT_EQ(write(go[1], "g", 1), 1);
      close(go[1]);
      char text[200] = {};
      const ssize_t n = read(told[0], text, sizeof text - 1);
      int status = 0;
      waitpid(pid, &status, 0);
      close(ready[0]);
      close(told[0]);
      const std::string what = fmt::format("{}, {}", begin, lets_go ? "let go" : "held");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": the holding process's own SQL failed";
      if (lets_go) {
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(world_test::query(db, "SELECT landblocks FROM run"), (world_test::Rows{{"1"}})) << what;
        // The other process's late write went nowhere near the new file.
        EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), "attempt to write a readonly database") << what;
      } else {
        EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        EXPECT_NE(r.err.find("Error: write database " + db.string() + "\n\nCaused by:\n    the old database is in use "
                             "and was not let go within 2 s (database is locked); it is left as it is, nothing was replaced\n"),
                  std::string::npos)
            << what << "\n" << r.err;
        EXPECT_EQ(world_test::query(db, "SELECT landblocks FROM run"), (world_test::Rows{{"5"}})) << what;
      }
      EXPECT_EQ(integrity(db), "ok") << what;
      EXPECT_EQ(world_test::files_in(db.parent_path()), (std::set<std::string>{"w.db"})) << what;
    }
  }
}

// A second run on a target another run holds waits, then ends naming the lock; a later run
// removes what a killed run left (its process gone) and says so on one line.
TEST(HostileTargets, RunsExcludeEachOtherAndClearWhatAKilledRunLeft) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path out = dir.path() / "out";
  ASSERT_EQ(run_world(world_args(small, {"--db", (out / "w.db").string(), "--gallery", (out / "gallery").string()})).status, 0);
  const auto before = snapshot(out);
  {
    const int fd = ::open((out / ".gallery.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(write(fd, "4242\n", 5), 5);
    const auto r = run_world(world_args(small, {"--db", (out / "w.db").string(), "--gallery", (out / "gallery").string()}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(fmt::format("Error: write gallery {0}/gallery\n\nCaused by:\n    another run is writing it: it "
                                     "holds the lock {0}/.gallery.lock (process 4242); try again when that run has ended\n",
                                     out.string())),
              std::string::npos)
        << r.err;
    ::unlink((out / ".gallery.lock").c_str());
    ::close(fd);
    EXPECT_EQ(snapshot(out), before);
  }
  // A process that has ended, whose id a killed run would have used in its names.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::vector<std::string> leftovers = {fmt::format("w.db.tmp-{}-0", gone), fmt::format("w.db.tmp-{}-0-journal", gone),
                                              fmt::format(".gallery.new-{}-00000000abcd", gone)};
  for (const auto& name : leftovers) std::ofstream(out / name) << "half written";
  // A staged folder of the earlier naming (no process id), half written when its run was killed.
  const std::string earlier = ".gallery.new-00000000beef";
  fs::create_directories(out / earlier / "pictures");
  std::ofstream(out / earlier / "pictures" / "0.jpg") << "half written";
  // Names that only look alike (a file by the earlier folders' name), or of a process still
  // running, are not touched.
  const std::vector<std::string> kept = {fmt::format("w.db.tmp-{}-0", getpid()), "w.db.tmp-notes", ".gallery.new-0a1b2c3d4e5f"};
  for (const auto& name : kept) std::ofstream(out / name) << "not a leftover";
  const auto r = run_world(world_args(small, {"--db", (out / "w.db").string(), "--gallery", (out / "gallery").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto line_start = r.err.find("Removed what an interrupted earlier run left beside the outputs: ");
  ASSERT_NE(line_start, std::string::npos) << r.err;
  const std::string line = r.err.substr(line_start, r.err.find('\n', line_start) - line_start);
  for (const auto& name : leftovers) {
    EXPECT_NE(line.find((out / name).string()), std::string::npos) << name << "\n" << line;
    EXPECT_FALSE(fs::exists(out / name)) << name;
  }
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(out / name)) << name;
  EXPECT_NE(line.find((out / earlier).string()), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(out / earlier));
}

// A corrections file that is a FIFO whose writer never writes: SIGINT still ends the run at
// once, with nothing written.
TEST(HostileTargets, ABlockedReadEndsOnASignal) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const fs::path fifo = dir.path() / "corrections.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);  // present, silent
  ASSERT_GE(writer, 0);
  const fs::path err = dir.path() / "err.txt";
  const auto args = world_args(small, {"--db", (dir.path() / "out" / "w.db").string(), "--corrections", fifo.string()});
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    std::vector<const char*> argv{QV_WORLD_BINARY};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(QV_WORLD_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  ::close(writer);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 130) << test_support::slurp(err);
  // Without the fix the run never ends; the bound is loose for a busy machine (it takes about
  // 0.05 s).
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(test_support::slurp(err).find("Error: interrupted by SIGINT\n"), std::string::npos) << test_support::slurp(err);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace

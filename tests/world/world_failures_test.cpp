// quorvane-world on bad command lines, bad archives and interruptions: what it says, its exit
// status, and that an existing database is never lost or half-replaced.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "tests/support/run_tool.hpp"
#include "tests/world/world_commands.hpp"
#include "tests/world/db_rows.hpp"
#include "tests/support/world_records.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using world_test::files_in;
using world_test::query;
using world_test::Rows;
using world_test::run_world;
using test_support::slurp;
using test_support::TempDir;


// A world database of an earlier run (only such a file is ever replaced), by its bytes.
const std::string& previous_database() {
  static const std::string bytes = [] {
    TempDir dir;
    const auto paths = world_test::write_world(dir, world_test::small_world());
    const auto db = dir.path() / "previous.db";
    const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                              db.string(), "--landblocks", "0x0101", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(db);
  }();
  return bytes;
}

TEST(WorldCommandLine, HelpVersionAndUsageErrors) {
  const auto help = run_world({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--portal-dat", "--cell-dat", "--db", "--landblocks", "--docs",
                             "--gallery", "--tile", "--threads", "--quiet", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const auto version = run_world({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quorvane-world ")) << version.out;

  const std::vector<std::vector<std::string>> bad = {
      {"--cell-dat", "c", "--db", "d"},                                     // no portal archive
      {"--portal-dat", "p", "--cell-dat", "c"},                             // no database
      {"--portal-dat", "p", "--cell-dat", "c", "--db", "d", "--threads", "0"},
      {"--portal-dat", "p", "--cell-dat", "c", "--db", "d", "--threads", "two"},
      {"--portal-dat", "p", "--cell-dat", "c", "--db", "d", "--tile", "0"},
      {"--portal-dat", "p", "--cell-dat", "c", "--db", "d", "--db", "e"},   // given twice
      {"--portal-dat", "p", "--cell-dat", "c", "--db", "d", "--landblock", "0x1"},
  };
  for (const auto& args : bad) {
    const auto r = run_world(args);
    EXPECT_EQ(r.status, 2) << args.back() << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: quorvane-world"), std::string::npos) << r.err;
  }
}

TEST(WorldFailures, RunEndingFailuresLeaveThePreviousDatabase) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "out" / "w.db";
  std::filesystem::create_directories(db.parent_path());
  const std::string& kOld = previous_database();
  writer::write_file(db, std::span(reinterpret_cast<const std::uint8_t*>(kOld.data()), kOld.size()));
  dir.write("notes.txt", std::vector<std::uint8_t>(100, 'x'));

  struct Case {
    std::vector<std::string> args;
    std::string report_start;
  };
  const std::string portal = paths.portal.string(), cell = paths.cell.string();
  const Case cases[] = {
      {{"--portal-dat", (dir.path() / "missing.dat").string(), "--cell-dat", cell},
       fmt::format("Error: open portal archive {}\n\nCaused by:\n    0: Failed to open file at {}: "
                   "No such file or directory",
                   (dir.path() / "missing.dat").string(), (dir.path() / "missing.dat").string())},
      // A file that is no archive at all is named by its path.
      {{"--portal-dat", portal, "--cell-dat", (dir.path() / "notes.txt").string()},
       fmt::format("Error: open cell archive {}\n\nCaused by:\n", (dir.path() / "notes.txt").string())},
      {{"--portal-dat", portal, "--cell-dat", cell, "--landblocks", "0x0101,0xZZ"},
       "Error: parse landblock list '0x0101,0xZZ'\n\nCaused by:\n    0: key '0xZZ': parse hex landblock\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--db", db.string()});
    const auto r = run_world(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.find(c.report_start) != std::string::npos) << r.err;
    EXPECT_EQ(slurp(db), kOld);
    EXPECT_EQ(files_in(db.parent_path()), (std::set<std::string>{"w.db"}));
  }

  // A missing folder is created; one that cannot be (a file stands in its path) is named.
  const auto created = dir.path() / "new" / "folder" / "w.db";
  EXPECT_EQ(run_world({"--portal-dat", portal, "--cell-dat", cell, "--db", created.string(), "--quiet"}).status, 0);
  EXPECT_EQ(world_test::query(created, "SELECT landblocks FROM run"), (world_test::Rows{{"5"}}));
  const auto nowhere = std::filesystem::path(portal) / "folder" / "w.db";
  const auto r = run_world({"--portal-dat", portal, "--cell-dat", cell, "--db", nowhere.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(fmt::format("Error: write database {}\n\nCaused by:\n    create folder {}: Not a directory\n",
                                   nowhere.string(), nowhere.parent_path().string())),
            std::string::npos)
      << r.err;

  // A good run replaces the old file whole and leaves nothing beside it.
  const auto good = run_world({"--portal-dat", portal, "--cell-dat", cell, "--db", db.string()});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(files_in(db.parent_path()), (std::set<std::string>{"w.db"}));
  EXPECT_EQ(world_test::query(db, "SELECT landblocks FROM run"), (world_test::Rows{{"5"}}));
}

// A gallery that cannot be written ends the run (status 1, the usual report) after the
// database is complete; a folder of other files is never replaced by a gallery.
// The gallery is written from the staged database before it is put in place, so a gallery
// that cannot be written leaves the previous database as it was.
TEST(WorldFailures, GalleryThatCannotBeWrittenLeavesThePreviousDatabase) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto file = dir.write("plain-file", std::vector<std::uint8_t>(3, 'x'));
  std::filesystem::create_directories(dir.path() / "photos");
  dir.write("photos/holiday.jpg", std::vector<std::uint8_t>(3, 'y'));
  std::filesystem::create_directories(dir.path() / "db");
  const auto db = dir.path() / "db" / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                       "--db", db.string(), "--landblocks", "0x0101"})
                .status,
            0);
  const auto before = world_test::read_bytes(db);
  const std::filesystem::path targets[] = {file / "gallery", dir.path() / "photos"};
  for (const auto& target : targets) {
    const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat",
                              paths.cell.string(), "--db", db.string(), "--gallery", target.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(fmt::format("Error: write gallery {}\n\nCaused by:\n", target.string())),
              std::string::npos)
        << r.err;
    EXPECT_EQ(world_test::read_bytes(db), before);
    EXPECT_EQ(files_in(db.parent_path()), (std::set<std::string>{"w.db"}));
  }
  EXPECT_EQ(files_in(dir.path() / "photos"), (std::set<std::string>{"holiday.jpg"}));
}

// A database that names one of the archives (by any path) would replace it.
TEST(WorldFailures, ADatabaseNamingAnArchiveIsRefused) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto portal_bytes = world_test::read_bytes(paths.portal);
  const auto link = dir.path() / "cell-link.dat";
  std::filesystem::create_symlink(paths.cell, link);
  for (const auto& [target, input] : {std::pair{paths.portal, "the portal archive " + paths.portal.string()},
                                      std::pair{link, "the cell archive " + paths.cell.string()}}) {
    const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                              target.string(), "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("Error: write {}\n\nCaused by:\n    it is {}: an input is never written over\n",
                                 target.string(), input));
  }
  EXPECT_EQ(world_test::read_bytes(paths.portal), portal_bytes);
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"portal.dat", "cell.dat", "cell-link.dat"}));
}

// Archives that are plainly each other's end the run before anything is written, saying
// which way they go; an archive that only looks wrong is named, and the audit runs.
TEST(WorldFailures, ArchivesThatLookWrongAreNamedButAudited) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto gallery = dir.path() / "g", docs = dir.path() / "d";
  const auto swapped = run_world({"--portal-dat", paths.cell.string(), "--cell-dat", paths.portal.string(),
                                  "--db", (dir.path() / "w.db").string(), "--gallery", gallery.string(),
                                  "--docs", docs.string()});
  EXPECT_EQ(swapped.status, 1) << swapped.err;
  EXPECT_NE(swapped.err.find(fmt::format(
                "Error: --portal-dat and --cell-dat are given the wrong way round\n\nCaused by:\n    the "
                "portal archive {} holds landblock records and no surfaces, and the cell archive {} surfaces "
                "and no landblock records: run again with --portal-dat {} --cell-dat {}\n",
                paths.cell.string(), paths.portal.string(), paths.portal.string(), paths.cell.string())),
            std::string::npos)
      << swapped.err;
  EXPECT_EQ(swapped.err.find("Auditing"), std::string::npos) << swapped.err;
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"portal.dat", "cell.dat"}));

  // Both archives are portal archives: the cell one holds no landblocks.
  const auto twice = run_world({"--portal-dat", paths.portal.string(), "--cell-dat",
                                paths.portal.string(), "--db", (dir.path() / "w2.db").string()});
  EXPECT_EQ(twice.status, 0);
  EXPECT_NE(twice.err.find("warning: the cell archive"), std::string::npos);
  EXPECT_EQ(twice.err.find("warning: the portal archive"), std::string::npos);

  const auto fine = run_world({"--portal-dat", paths.portal.string(), "--cell-dat",
                               paths.cell.string(), "--db", (dir.path() / "w3.db").string()});
  EXPECT_EQ(fine.err.find("warning:"), std::string::npos) << fine.err;
}

// The small world with its landblocks moved to keys 0x08xx (0x0101 to 0x0801, 0x0200 to
// 0x0800): every id of its cell archive then begins with 0x08, as a surface id does.
world_test::WorldFiles world_with_keys_from_0x0800() {
  world_test::WorldFiles w = world_test::small_world();
  for (auto& f : w.cell) f.id = (0x0800u | (f.id >> 16 & 0xFF)) << 16 | (f.id & 0xFFFF);
  return w;
}

// An archive is known by what its records read as, not by the top byte of their ids: given
// the wrong way round, the run ends naming both and the way they go, the database as it was,
// also for a world whose cell ids begin with 0x08; given the right way round, nothing is said.
TEST(WorldFailures, ArchivesGivenTheWrongWayRoundAreKnownByWhatTheyHold) {
  struct Case {
    const char* name;
    world_test::WorldFiles files;
    const char* key;  // a landblock the world holds
  };
  Case cases[] = {{"keys 0x01xx", world_test::small_world(), "0x0101"},
                  {"keys 0x08xx", world_with_keys_from_0x0800(), "0x0801"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto paths = world_test::write_world(dir, std::move(c.files));
    const auto db = (dir.path() / "w.db").string();
    const auto right = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                                  "--db", db, "--landblocks", c.key, "--quiet"});
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.err.find("warning:"), std::string::npos) << right.err;
    EXPECT_EQ(query(db, "SELECT surfaces FROM landblock"), (Rows{{"11"}}));

    const auto before = world_test::read_bytes(db);
    const auto swapped = run_world({"--portal-dat", paths.cell.string(), "--cell-dat", paths.portal.string(),
                                    "--db", db, "--landblocks", c.key, "--quiet"});
    EXPECT_EQ(swapped.status, 1);
    EXPECT_EQ(swapped.err,
              fmt::format("Error: --portal-dat and --cell-dat are given the wrong way round\n\nCaused by:\n"
                          "    the portal archive {} holds landblock records and no surfaces, and the cell "
                          "archive {} surfaces and no landblock records: run again with --portal-dat {} "
                          "--cell-dat {}\n",
                          paths.cell.string(), paths.portal.string(), paths.portal.string(), paths.cell.string()));
    EXPECT_EQ(world_test::read_bytes(db), before);
  }
}

// A landblock record id in a portal archive (a mesh numbered 0xXXXXFFFE) is no landblock
// record unless it reads as one; a file numbered as a surface in a cell archive is no surface
// unless it reads as one.
TEST(WorldFailures, IdsThatOnlyLookLikeTheOtherArchivesAreNotTakenForIt) {
  TempDir dir;
  world_test::WorldFiles w = world_test::small_world();
  w.portal.push_back({0x0100FFFE, test_support::mesh_bytes(0x0100FFFE, {0x08000001}), false, 0});
  w.cell.push_back({0x08000005, test_support::cell_bytes({0x0001}), false, 0});
  const auto paths = world_test::write_world(dir, std::move(w));
  const auto db = (dir.path() / "w.db").string();
  const auto twice = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.portal.string(),
                                "--db", db, "--landblocks", "0x0101", "--quiet"});
  EXPECT_EQ(twice.err,
            fmt::format("warning: the cell archive {} holds no landblock records (ids 0xXXXXFFFE: those it "
                        "holds do not read as landblock records), so no object or building can be found; it "
                        "holds surface records, as a portal archive does\n"
                        "warning: the cell archive holds nothing for 1 listed landblock, skipped: 0x0101\n",
                        paths.portal.string()));
  const auto cells_twice = run_world({"--portal-dat", paths.cell.string(), "--cell-dat", paths.cell.string(),
                                      "--db", db, "--landblocks", "0x0101", "--quiet"});
  EXPECT_EQ(cells_twice.err.find("warning: the cell archive"), std::string::npos) << cells_twice.err;
  EXPECT_NE(cells_twice.err.find(fmt::format(
                "warning: the portal archive {} holds no surface records (ids 0x08000000 to 0x08FFFFFF: "
                "those it holds do not read as surfaces), so no surface can be audited; it holds landblock "
                "records, as a cell archive does\n",
                paths.cell.string())),
            std::string::npos)
      << cells_twice.err;
  EXPECT_EQ(cells_twice.err.find("wrong way round"), std::string::npos);
}

// Interrupted at any moment, a run either finishes (the database replaced whole) or leaves the
// previous file as it was; it never leaves a temporary file behind. Signals are sent at fixed
// delays after the run says it has started auditing (when its handling is surely in place),
// and once right at the start, before it may be.
TEST(WorldFailures, InterruptionLeavesThePreviousDatabaseAndNoTemporary) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(400, 300, 128));
  const auto out = dir.path() / "out";
  std::filesystem::create_directories(out);
  const auto db = out / "w.db";
  int interrupted = 0;
  const std::string& kOld = previous_database();
  for (const int delay_ms : {-1, 0, 0, 20, 100, 300}) {
    writer::write_file(db, std::span(reinterpret_cast<const std::uint8_t*>(kOld.data()), kOld.size()));
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string portal = paths.portal.string(), cell = paths.cell.string(), d = db.string();
      dup2(err_pipe[1], 2);
      close(err_pipe[0]);
      close(err_pipe[1]);
      execl(QV_WORLD_BINARY, QV_WORLD_BINARY, "--portal-dat", portal.c_str(), "--cell-dat",
            cell.c_str(), "--db", d.c_str(), "--threads", "2", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err_pipe[1]);
    std::string err;
    if (delay_ms >= 0) {
      // Read until the run announces the audit.
      char buf[256];
      while (err.find("Auditing") == std::string::npos) {
        const ssize_t n = read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        err.append(buf, static_cast<std::size_t>(n));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    kill(pid, SIGINT);
    char buf[256];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool stopped = (WIFEXITED(status) && WEXITSTATUS(status) == 130) ||
                         (delay_ms < 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(finished || stopped) << "delay " << delay_ms << " status " << status << "\n" << err;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 130) {
      ++interrupted;
      EXPECT_NE(err.find("Error: interrupted by SIGINT\n"), std::string::npos) << err;
    }
    if (stopped) {
      EXPECT_EQ(slurp(db), kOld) << "delay " << delay_ms;
    }
    if (finished) {
      EXPECT_EQ(world_test::query(db, "SELECT landblocks FROM run"), (world_test::Rows{{"400"}}));
    }
    EXPECT_EQ(files_in(out), (std::set<std::string>{"w.db"})) << "delay " << delay_ms;
  }
  // A signal right after the announcement lands inside the audit of this world.
  EXPECT_GT(interrupted, 0);
}

}  // namespace

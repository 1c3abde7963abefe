// The corrections file: what the gallery exports is read back entry by entry; every malformed
// file is refused with the entry and what is wrong.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "world/corrections.hpp"
#include "tests/support/temp_archive.hpp"

namespace {

TEST(Corrections, ReadsEveryEntryInFileOrder) {
  // The third entry lists its members in another order, writes its id with an upper-case "0X", and
  // uses the largest 32-bit surface_type.
  const auto parsed = world::parse_corrections(R"({"corrections": [
    {"did": "0x08000123", "category": "Stone", "note": "grey rock, not metal",
     "fingerprint": "0123456789abcdef0123456789abcdef", "surface_type": 2},
    {"did": "0x0800000a", "category": "Lava"},
    {"note": "", "category": "Cloth", "did": "0X080000FF", "surface_type": 4294967295}
  ]})");
  // The error is a list of messages; its front is shown if parsing fails.
  ASSERT_TRUE(parsed.has_value()) << parsed.error().front();
  ASSERT_EQ(parsed->size(), 3u);
  const auto& a = (*parsed)[0];
  // id holds the number, and did holds the same id as text.
  EXPECT_EQ(a.id, 0x08000123u);
  EXPECT_EQ(a.did, "0x08000123");
  EXPECT_EQ(a.category, "Stone");
  EXPECT_EQ(a.note, "grey rock, not metal");
  EXPECT_EQ(a.fingerprint, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(a.surface_type, 2u);
  // Every id is spelt one way from the moment it is read, however the file wrote it.
  EXPECT_EQ((*parsed)[1].id, 0x0800000Au);
  // Normalised text is "0x" followed by eight upper-case hex digits: "0x0800000a" becomes
  // "0x0800000A".
  EXPECT_EQ((*parsed)[1].did, "0x0800000A");
  EXPECT_EQ((*parsed)[2].did, "0x080000FF");
  // Optional members that are absent are empty, and a missing note reads as "".
  EXPECT_FALSE((*parsed)[1].fingerprint.has_value());
  EXPECT_FALSE((*parsed)[1].surface_type.has_value());
  EXPECT_EQ((*parsed)[1].note, "");
  EXPECT_EQ((*parsed)[2].id, 0x080000FFu);
  EXPECT_EQ((*parsed)[2].surface_type, 0xFFFFFFFFu);
  EXPECT_TRUE(world::parse_corrections(R"({"corrections": []})")->empty());
  // A backslash itself escaped before "u0000" is text, not a NUL character.
  const auto backslash = world::parse_corrections(R"({"corrections": [{"did": "0x08000001", "category": "Stone", "note": "C:\\u0000"}]})");
  ASSERT_TRUE(backslash.has_value()) << backslash.error().front();
  // The C++ literal holds one backslash, the one JSON's "\\" decodes to, followed by the text
  // "u0000".
  EXPECT_EQ((*backslash)[0].note, "C:\\u0000");
}

TEST(Corrections, MalformedFilesNameTheEntryAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* cause;
  };
  // Files whose top level is not exactly one "corrections" array are refused with this single
  // message.
  const std::string shape =
      R"(not the shape of a corrections file: {"corrections": [{"did": "0x08000123", "category": "Stone", ...}, ...]})";
  // Columns count bytes from 1: "{"corrections": [" is 17 bytes, so its end is column 18;
  // "{"corrections": []}" is 19 bytes and a space, so the trailing "[" is at 21. Categories match
  // case-sensitively, a did needs "0x" and eight hex digits within the surface range, duplicates
  // are compared after normalisation, and a NUL is refused for the whole file without naming an
  // entry.
  const Case cases[] = {
      // Where the text stops being JSON: the offending byte, or one past the end.
      {"", "not JSON at line 1, column 1"},
      {"{\"corrections\": [", "not JSON at line 1, column 18"},
      {"{\"corrections\": [\n  {\"did\": \"0x08000001\", \"category\": \"Stone\"},\n]}",
       "not JSON at line 3, column 1"},
      {"{\"corrections\": []} []", "not JSON at line 1, column 21"},
      {"[]", shape.c_str()},
      {R"({"corrections": {}})", shape.c_str()},
      {R"({"corrections": [], "more": 1})", shape.c_str()},
      {R"({"corrections": [3]})", "entry 0: not an object (integer)"},
      {R"({"corrections": [{}]})", "entry 0: no did"},
      {R"({"corrections": [{"did": "0x08000001"}]})", "entry 0 (did 0x08000001): no category"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stoen"}]})",
       "entry 0 (did 0x08000001): unknown category 'Stoen'"},
      {R"({"corrections": [{"did": "0x08000001", "category": "stone"}]})",
       "entry 0 (did 0x08000001): unknown category 'stone'"},
      {R"({"corrections": [{"did": "0x06000001", "category": "Stone"}]})",
       "entry 0: '0x06000001' is not a surface id (0x08000000 to 0x08FFFFFF)"},
      {R"({"corrections": [{"did": "0x8000001", "category": "Stone"}]})",
       "entry 0: '0x8000001' is not a surface id (0x08000000 to 0x08FFFFFF)"},
      {R"({"corrections": [{"did": 134217729, "category": "Stone"}]})", "entry 0: did is not a string"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "colour": "red"}]})",
       "entry 0 (did 0x08000001): unknown member 'colour'"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "did": "0x08000002"}]})",
       "entry 0 (did 0x08000001): member 'did' given twice"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "note": "a\u0000b"}]})",
       "a NUL character (\\u0000) in the file"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "fingerprint": "ABC"}]})",
       "entry 0 (did 0x08000001): fingerprint is not 32 lower-case hex digits"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "surface_type": -1}]})",
       "entry 0 (did 0x08000001): surface_type is not an integer from 0 to 4294967295"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "surface_type": 1.5}]})",
       "entry 0 (did 0x08000001): surface_type is not an integer from 0 to 4294967295"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone", "note": 7}]})",
       "entry 0 (did 0x08000001): note is not a string"},
      {R"({"corrections": [{"did": "0x08000001", "category": "Stone"}, {"did": "0x08000002", "category": "Sand"},
          {"did": "0x08000001", "category": "Wood"}]})",
       "entry 2 (did 0x08000001): the same did as entry 0"},
      {R"({"corrections": [{"did": "0x0800000A", "category": "Stone"}, {"did": "0x0800000a", "category": "Sand"}]})",
       "entry 1 (did 0x0800000A): the same did as entry 0"},
  };
  for (const auto& c : cases) {
    const auto parsed = world::parse_corrections(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    // Each malformed file gives exactly one cause; entries are counted from 0.
    EXPECT_EQ(parsed.error(), std::vector<std::string>{c.cause}) << c.text;
  }
}

TEST(Corrections, AFileThatCannotBeReadIsNamed) {
  test_support::TempDir dir;
  const auto missing = world::read_corrections(dir.path() / "none.json");
  ASSERT_FALSE(missing.has_value());
  // The message names the action and path; the cause is the system's error text.
  EXPECT_EQ(missing.error().message, "read corrections " + (dir.path() / "none.json").string());
  EXPECT_EQ(missing.error().causes, std::vector<std::string>{"No such file or directory"});
  const auto folder = world::read_corrections(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().causes, std::vector<std::string>{"Is a directory"});
  // A file that never ends is refused at the bound, not read until memory runs out.
  const auto endless = world::read_corrections("/dev/zero");
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().causes, std::vector<std::string>{"larger than 64 MiB, more than any such file holds"});
}

// A FIFO whose writer never writes: the read waits, and ends soon after a stop is asked for.
TEST(Corrections, AReadThatWaitsEndsWhenAStopIsAskedFor) {
  test_support::TempDir dir;
  const auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO read-write returns at once, and this descriptor keeps a writer
  // present, so the reader never sees end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR);  // present, silent
  ASSERT_GE(writer, 0);
  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  // The stop is asked for after 200 ms, while the read is still waiting.
  std::thread asker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.store(true);
  });
  const auto read = world::read_corrections(fifo, &stop);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before any ASSERT can return early, because destroying a joinable std::thread calls
  // std::terminate.
  asker.join();
  ::close(writer);
  ASSERT_FALSE(read.has_value());
  // A read ended by the stop flag reports "interrupted" as its only cause.
  EXPECT_EQ(read.error().causes, std::vector<std::string>{"interrupted"});
  EXPECT_LT(seconds, 5.0);  // without the stop flag the read never ends
}

}  // namespace

// quorvane-diff on the demo's two sample worlds: what it reports, surface by surface and
// landblock by landblock, is what the sample generator's patch list (sample-patch.tsv) says
// the patch changed, and nothing more.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.hpp"

#if !defined(QV_SAMPLE_BINARY) || !defined(QV_WORLD_BINARY) || !defined(QV_DIFF_BINARY)
#error "the binaries' paths are defined by tests/CMakeLists.txt"
#endif

namespace {

namespace fs = std::filesystem;
using test_support::run_binary;
using test_support::slurp;
using test_support::TempDir;

// Splits on newlines. Unlike split in the other test, a final newline does not add an empty last
// line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Strips every trailing comma and space, then one pair of surrounding quotes, so "\"pixels\", "
// becomes "pixels".
std::string unquote(std::string v) {
  while (!v.empty() && (v.back() == ',' || v.back() == ' ')) v.pop_back();
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// "surface 0x…" / "landblock 0x…" → the kinds of change, comma-separated in their order.
using Changes = std::map<std::string, std::string>;

// From the JSON, whose entries sit at a fixed depth: an entry's own members are indented by
// six spaces, the items of its arrays by eight.
Changes reported(const std::string& json) {
  // Maps "surface <did>" or "landblock <hex>" to that entry's change kinds, joined by commas in
  // the order the document lists them.
  Changes out;
  std::string object, id, kinds;
  bool in_changes = false;
  for (const std::string& line : lines_of(json)) {
    // These section headers set which kind of object the entries that follow describe.
    if (line == "  \"surfaces\": [") object = "surface";
    if (line == "  \"landblocks\": [") object = "landblock";
    // "did" and "hex" are both three letters long, so the same substr(13) takes the value for
    // surfaces and landblocks alike.
    if (line.starts_with("      \"did\": ") || line.starts_with("      \"hex\": ")) {
      id = unquote(line.substr(13));
    } else if (line.starts_with("      \"changes\": [")) {
      // A changes array written as "[]," on one line leaves in_changes false, so an entry with no
      // changes is not recorded.
      in_changes = !line.ends_with("],");
      kinds.clear();
    } else if (in_changes && line.starts_with("        \"")) {
      if (!kinds.empty()) kinds += ',';
      // substr(8) skips the eight spaces of indentation in front of an array item.
      kinds += unquote(line.substr(8));
    } else if (in_changes && line.starts_with("      ]")) {
      in_changes = false;
      // The entry is stored when its array closes, and a later entry with the same key would
      // overwrite it.
      out[object + " " + id] = kinds;
    }
  }
  return out;
}

// Reads the first three columns of each row after the header into the same key and value form as
// reported; the "what" column is ignored.
Changes listed(const std::string& tsv) {
  Changes out;
  bool header = true;
  for (const std::string& line : lines_of(tsv)) {
    if (line.empty() || line.front() == '#') continue;
    if (header) {
      // A wrong header is only a non-fatal failure; that line is still skipped as the header.
      EXPECT_EQ(line, "object\tid\tchanges\twhat");
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string object, id, kinds;
    std::getline(fields, object, '\t');
    std::getline(fields, id, '\t');
    std::getline(fields, kinds, '\t');
    out[object + " " + id] = kinds;
  }
  return out;
}

// Writes the audit of one sample into a database at db, the form that the diff tool compares.
void audit_into(const fs::path& dir, const fs::path& db) {
  const auto r = run_binary(QV_WORLD_BINARY, {"--portal-dat", (dir / "client_portal.dat").string(),
                                              "--cell-dat", (dir / "client_cell_1.dat").string(),
                                              "--db", db.string(), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(SamplePatchDiff, ReportsExactlyWhatThePatchListSays) {
  TempDir tmp;
  const fs::path first = tmp.path() / "sample";
  const fs::path patched = tmp.path() / "sample-v2";
  ASSERT_EQ(run_binary(QV_SAMPLE_BINARY, {"--out-dir", first.string()}).status, 0);
  const auto gen = run_binary(QV_SAMPLE_BINARY, {"--patched", "--out-dir", patched.string()});
  ASSERT_EQ(gen.status, 0) << gen.err;

  const fs::path old_db = tmp.path() / "world.db";
  const fs::path new_db = tmp.path() / "world-v2.db";
  audit_into(first, old_db);
  audit_into(patched, new_db);

  const fs::path json = tmp.path() / "diff.json";
  // The older database comes first, so changes are reported from the first version to the patched
  // one.
  const auto r = run_binary(QV_DIFF_BINARY, {old_db.string(), new_db.string(), "--json", json.string()});
  ASSERT_EQ(r.status, 0) << r.err;

  const Changes expected = listed(slurp(patched / "sample-patch.tsv"));
  // A non-empty expectation keeps the comparison from passing on two empty maps.
  ASSERT_FALSE(expected.empty());
  // Map equality requires the same entries and, for each one, the same kinds in the same order.
  EXPECT_EQ(reported(slurp(json)), expected);
}

}  // namespace

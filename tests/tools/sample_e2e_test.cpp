// End to end on the sample world: the generator writes the archives and its manifest, the
// audit runs on them, and what the audit reports must be what the manifest says the sample
// was built to contain. Nothing here is a stored copy of the tool's output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.hpp"

#ifndef QV_SAMPLE_BINARY
#error "QV_SAMPLE_BINARY (the sample generator's path) is defined by tests/CMakeLists.txt"
#endif

namespace {

using test_support::run_tool;
using test_support::shell_quote;
using test_support::slurp;
using test_support::TempDir;

namespace fs = std::filesystem;

// One manifest row, by column name.
using Row = std::map<std::string, std::string>;

// Splits text at every sep and keeps empty fields, so a row with a blank column still lines up
// with its header: "a\t\tb" gives three fields, and an empty text gives none.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // std::getline yields nothing after a final separator, so the empty last field is added here:
  // "a\t" gives {"a", ""} rather than {"a"}.
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

// Reads the tab-separated manifest: blank and '#' lines are skipped, the first remaining line
// names the columns, and each later line becomes a Row keyed by those names.
std::vector<Row> read_manifest(const fs::path& path) {
  std::vector<Row> rows;
  std::vector<std::string> columns;
  for (const std::string& line : split(slurp(path), '\n')) {
    // The empty last field that split keeps after the file's final newline is dropped here too.
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (columns.empty()) {
      columns = fields;
      continue;
    }
    // A row whose field count differs from the header's is only a non-fatal failure; it is still
    // stored with the columns both have, so a later at() on a missing column throws.
    EXPECT_EQ(fields.size(), columns.size()) << line;
    Row row;
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i)
      row[columns[i]] = fields[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// extra is pasted in as it stands, so it must begin with a space (" --patched"). Both of the
// generator's output streams go to log, so a failure can show what it said.
int generate(const fs::path& dir, const fs::path& log, const std::string& extra = "") {
  const std::string cmd = shell_quote(QV_SAMPLE_BINARY) + extra + " --out-dir " +
                          shell_quote(dir.string()) + " >" + shell_quote(log.string()) + " 2>&1";
  // std::system returns a wait status, not the exit code. WEXITSTATUS reads the code only when the
  // shell exited normally, and a death by signal becomes -1, which never passes as 0.
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Keeps the rows whose "expect" column equals expect and orders them by surface id as a number,
// the order in which the audit lists and warns.
std::vector<Row> with_expect(const std::vector<Row>& rows, const std::string& expect) {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (r.at("expect") == expect) out.push_back(r);
  // stoul with base 16 accepts the "0x" prefix, so "0x0800000A" sorts after "0x08000009" by value.
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    return std::stoul(a.at("surface"), nullptr, 16) < std::stoul(b.at("surface"), nullptr, 16);
  });
  return out;
}

// The audit document has one member per line, so a member's value is the rest of its line.
struct AuditSurface {
  // Each member is kept as the text the document shows, with its quotes removed, so solid is
  // "true" or "false" and width is a decimal string.
  std::string did, category, width, height, solid;
};
struct AuditDocument {
  // Kept as text and compared against std::to_string of the expected count.
  std::string total_surfaces;
  std::map<std::string, std::string> category_counts;
  std::vector<AuditSurface> surfaces;
};

// Drops one trailing comma, then one pair of surrounding quotes: "\"Stone\"," becomes "Stone" and
// "64," becomes "64". Escapes inside the string are left as they are.
std::string unquote(std::string v) {
  if (!v.empty() && v.back() == ',') v.pop_back();
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// Reads the document line by line rather than parsing JSON. A "did" member starts a new surface,
// and the members after it fill that surface until the next did. Inside the category_counts
// object, every member goes into the counts map until its closing brace.
AuditDocument read_audit(const std::string& json) {
  AuditDocument doc;
  bool in_counts = false;
  for (const std::string& raw : split(json, '\n')) {
    // For an empty or all-space line, find_first_not_of gives npos; the min turns that into
    // size(), so substr returns "" instead of throwing.
    const std::string line = raw.substr(std::min(raw.find_first_not_of(' '), raw.size()));
    const auto colon = line.find("\": ");
    // Checked before the key test because the closing "}" or "}," line has no key.
    if (in_counts && (line == "}," || line == "}")) {
      in_counts = false;
      continue;
    }
    // The colon test runs first, so front() is never called on an empty line.
    if (colon == std::string::npos || line.front() != '"') continue;
    // For the line "did": "0x08000123", the colon is found at 4, so the key is the three
    // characters from 1.
    const std::string key = line.substr(1, colon - 1);
    // Skips the three characters of the closing quote, the colon and the space.
    const std::string value = unquote(line.substr(colon + 3));
    if (in_counts) {
      doc.category_counts[key] = value;
    } else if (key == "total_surfaces") {
      doc.total_surfaces = value;
    } else if (key == "category_counts") {
      // An empty object written on one line gives the value "{}", which leaves in_counts false and
      // the counts map empty.
      in_counts = value == "{";
    } else if (key == "did") {
      doc.surfaces.push_back({value, "", "", "", ""});
    } else if (!doc.surfaces.empty()) {
      AuditSurface& s = doc.surfaces.back();
      if (key == "category") s.category = value;
      if (key == "width") s.width = value;
      if (key == "height") s.height = value;
      if (key == "solid") s.solid = value;
    }
  }
  return doc;
}

// Collects, in printed order, the id from each stderr line of exactly the form "  warn: surface
// <id> failed to decode". Other lines are ignored.
std::vector<std::string> warned_ids(const std::string& err) {
  std::vector<std::string> ids;
  const std::string head = "  warn: surface ";
  const std::string tail = " failed to decode";
  for (const std::string& line : split(err, '\n')) {
    if (line.starts_with(head) && line.ends_with(tail))
      ids.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
  }
  return ids;
}

// Each test gets its own TempDir and a freshly generated sample, so no test sees another's
// outputs.
class SampleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp stops the test before its body runs. The generator's log is
    // attached to the failure message.
    ASSERT_EQ(generate(sample_dir(), tmp_.path() / "generator.log"), 0)
        << slurp(tmp_.path() / "generator.log");
    rows_ = read_manifest(sample_dir() / "sample-manifest.tsv");
    ASSERT_FALSE(rows_.empty());
  }

  fs::path sample_dir() const { return tmp_.path() / "sample"; }

  TempDir tmp_;
  std::vector<Row> rows_;
};

TEST_F(SampleE2E, AuditReportsWhatTheSampleWasBuiltToContain) {
  const fs::path audit = tmp_.path() / "out" / "audit.json";
  const fs::path sheet = tmp_.path() / "out" / "sheet.ppm";
  const auto r =
      run_tool({"--portal-dat", (sample_dir() / "client_portal.dat").string(), "--cell-dat",
                (sample_dir() / "client_cell_1.dat").string(), "--landblock", "0xA9B4", "--out",
                audit.string(), "--contact-sheet", sheet.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Progress and warnings are read from r.err below, so stdout must stay silent.
  EXPECT_TRUE(r.out.empty());

  const std::vector<Row> decode = with_expect(rows_, "decode");
  const std::vector<Row> fail = with_expect(rows_, "fail");
  const std::vector<Row> absent = with_expect(rows_, "absent");
  // Both lists must be non-empty, so the comparisons below cannot pass on nothing.
  ASSERT_FALSE(decode.empty());
  ASSERT_FALSE(fail.empty());

  // The tool counts every surface the landblock uses, decodable or not, so the number is decode
  // plus fail; absent and unreached rows are not included.
  EXPECT_NE(r.err.find("  found " + std::to_string(decode.size() + fail.size()) +
                       " unique surface DIDs\n"),
            std::string::npos)
      << r.err;

  // The broken surfaces, and only they, are warned about, in ascending order.
  std::vector<std::string> expected_warnings;
  for (const Row& row : fail) expected_warnings.push_back(row.at("surface"));
  // The expected list is in ascending order and warned_ids keeps the printed order, so this checks
  // both which surfaces are warned about and their order.
  EXPECT_EQ(warned_ids(r.err), expected_warnings);

  // Every other surface is in the document, in ascending order, as it was built.
  const AuditDocument doc = read_audit(slurp(audit));
  // Only decoded surfaces are counted in the document; the failed ones appear only as warnings.
  EXPECT_EQ(doc.total_surfaces, std::to_string(decode.size()));
  // ASSERT so that the indexing below stays in range.
  ASSERT_EQ(doc.surfaces.size(), decode.size());
  std::map<std::string, unsigned> per_category;
  // The i-th object in the document is paired with the i-th decode row; both are in ascending id
  // order.
  for (std::size_t i = 0; i < decode.size(); ++i) {
    const Row& row = decode[i];
    const AuditSurface& got = doc.surfaces[i];
    SCOPED_TRACE(row.at("surface") + " " + row.at("description"));
    EXPECT_EQ(got.did, row.at("surface"));
    EXPECT_EQ(got.category, row.at("category"));
    EXPECT_EQ(got.width, row.at("width"));
    EXPECT_EQ(got.height, row.at("height"));
    EXPECT_EQ(got.solid, row.at("kind") == "solid" ? "true" : "false");
    ++per_category[row.at("category")];
  }
  std::map<std::string, std::string> expected_counts;
  // per_category holds only categories with at least one decoded surface, so the document must not
  // list any category with a count of zero.
  for (const auto& [name, count] : per_category) expected_counts[name] = std::to_string(count);
  EXPECT_EQ(doc.category_counts, expected_counts);
  std::string histogram = "Category histogram:\n";
  for (const auto& [name, count] : per_category) {
    const std::string n = std::to_string(count);
    // The count is right-aligned in eight columns: a count of 12 gives two spaces, six spaces of
    // padding, then "12 Stone". The min keeps the padding from underflowing past eight digits.
    histogram +=
        "  " + std::string(8 - std::min<std::size_t>(8, n.size()), ' ') + n + " " + name + "\n";
  }
  // The histogram is looked for as one substring, so its lines must be adjacent and in the
  // std::map's alphabetical order.
  EXPECT_NE(r.err.find(histogram), std::string::npos) << r.err;

  // Surfaces of the neighbouring landblock, and those no landblock places, are neither found
  // nor reported.
  std::set<std::string> reported;
  for (const AuditSurface& s : doc.surfaces) reported.insert(s.did);
  for (const std::string& id : warned_ids(r.err)) reported.insert(id);
  for (const Row& row : absent)
    EXPECT_FALSE(reported.contains(row.at("surface"))) << row.at("surface");
  for (const Row& row : with_expect(rows_, "unreached"))
    EXPECT_FALSE(reported.contains(row.at("surface"))) << row.at("surface");

  // The sheet: ten 64-pixel tiles per row, as many rows as the decoded surfaces need.
  const std::size_t rows = (decode.size() + 9) / 10;
  const std::string header = "P6\n640 " + std::to_string(rows * 64) + "\n255\n";
  const std::string ppm = slurp(sheet);
  // ASSERT so that substr below has enough bytes to compare.
  ASSERT_GE(ppm.size(), header.size());
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  // P6 stores 3 bytes per pixel after the header, so 3 rows make 640 × 192 × 3 = 368640 bytes.
  EXPECT_EQ(ppm.size(), header.size() + 640 * rows * 64 * 3);
}

// The manifest itself must keep covering what the sample is for: every category the
// classifier produces, each pixel format, solid and textured, the flag-dependent rules, the
// three kinds of deliberate failure, compression and sizes that are not multiples of 4.
TEST_F(SampleE2E, ManifestCoversEveryCategoryFormatAndFailure) {
  std::set<std::string> categories, formats, failures, kinds, rules_by_category;
  bool foliage_with_04 = false, foliage_without_04 = false, compressed = false, odd_dxt = false;
  for (const Row& row : with_expect(rows_, "decode")) {
    categories.insert(row.at("category"));
    formats.insert(row.at("format"));
    kinds.insert(row.at("kind"));
    rules_by_category.insert(row.at("category") + " " + row.at("rule"));
    // surface_type is written in hex in the manifest.
    const unsigned long type = std::stoul(row.at("surface_type"), nullptr, 16);
    if (row.at("category") == "Foliage")
      ((type & 0x04) ? foliage_with_04 : foliage_without_04) = true;
    if (row.at("category") == "Lava") {
      EXPECT_TRUE(type & 0x40) << row.at("surface");
    }
    if (row.at("category") == "Water") {
      EXPECT_TRUE(type & 0x10) << row.at("surface");
    }
    compressed = compressed || row.at("compressed") == "yes";
    // DXT formats code 4×4 pixel blocks, so a side that is not a multiple of 4 exercises the
    // partial blocks at the edge.
    if (row.at("format").starts_with("DXT") &&
        (std::stoul(row.at("width")) % 4 != 0 || std::stoul(row.at("height")) % 4 != 0))
      odd_dxt = true;
  }
  // Failure kinds are taken only from rows the audit is expected to reject.
  for (const Row& row : with_expect(rows_, "fail")) failures.insert(row.at("failure"));

  EXPECT_EQ(categories, (std::set<std::string>{"Dirt", "Foliage", "Generic", "Lava", "Metal",
                                               "Sand", "Snow", "Stone", "Water", "Wood"}));
  EXPECT_EQ(formats, (std::set<std::string>{"A8", "A8R8G8B8", "B8G8R8", "DXT1-four-colour",
                                            "DXT1-three-colour", "DXT3", "DXT5", "Index16", "L8",
                                            "P8", "R8G8B8", "solid"}));
  EXPECT_EQ(kinds, (std::set<std::string>{"solid", "textured"}));
  // Each category must be reached through the given rule number at least once among the decoded
  // rows.
  for (const char* rule : {"Lava 1", "Water 2", "Foliage 3", "Foliage 4", "Stone 10", "Stone 11"})
    EXPECT_TRUE(rules_by_category.contains(rule)) << rule;
  EXPECT_TRUE(foliage_with_04);
  EXPECT_TRUE(foliage_without_04);
  EXPECT_TRUE(compressed);
  EXPECT_TRUE(odd_dxt);
  for (const char* failure : {"missing-palette", "unsupported-format", "empty-texture-list"})
    EXPECT_TRUE(failures.contains(failure)) << failure;
  const std::size_t on_landblock =
      with_expect(rows_, "decode").size() + with_expect(rows_, "fail").size();
  // The inclusive bounds apply to everything the landblock uses, failed surfaces included.
  EXPECT_GE(on_landblock, 40u);
  EXPECT_LE(on_landblock, 80u);
}

// What the database's review queries need an answer for: a surface no landblock places, and
// identical twins, which the audit measures the same in every statistic.
TEST_F(SampleE2E, TwinsMeasureAlikeAndAnUnreachedSurfaceIsCatalogued) {
  EXPECT_FALSE(with_expect(rows_, "unreached").empty());
  // A separate output with no contact sheet; only the document is read.
  const fs::path out = tmp_.path() / "twins.json";
  const auto r = run_tool({"--portal-dat", (sample_dir() / "client_portal.dat").string(),
                           "--cell-dat", (sample_dir() / "client_cell_1.dat").string(),
                           "--landblock", "0xA9B4", "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each surface's object in the document, without its did (the first member).
  std::map<std::string, std::string> objects;
  // id is non-empty only while the lines between a surface's did and its closing brace are being
  // read.
  std::string id;
  for (const std::string& line : split(slurp(out), '\n')) {
    // substr(13) skips the six spaces of indentation plus "did": and the space after it.
    if (line.starts_with("      \"did\": ")) {
      id = unquote(line.substr(13));
    } else if (!id.empty() && line.starts_with("    }")) {
      id.clear();
    } else if (!id.empty()) {
      objects[id] += line + "\n";
    }
  }
  int twins = 0;
  for (const Row& row : rows_) {
    // "-" marks a row with no twin.
    if (row.at("twin_of") == "-") continue;
    ++twins;
    SCOPED_TRACE(row.at("surface") + " twin of " + row.at("twin_of"));
    // ASSERT so that the at() calls below cannot throw.
    ASSERT_TRUE(objects.contains(row.at("surface")));
    ASSERT_TRUE(objects.contains(row.at("twin_of")));
    EXPECT_EQ(objects.at(row.at("surface")), objects.at(row.at("twin_of")));
  }
  // At least one twin pair must exist, so the loop cannot pass vacuously.
  EXPECT_GE(twins, 1);
}

TEST_F(SampleE2E, GeneratorWritesTheSameBytesEveryTime) {
  const fs::path again = tmp_.path() / "again";
  ASSERT_EQ(generate(again, tmp_.path() / "again.log"), 0);
  for (const char* name : {"client_portal.dat", "client_cell_1.dat", "sample-manifest.tsv"}) {
    const std::string first = slurp(sample_dir() / name);
    EXPECT_FALSE(first.empty()) << name;
    // == inside EXPECT_TRUE reports only the file name on a mismatch, where EXPECT_EQ would print
    // both files' bytes.
    EXPECT_TRUE(first == slurp(again / name)) << name;
  }
}

// One landblock's audit, surface by surface: each decoded surface's object in the document
// as text, and the surfaces warned about.
struct LandblockAudit {
  // Keyed by did. Each value holds the object's lines after its did, up to but not including the
  // closing brace.
  std::map<std::string, std::string> decoded;
  std::set<std::string> failed;

  // A surface counts as found when the landblock's audit either decoded it or warned about it.
  bool found(const std::string& id) const { return decoded.contains(id) || failed.contains(id); }
};

LandblockAudit audit_landblock(const fs::path& dir, const std::string& landblock,
                               const fs::path& out) {
  const auto r = run_tool({"--portal-dat", (dir / "client_portal.dat").string(), "--cell-dat",
                           (dir / "client_cell_1.dat").string(), "--landblock", landblock,
                           "--out", out.string()});
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(r.status, 0) << r.err;
  LandblockAudit audit;
  for (const std::string& id : warned_ids(r.err)) audit.failed.insert(id);
  std::string id, block;
  for (const std::string& line : split(slurp(out), '\n')) {
    if (line.starts_with("      \"did\": ")) {
      id = unquote(line.substr(13));
      // Each did starts a fresh block, so no lines from a previous object carry over.
      block.clear();
    } else if (!id.empty() && line.starts_with("    }")) {
      // An object is recorded only when its closing brace is seen.
      audit.decoded[id] = block;
      id.clear();
    } else if (!id.empty()) {
      block += line + "\n";
    }
  }
  return audit;
}

// The value of one member of a surface's object.
std::string member(const std::string& block, const std::string& name) {
  // Only members at the six-space depth of a surface object match. An absent member gives "", so
  // two objects that both lack it compare equal.
  const std::string key = "      \"" + name + "\": ";
  for (const std::string& line : split(block, '\n'))
    if (line.starts_with(key)) return unquote(line.substr(key.size()));
  return "";
}

// The object without the members that are not pixel statistics.
std::string statistics(const std::string& block) {
  // What is left, such as width, height and pixel measures, changes only when the pixels do.
  std::string out;
  for (const std::string& line : split(block, '\n'))
    if (!line.starts_with("      \"category\"") && !line.starts_with("      \"surface_type\""))
      out += line + "\n";
  return out;
}

// The patched sample against the first version, through single-landblock audits: every change
// sample-patch.tsv lists shows, every surface it does not list audits the same to the byte, and
// the list covers each kind of change the patch is there to show.
TEST(SamplePatch, AuditsOfTheTwoVersionsDifferExactlyAsThePatchListSays) {
  TempDir tmp;
  const fs::path first = tmp.path() / "first";
  const fs::path patched = tmp.path() / "patched";
  // The first version is generated without a flag; the patched one passes " --patched" with the
  // leading space that generate needs.
  ASSERT_EQ(generate(first, tmp.path() / "first.log"), 0) << slurp(tmp.path() / "first.log");
  ASSERT_EQ(generate(patched, tmp.path() / "patched.log", " --patched"), 0)
      << slurp(tmp.path() / "patched.log");
  // Only the patched generation writes a patch list.
  EXPECT_FALSE(fs::exists(first / "sample-patch.tsv"));
  const std::vector<Row> rows = read_manifest(patched / "sample-patch.tsv");
  ASSERT_FALSE(rows.empty());

  // Both versions are audited on the same landblock, and the patched one also on 0xA9B6, the
  // landblock the patch adds.
  const LandblockAudit before = audit_landblock(first, "0xA9B4", tmp.path() / "before.json");
  const LandblockAudit after = audit_landblock(patched, "0xA9B4", tmp.path() / "after.json");
  const LandblockAudit added = audit_landblock(patched, "0xA9B6", tmp.path() / "added.json");

  std::set<std::string> listed, kinds_seen;
  for (const Row& row : rows) {
    const std::string& id = row.at("id");
    SCOPED_TRACE(row.at("object") + " " + id + " " + row.at("changes"));
    // Kinds are recorded with their object so the final check can tell "surface added" from
    // "landblock added".
    for (const std::string& kind : split(row.at("changes"), ','))
      kinds_seen.insert(row.at("object") + " " + kind);
    if (row.at("object") == "landblock") {
      ASSERT_EQ(id, "0xA9B6");
      EXPECT_EQ(row.at("changes"), "added");
      std::set<std::string> uses;
      // Each token of "what" has its first character removed, and the remaining ids must be
      // exactly the surfaces found on the added landblock, decoded or failed.
      for (const std::string& token : split(row.at("what"), ' ')) uses.insert(token.substr(1));
      std::set<std::string> found;
      for (const auto& [did, block] : added.decoded) found.insert(did);
      found.insert(added.failed.begin(), added.failed.end());
      EXPECT_EQ(uses, found);
      continue;
    }
    listed.insert(id);
    for (const std::string& kind : split(row.at("changes"), ',')) {
      // Kinds that compare a surface before and after need it decoded in both versions.
      const bool both = before.decoded.contains(id) && after.decoded.contains(id);
      if (kind == "pixels") {
        ASSERT_TRUE(both);
        EXPECT_NE(statistics(before.decoded.at(id)), statistics(after.decoded.at(id)));
      } else if (kind == "surface_type" || kind == "category") {
        ASSERT_TRUE(both);
        // kind is also the member's name, so the member that changed is the one compared.
        EXPECT_NE(member(before.decoded.at(id), kind), member(after.decoded.at(id), kind));
      } else if (kind == "failed") {
        EXPECT_TRUE(before.decoded.contains(id));
        EXPECT_TRUE(after.failed.contains(id));
      } else if (kind == "fixed") {
        EXPECT_TRUE(before.failed.contains(id));
        EXPECT_TRUE(after.decoded.contains(id));
      } else if (kind == "added") {
        EXPECT_FALSE(before.found(id));
        EXPECT_TRUE(added.found(id));
      } else if (kind == "usage") {
        // The one landblock the patch adds is the only one whose use changes.
        EXPECT_TRUE(added.found(id));
      } else {
        // An unrecognised kind fails the test instead of being skipped.
        ADD_FAILURE() << "unexpected kind " << kind;
      }
    }
    // A listed change that does not come with the others of its kind would go unlisted.
    const std::string changes = "," + row.at("changes") + ",";
    if (before.decoded.contains(id) && after.decoded.contains(id)) {
      // Equality of the two booleans checks both directions: the statistics differ exactly when
      // pixels is listed.
      EXPECT_EQ(statistics(before.decoded.at(id)) != statistics(after.decoded.at(id)),
                changes.find(",pixels,") != std::string::npos);
      EXPECT_EQ(member(before.decoded.at(id), "category") !=
                    member(after.decoded.at(id), "category"),
                changes.find(",category,") != std::string::npos);
    }
  }

  // Whatever the list leaves out audits the same in both versions.
  for (const auto& [id, block] : before.decoded) {
    // Listed surfaces were checked above; every other surface must audit byte for byte the same.
    if (listed.contains(id)) continue;
    ASSERT_TRUE(after.decoded.contains(id)) << id;
    EXPECT_EQ(block, after.decoded.at(id)) << id;
  }
  // Each of the four loops covers one direction, so an unlisted surface cannot start or stop
  // decoding, or start or stop failing, between versions.
  for (const auto& [id, block] : after.decoded) {
    if (!listed.contains(id)) {
      EXPECT_TRUE(before.decoded.contains(id)) << id;
    }
  }
  for (const std::string& id : before.failed) {
    if (!listed.contains(id)) {
      EXPECT_TRUE(after.failed.contains(id)) << id;
    }
  }
  for (const std::string& id : after.failed) {
    if (!listed.contains(id)) {
      EXPECT_TRUE(before.failed.contains(id)) << id;
    }
  }

  // An exact set: a kind the list no longer covers fails, and so does a kind it should not
  // contain.
  EXPECT_EQ(kinds_seen, (std::set<std::string>{"surface pixels", "surface surface_type",
                                               "surface category", "surface failed",
                                               "surface fixed", "surface added", "surface usage",
                                               "landblock added"}));

  // A first version written where a patched one was leaves no patch list behind.
  ASSERT_EQ(generate(patched, tmp.path() / "again.log"), 0);
  // Regenerating without --patched into the patched directory must remove its old patch list.
  EXPECT_FALSE(fs::exists(patched / "sample-patch.tsv"));
}

}  // namespace

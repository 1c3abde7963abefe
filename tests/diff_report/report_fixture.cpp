/*
 * Builds two world databases by hand, an old one and a new one, whose surfaces and landblocks
 * differ in chosen ways. Alongside them it builds the comparison result and the per-surface
 * differing pixels that comparing them should yield. expectations_json then turns such a fixture
 * into JSON that a report checker reads. Surfaces are either decoded, with a generated brick
 * pattern encoded as a tile-sized PNG thumbnail, or failed, with a step, a record and a reason.
 * finish must run once both worlds' rows and landblocks are set, because it sorts the rows and
 * derives the users and counts from the landblock lists.
 */
#include "tests/diff_report/report_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "audit/json_writer.hpp"
#include "pictures/png_encode.hpp"

namespace diff_fixture {

namespace {

using diff::LandblockChange;
using diff::SurfaceChange;
using worlddb::LandblockRow;
using worlddb::SurfaceRow;
using worlddb::WorldDb;

constexpr std::uint32_t A = 0x08000100;  // pixels: three pixels differ
constexpr std::uint32_t B = 0x08000110;  // pixels and category
constexpr std::uint32_t C = 0x08000120;  // pixels, equal thumbnails
constexpr std::uint32_t D = 0x08000130;  // added
constexpr std::uint32_t E = 0x08000140;  // removed
constexpr std::uint32_t F = 0x08000150;  // failed
constexpr std::uint32_t G = 0x08000160;  // fixed
constexpr std::uint32_t H = 0x08000170;  // reason
constexpr std::uint32_t I = 0x08000180;  // surface type and usage
constexpr std::uint32_t J = 0x08000190;  // usage
constexpr std::uint32_t K = 0x080001A0;  // unchanged
constexpr std::uint32_t L = 0x080001B0;  // category and correction: corrected in the new world
constexpr std::uint32_t M = 0x080001C0;  // category and correction: gone stale
constexpr std::uint32_t X = 0x09000000;  // added, failed in the new world
// First id of the generated extra surfaces. They step by 16, which keeps them above every lettered
// id, the highest of which is X at 0x09000000.
constexpr std::uint32_t kExtraFirst = 0x0A000000;

using Pixels = std::vector<std::uint8_t>;

// A brick pattern in a base colour, different for every seed.
Pixels pattern(std::uint32_t seed, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Holds one RGB triple per pixel of a kTile by kTile tile, row by row.
  Pixels px(kTile * kTile * 3);
  for (std::uint32_t y = 0; y < kTile; ++y) {
    for (std::uint32_t x = 0; x < kTile; ++x) {
      // Every fourth row is all mortar. In the other rows, every sixth column is mortar, shifted
      // by 3 per brick row and by the seed, so the bricks stagger. For example, with seed 0, rows
      // 1 to 3 (y/4 = 0) have mortar at x = 0, 6, 12 and so on.
      const bool mortar = y % 4 == 0 || (x + (y / 4) * 3 + seed) % 6 == 0;
      // The shade runs from -11 to +11. For example, x=1, y=1, seed=0 gives 20 % 23 - 11 = 9.
      const int shade = static_cast<int>((x * 7 + y * 13 + seed * 5) % 23) - 11;
      const std::uint8_t base[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) {
        // Mortar is the base colour halved. The clamp stops bright or dark bases from wrapping in
        // the uint8 cast; for example, base 250 plus shade 9 is stored as 255.
        const int v = mortar ? base[c] / 2 : base[c] + shade;
        px[(y * kTile + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return px;
}

std::vector<std::uint8_t> png(const Pixels& px) {
  auto encoded = pictures::encode_png_rgb(px, kTile, kTile);
  // Throws rather than returning an error, so a bad fixture stops whichever test or tool builds
  // it.
  if (!encoded) throw std::runtime_error("encode a fixture thumbnail: " + encoded.error());
  return std::move(*encoded);
}

// Width and height are set to 64 whatever kTile is. The fingerprint is computed from the pixels,
// so equal pixels give equal fingerprints.
SurfaceRow decoded(std::uint32_t id, std::string category, std::uint32_t type, const Pixels& px) {
  SurfaceRow s;
  s.id = id;
  s.did = fmt::format("0x{:08X}", id);
  s.category = std::move(category);
  s.surface_type = type;
  s.width = 64;
  s.height = 64;
  s.solid = false;
  // Stands in for the image's hash: FNV-1a of the thumbnail, which here is the whole image.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t v : px) h = (h ^ v) * 0x100000001b3ull;
  // The 32 hex digits are the hash followed by the hash xored with a constant, each zero-padded to
  // 16 digits.
  s.fingerprint = fmt::format("{:016x}{:016x}", h, h ^ 0x5bd1e995u);
  s.thumbnail_png = png(px);
  return s;
}

// A failed row gets no category, size, fingerprint or thumbnail. Its type may be absent, as it is
// for X.
SurfaceRow failed(std::uint32_t id, std::optional<std::uint32_t> type, std::string step,
                  std::string record, std::string reason) {
  SurfaceRow s;
  s.id = id;
  s.did = fmt::format("0x{:08X}", id);
  s.surface_type = type;
  s.failed_step = std::move(step);
  s.failed_record = std::move(record);
  s.failure = std::move(reason);
  return s;
}

// category keeps the reviewed value and rule_category holds what the rules gave. expectations_json
// dereferences category, rule_category and note whenever corrected is set, so only decoded rows
// should be passed in here.
SurfaceRow corrected(SurfaceRow s, std::string rule_category, std::string note) {
  s.rule_category = std::move(rule_category);
  s.corrected = true;
  s.note = std::move(note);
  return s;
}

worlddb::CorrectionRow correction(std::uint32_t id, std::string category, std::string note,
                                  std::string state, std::optional<std::string> why) {
  worlddb::CorrectionRow c;
  c.surface = id;
  c.did = fmt::format("0x{:08X}", id);
  c.category = std::move(category);
  c.note = std::move(note);
  // Fixed at 0x112, the type M had in the old world. M's new row has 0x113, which fits its stale
  // correction in the new world.
  c.surface_type = 0x112;
  c.state = std::move(state);
  c.why = std::move(why);
  return c;
}

worlddb::RunRow run(std::string portal, std::string started, std::int64_t portal_bytes) {
  worlddb::RunRow r;
  r.tool = "quorvane-world";
  r.version = "1.0.0";
  r.schema_version = worlddb::kSchemaVersion;
  r.started_at = started;
  // Keeps the first 17 characters of the start, through the minutes and the colon after them, and
  // ends at second 59. For example, a start at T08:15:00Z finishes at T08:15:59Z.
  r.finished_at = started.substr(0, 17) + "59Z";
  r.portal_dat = std::move(portal);
  r.portal_bytes = portal_bytes;
  r.portal_files = 212;
  r.cell_dat = "worlds/cell_1.dat";
  r.cell_bytes = 81920;
  r.cell_files = 8;
  r.tile = kTile;
  return r;
}

LandblockRow landblock(std::uint16_t key, std::vector<std::uint32_t> ids,
                       std::vector<worlddb::ProblemRow> problems = {}) {
  LandblockRow lb;
  lb.key = key;
  lb.hex = fmt::format("0x{:04X}", key);
  lb.has_info = true;
  // Sorting makes the order of the ids that callers pass irrelevant. surfaces counts the ids, and
  // duplicates are counted too.
  std::sort(ids.begin(), ids.end());
  lb.surface_ids = std::move(ids);
  lb.surfaces = static_cast<std::uint32_t>(lb.surface_ids.size());
  lb.problems = std::move(problems);
  return lb;
}

// Rows ascending, each surface's users and each landblock's counts filled from the lists,
// the run's totals from the rows.
void finish(WorldDb& db) {
  std::sort(db.surfaces.begin(), db.surfaces.end(),
            [](const SurfaceRow& a, const SurfaceRow& b) { return a.id < b.id; });
  std::sort(db.landblocks.begin(), db.landblocks.end(),
            [](const LandblockRow& a, const LandblockRow& b) { return a.key < b.key; });
  // Each landblock adds its key to every surface it lists and raises its own decoded or failed
  // tally. A surface that no landblock lists ends with no keys and zero landblocks. An id that
  // names no row throws.
  for (auto& lb : db.landblocks) {
    for (std::uint32_t id : lb.surface_ids) {
      auto at = worlddb::find_surface(db, id);
      if (!at) throw std::runtime_error(fmt::format("landblock uses unknown 0x{:08X}", id));
      auto& s = db.surfaces[*at];
      s.landblock_keys.push_back(lb.key);
      s.landblocks = static_cast<std::uint32_t>(s.landblock_keys.size());
      // The conditional picks which counter to increment: lb.decoded for a decoded surface,
      // lb.failed otherwise.
      ++(s.decoded() ? lb.decoded : lb.failed);
    }
  }
  // The run's totals are derived from the rows, so they match whatever lists were built above.
  db.run.landblocks = static_cast<std::int64_t>(db.landblocks.size());
  db.run.surfaces = static_cast<std::int64_t>(db.surfaces.size());
  for (const auto& s : db.surfaces) ++(s.decoded() ? db.run.decoded : db.run.failed);
}

// Lists the index of each pixel whose RGB triple differs. Both inputs must hold kTile*kTile
// triples. For example, a_old against a_new gives pixels 0, 13 and the last pixel.
std::vector<std::uint32_t> differing_pixels(const Pixels& a, const Pixels& b) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = 0; p < kTile * kTile; ++p) {
    if (!std::equal(&a[p * 3], &a[p * 3 + 3], &b[p * 3])) out.push_back(p);
  }
  return out;
}

}  // namespace

Fixture make_fixture(std::uint32_t extra) {
  Fixture f;
  WorldDb& o = f.old_db;
  WorldDb& n = f.new_db;
  o.run = run("worlds/old/client_portal.dat", "2026-11-02T08:15:00Z", 4'194'304);
  n.run = run("worlds/new/client_portal.dat", "2026-12-01T09:30:00Z", 4'210'688);
  // Only the new run carries a landblocks option. The hand-made diff below marks the options as
  // differing to match.
  n.run.cell_files = 9;
  n.run.landblocks_option = "0x3300,0xA9B4-0xA9B6";

  const Pixels a_old = pattern(1, 110, 108, 100);
  Pixels a_new = a_old;
  // Flipping bit 0x40 of the green byte at pixels 0, 13 and the last gives A exactly three
  // differing pixels.
  for (std::uint32_t p : {0u, 13u, kTile * kTile - 1}) a_new[p * 3 + 1] ^= 0x40;
  const Pixels b_old = pattern(2, 110, 108, 100);
  // B keeps seed 2, so it has the same mortar layout, but a new base colour changes nearly every
  // pixel. Its category also changes.
  const Pixels b_new = pattern(2, 214, 192, 130);
  const Pixels c = pattern(3, 79, 143, 214);

  // Only the old world has E. F decodes here and fails in the new world, G fails here and decodes
  // there, and H fails in both worlds with different reasons. I's type 0x1 becomes 0x112.
  o.surfaces = {
      decoded(A, "Stone", 0x112, a_old),
      decoded(B, "Stone", 0x112, b_old),
      decoded(C, "Water", 0x112, c),
      decoded(E, "Wood", 0x112, pattern(5, 122, 79, 44)),
      decoded(F, "Lava", 0x112, pattern(6, 210, 70, 30)),
      failed(G, 0x112, "texture", "0x06000160",
             "texture 0x06000160: palette 0x04000012: File ID 04000012 not found in provider"),
      failed(H, 0x112, "pixels", "0x06000170", "DXT1 data shorter than 8 x 8 pixels"),
      decoded(I, "Dirt", 0x1, pattern(9, 120, 86, 52)),
      decoded(J, "Foliage", 0x112, pattern(10, 70, 140, 60)),
      decoded(K, "Metal", 0x112, pattern(11, 170, 180, 190)),
      decoded(L, "Stone", 0x112, pattern(12, 110, 108, 100)),
      corrected(decoded(M, "Metal", 0x112, pattern(13, 110, 108, 100)), "Stone", "metal by eye"),
  };
  // D and X exist only in the new world. C keeps the same pixels, and the two lines after this
  // list make its fingerprint differ. The rows are still in the order written, so index 2 is C.
  n.surfaces = {
      decoded(A, "Stone", 0x112, a_new),
      decoded(B, "Sand", 0x112, b_new),
      decoded(C, "Water", 0x112, c),
      decoded(D, "Water", 0x112, pattern(4, 79, 143, 214)),
      failed(F, 0x112, "texture", "0x06000150",
             "texture 0x06000150: Binary read error: unexpected end of data <&> \"quoted\""),
      decoded(G, "Metal", 0x112, pattern(7, 170, 180, 190)),
      failed(H, 0x112, "pixels", "0x06000170", "DXT5 data shorter than 8 x 8 pixels"),
      decoded(I, "Dirt", 0x112, pattern(9, 120, 86, 52)),
      decoded(J, "Foliage", 0x112, pattern(10, 70, 140, 60)),
      decoded(K, "Metal", 0x112, pattern(11, 170, 180, 190)),
      corrected(decoded(L, "Sand", 0x112, pattern(12, 110, 108, 100)), "Stone", "sand by eye"),
      decoded(M, "Stone", 0x113, pattern(13, 110, 108, 100)),
      failed(X, std::nullopt, "surface", "0x09000000", "File ID 09000000 not found in provider"),
  };
  o.corrections = {correction(M, "Metal", "metal by eye", "applied", std::nullopt)};
  n.corrections = {correction(L, "Sand", "sand by eye", "applied", std::nullopt),
                   correction(M, "Metal", "metal by eye", "stale",
                              "the surface type changed since the review")};
  // C's fingerprints differ although its thumbnails are equal: the change lies between the
  // pixels the thumbnail samples.
  n.surfaces[2].fingerprint = "00000000000000000000000000c0ffee";
  // L and M keep their pixels.
  for (std::uint32_t id : {L, M}) {
    // Looked up by id, since finish has not sorted the rows yet. Copying the old fingerprint
    // guarantees equal fingerprints, which fits the hand-made changes: they list no Pixels change
    // for L or M.
    n.surfaces[*worlddb::find_surface(n, id)].fingerprint =
        o.surfaces[*worlddb::find_surface(o, id)].fingerprint;
  }

  std::vector<std::uint32_t> extra_ids;
  for (std::uint32_t e = 0; e < extra; ++e) {
    // For example, e=2 gives id 0x0A000020.
    const std::uint32_t id = kExtraFirst + e * 16;
    extra_ids.push_back(id);
    const Pixels before = pattern(e, 110, 108, 100);
    Pixels after = before;
    // Inverts the red byte of pixel e modulo the tile's pixel count, so each extra surface has
    // exactly one differing pixel, at index e when e is smaller than kTile*kTile.
    after[(e % (kTile * kTile)) * 3] ^= 0xFF;
    o.surfaces.push_back(decoded(id, "Stone", 0x112, before));
    n.surfaces.push_back(decoded(id, "Stone", 0x112, after));
    f.differing.emplace_back(id, differing_pixels(before, after));
  }

  // Appends the extras to landblock 0xA9B4 in both worlds. The extras then have users but no
  // change in usage, and Pixels stays their only change.
  auto with_extra = [&](std::vector<std::uint32_t> ids) {
    ids.insert(ids.end(), extra_ids.begin(), extra_ids.end());
    return ids;
  };
  // Each problem is given as record, reason and an empty third field. 0xA9B6 is the same in both
  // worlds, and 0x0012 exists only here.
  o.landblocks = {
      landblock(0x0012, {E}),
      landblock(0xA9B4, with_extra({A, B, C, E, F, I, J, K}), {{0x0D000001, "Binary read error: cell 0x0D000001", ""}}),
      landblock(0xA9B5, {A, G, H, I, L, M}),
      landblock(0xA9B6, {B, I}),
  };
  n.landblocks = {
      landblock(0x3300, {D, I}),
      landblock(0xA9B4, with_extra({A, B, C, D, F, I, K, X}), {{0x0D000002, "cell 0x0D000002: File ID not found", ""}}),
      landblock(0xA9B5, {A, G, H, I, J, L, M}),
      landblock(0xA9B6, {B, I}),
  };
  // Runs after both the surface and landblock lists are complete, and before the index lookups
  // below, which depend on the sorted positions.
  finish(o);
  finish(n);

  f.differing.emplace_back(A, differing_pixels(a_old, a_new));
  f.differing.emplace_back(B, differing_pixels(b_old, b_new));
  // C has an entry with no pixels, because its thumbnails are equal even though its fingerprint
  // changed.
  f.differing.emplace_back(C, std::vector<std::uint32_t>{});
  // Sorting by id, then by pixel list, gives the same order whatever order the entries were added
  // in.
  std::sort(f.differing.begin(), f.differing.end());

  // The comparison, by hand.
  auto index = [](const WorldDb& db, std::uint32_t id) { return worlddb::find_surface(db, id); };
  // Iterating a std::map gives ascending ids, so the expected surface diffs come out sorted. K is
  // left out because it is unchanged.
  std::map<std::uint32_t, std::vector<SurfaceChange>> changes = {
      {A, {SurfaceChange::Pixels}},
      {B, {SurfaceChange::Pixels, SurfaceChange::Category}},
      {C, {SurfaceChange::Pixels}},
      {D, {SurfaceChange::Added}},
      {E, {SurfaceChange::Removed}},
      {F, {SurfaceChange::Failed}},
      {G, {SurfaceChange::Fixed}},
      {H, {SurfaceChange::Reason}},
      {I, {SurfaceChange::SurfaceType, SurfaceChange::Usage}},
      {J, {SurfaceChange::Usage}},
      {X, {SurfaceChange::Added}},
      {L, {SurfaceChange::Category, SurfaceChange::Correction}},
      {M, {SurfaceChange::SurfaceType, SurfaceChange::Category, SurfaceChange::Correction}},
  };
  for (std::uint32_t id : extra_ids) changes[id] = {SurfaceChange::Pixels};
  for (auto& [id, kinds] : changes) {
    diff::SurfaceDiff s;
    s.id = id;
    s.changes = kinds;
    s.old_index = index(o, id);
    s.new_index = index(n, id);
    // Each kind of a surface is counted, so B adds to both Pixels and Category. The Pixels count
    // comes to 3 plus the number of extras.
    for (auto k : kinds) ++f.diff.surface_counts[static_cast<std::size_t>(k)];
    f.diff.surfaces.push_back(std::move(s));
  }
  // Returns the landblock's position in the sorted list, or nullopt on the side where the
  // landblock does not exist.
  auto lb_index = [](const WorldDb& db, std::uint16_t key) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < db.landblocks.size(); ++i) {
      if (db.landblocks[i].key == key) return i;
    }
    return std::nullopt;
  };
  auto add_lb = [&](std::uint16_t key, std::vector<LandblockChange> kinds, std::vector<std::uint32_t> gained,
                    std::vector<std::uint32_t> lost, std::vector<std::uint32_t> new_problems,
                    std::vector<std::uint32_t> gone_problems) {
    diff::LandblockDiff lb;
    lb.key = key;
    lb.changes = std::move(kinds);
    lb.gained = std::move(gained);
    lb.lost = std::move(lost);
    lb.new_problems = std::move(new_problems);
    lb.gone_problems = std::move(gone_problems);
    lb.old_index = lb_index(o, key);
    lb.new_index = lb_index(n, key);
    for (auto k : lb.changes) ++f.diff.landblock_counts[static_cast<std::size_t>(k)];
    f.diff.landblocks.push_back(std::move(lb));
  };
  f.diff.landblock_options_differ = true;
  // 0xA9B6 gets no entry because its lists and problems are the same in both worlds. For 0xA9B4,
  // the old list {A,B,C,E,F,I,J,K} against the new list {A,B,C,D,F,I,K,X} gains D and X and loses
  // E and J.
  add_lb(0x0012, {LandblockChange::Removed}, {}, {E}, {}, {});
  add_lb(0x3300, {LandblockChange::Added}, {D, I}, {}, {}, {});
  add_lb(0xA9B4, {LandblockChange::Surfaces, LandblockChange::Problems}, {D, X}, {E, J},
         {0x0D000002}, {0x0D000001});
  add_lb(0xA9B5, {LandblockChange::Surfaces}, {J}, {}, {}, {});
  return f;
}

namespace {

std::string did(std::uint32_t id) { return fmt::format("0x{:08X}", id); }

const SurfaceRow* row_of(const WorldDb& db, const std::optional<std::size_t>& i) {
  // Returns nullptr on the side where the surface is absent.
  return i ? &db.surfaces[*i] : nullptr;
}

// The category a side shows: its category, "failed", or "—" when absent.
std::string label(const SurfaceRow* row) {
  if (row == nullptr) return "—";
  return row->category.value_or("failed");
}

void id_list(tools::JsonWriter& w, std::string_view key, const std::vector<std::uint32_t>& ids) {
  w.key(key);
  w.begin_array();
  for (auto id : ids) w.string(did(id));
  w.end_array();
}

// Writes each record as a [did, reason] pair. The reason comes from the row passed in: the new row
// for new problems, the old row for gone ones. The last matching problem wins, and a record the
// row does not list gets an empty reason. row must be non-null whenever records is non-empty; a
// removed or added landblock passes empty lists for the side it lacks.
void problems(tools::JsonWriter& w, std::string_view key, const std::vector<std::uint32_t>& records,
              const LandblockRow* row) {
  w.key(key);
  w.begin_array();
  for (auto record : records) {
    w.begin_array();
    w.string(did(record));
    std::string reason;
    for (const auto& p : row->problems) {
      if (p.record == record) reason = p.reason;
    }
    w.string(reason);
    w.end_array();
  }
  w.end_array();
}

}  // namespace

std::string expectations_json(const Fixture& f) {
  tools::JsonWriter w;
  w.begin_object();
  w.key("tile");
  // The tile comes from the new run only.
  w.integer(static_cast<std::uint64_t>(f.new_db.run.tile));
  w.key("options_differ");
  w.boolean(f.diff.landblock_options_differ);
  w.key("surface_counts");
  w.begin_object();
  // Writes every kind index, zero counts included, keyed by the kind's name.
  for (std::size_t k = 0; k < diff::kSurfaceChangeKinds; ++k) {
    w.key(diff::change_name(static_cast<SurfaceChange>(k)));
    w.integer(f.diff.surface_counts[k]);
  }
  w.end_object();
  w.key("landblock_counts");
  w.begin_object();
  for (std::size_t k = 0; k < diff::kLandblockChangeKinds; ++k) {
    w.key(diff::change_name(static_cast<LandblockChange>(k)));
    w.integer(f.diff.landblock_counts[k]);
  }
  w.end_object();
  w.key("runs");
  w.begin_object();
  for (auto [side, db] : {std::pair{"old", &f.old_db}, std::pair{"new", &f.new_db}}) {
    w.key(side);
    w.begin_object();
    w.key("portal_dat");
    w.string(db->run.portal_dat);
    w.key("cell_dat");
    w.string(db->run.cell_dat);
    w.key("started_at");
    w.string(db->run.started_at);
    w.key("portal_bytes");
    w.integer(static_cast<std::uint64_t>(db->run.portal_bytes));
    w.key("cell_files");
    w.integer(static_cast<std::uint64_t>(db->run.cell_files));
    w.end_object();
  }
  w.end_object();

  w.key("entries");
  w.begin_array();
  // Entries follow the order of the diff's surfaces.
  for (const auto& s : f.diff.surfaces) {
    const SurfaceRow* o = row_of(f.old_db, s.old_index);
    const SurfaceRow* n = row_of(f.new_db, s.new_index);
    w.begin_object();
    w.key("did");
    w.string(did(s.id));
    w.key("kinds");
    w.begin_array();
    for (auto k : s.changes) w.string(diff::change_name(k));
    w.end_array();
    w.key("old_category");
    w.string(label(o));
    w.key("new_category");
    w.string(label(n));
    w.key("old_picture");
    // A picture is claimed only for a side that exists and decoded.
    w.boolean(o != nullptr && o->decoded());
    w.key("new_picture");
    w.boolean(n != nullptr && n->decoded());
    w.key("reasons");
    w.begin_object();
    for (auto [side, row] : {std::pair{"old", o}, std::pair{"new", n}}) {
      // Only failed sides get a reason, and the failure is dereferenced, so every failed row must
      // carry one.
      if (row != nullptr && !row->decoded()) {
        w.key(side);
        w.string(*row->failure);
      }
    }
    w.end_object();
    // What the page says of a review's correction, per side.
    w.key("corrections");
    w.begin_object();
    for (auto [side, row, db] : {std::tuple{"old", o, &f.old_db}, std::tuple{"new", n, &f.new_db}}) {
      if (row == nullptr) continue;
      const worlddb::CorrectionRow* c = nullptr;
      for (const auto& entry : db->corrections) {
        // If several correction rows name this surface, the last one wins.
        if (entry.surface == s.id) c = &entry;
      }
      // A corrected row takes precedence. Otherwise, only a correction whose state is not applied
      // is reported. For example, M's new row is not corrected and its correction is stale, so the
      // text reads "new: the review's correction to Metal not applied (stale: the surface type
      // changed since the review)".
      if (row->corrected) {
        w.key(side);
        w.string(fmt::format("{}: {} set by a review (the rules say {}): {}", side, *row->category,
                             *row->rule_category, *row->note));
      } else if (c != nullptr && c->state != "applied") {
        w.key(side);
        w.string(fmt::format("{}: the review's correction to {} not applied ({}: {})", side,
                             c->category, c->state, c->why.value_or("")));
      }
    }
    w.end_object();
    const auto d = std::find_if(f.differing.begin(), f.differing.end(),
                                [&](const auto& p) { return p.first == s.id; });
    // Only surfaces with a differing entry get a diff. An empty pixel list, as for C, is reported
    // as equal.
    if (d != f.differing.end()) {
      w.key("diff");
      w.string(d->second.empty() ? "equal" : "picture");
      w.key("differing");
      w.begin_array();
      for (auto p : d->second) w.integer(p);
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();

  w.key("landblocks");
  w.begin_array();
  for (const auto& lb : f.diff.landblocks) {
    const LandblockRow* o = lb.old_index ? &f.old_db.landblocks[*lb.old_index] : nullptr;
    const LandblockRow* n = lb.new_index ? &f.new_db.landblocks[*lb.new_index] : nullptr;
    w.begin_object();
    w.key("key");
    w.string(fmt::format("0x{:04X}", lb.key));
    w.key("kinds");
    w.begin_array();
    for (auto k : lb.changes) w.string(diff::change_name(k));
    w.end_array();
    id_list(w, "gained", lb.gained);
    id_list(w, "lost", lb.lost);
    problems(w, "new_problems", lb.new_problems, n);
    problems(w, "gone_problems", lb.gone_problems, o);
    // The changed surfaces it uses in either world.
    std::set<std::uint32_t> used;
    for (const LandblockRow* row : {o, n}) {
      if (row != nullptr) used.insert(row->surface_ids.begin(), row->surface_ids.end());
    }
    std::vector<std::uint32_t> entries;
    for (const auto& s : f.diff.surfaces) {
      // Filtering the diff's surfaces keeps only changed surfaces and keeps them in the diff's
      // order. Unchanged ones such as K never appear.
      if (used.contains(s.id)) entries.push_back(s.id);
    }
    id_list(w, "entries", entries);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace diff_fixture

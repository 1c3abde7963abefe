// The review aids: appearance descriptors, similar surfaces (against a brute-force search),
// doubt, and categories suggested from a person's corrections, in the database and read back.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>

#include "world/appearance.hpp"
#include "dat/database.hpp"
#include "dat/surface_classify.hpp"
#include "tests/world/db_rows.hpp"
#include "world/doubt.hpp"
#include "world/similar_surfaces.hpp"
#include "world/suggestions.hpp"
#include "audit/surface_audit.hpp"
#include "tests/world/world_commands.hpp"
#include "worlddb/world_db.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using test_support::TempDir;
using world_test::query;
using world_test::review_surface;
using world_test::Rows;
using world_test::run_world;

std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h, auto pixel) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> p = pixel(x, y);
      std::copy(p.begin(), p.end(), &rgba[(std::size_t{y} * w + x) * 4]);
    }
  return rgba;
}

TEST(Appearance, ColourInLabAndStructureThatDoesNotDependOnDirection) {
  // A plain colour: its CIELAB values (the 5-bit bin's centre), no spread, no structure.
  const auto white = world::appearance_of(image(8, 8, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 255, 255, 255}; }), 8, 8);
  EXPECT_NEAR(white[0] * 100.0, 97.6, 0.1);  // L of 248/255 grey (the bin's centre)
  EXPECT_NEAR(white[1], 0.0, 1e-3);
  EXPECT_NEAR(white[2], 0.0, 1e-3);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(white[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(white[10], 0.5f);  // all in the neutral (a, b) cell
  EXPECT_FLOAT_EQ(white[15], 1.0f);  // opaque
  for (std::size_t i = 16; i < world::kAppearanceDims; ++i) EXPECT_EQ(white[i], 0.0f) << i;
  const auto red = world::appearance_of(image(2, 2, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 0, 0, 0}; }), 2, 2);
  // Red falls in the bin of (248, 8, 8): L 52.0, a 77.9, b 63.8 by the usual sRGB formulas.
  EXPECT_NEAR(red[0] * 100.0, 52.0, 0.2);
  EXPECT_NEAR(red[1] * 50.0, 77.9, 0.2);
  EXPECT_NEAR(red[2] * 50.0, 63.8, 0.2);
  EXPECT_EQ(red[15], 0.0f);  // transparent

  // Stripes 4 pixels wide (black and white): all the gradient along one direction, at the
  // finest scale; turned a quarter, the same descriptor.
  const auto stripe = [](std::uint32_t t) {
    const std::uint8_t v = (t / 4) % 2 ? 255 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  };
  const auto across = world::appearance_of(image(32, 32, [&](auto x, auto) { return stripe(x); }), 32, 32);
  const auto down = world::appearance_of(image(32, 32, [&](auto, auto y) { return stripe(y); }), 32, 32);
  EXPECT_EQ(across, down);
  EXPECT_FLOAT_EQ(across[17], 0.7f);  // anisotropy at full scale: stripes
  EXPECT_GT(across[16], 0.5f);
  // Three halvings down, each pixel averages a black and a white stripe: no structure is left.
  EXPECT_EQ(across[20], 0.0f);
  // Noise has structure in no direction.
  std::mt19937 random(7);
  const auto noise = world::appearance_of(image(64, 64, [&](auto, auto) {
    const auto v = static_cast<std::uint8_t>(random() & 0xFF);
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  }), 64, 64);
  EXPECT_LT(noise[17], 0.07f);
  // Too small a scale has neither measure; an empty image is all zero.
  const auto tiny = world::appearance_of(image(3, 3, [&](auto x, auto) { return stripe(x); }), 3, 3);
  EXPECT_EQ(tiny[16], 0.0f);
  EXPECT_EQ(world::appearance_of({}, 0, 0), world::Appearance{});
}

// Every pair compared, in double precision, sorted by distance then position.
std::vector<std::vector<world::Neighbour>> brute_force(const std::vector<float>& values, std::size_t dims,
                                                       std::size_t k) {
  const std::size_t n = values.size() / dims;
  std::vector<std::vector<world::Neighbour>> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      double sum = 0;
      for (std::size_t d = 0; d < dims; ++d) {
        const double diff = double{values[i * dims + d]} - double{values[j * dims + d]};
        sum += diff * diff;
      }
      out[i].push_back({static_cast<std::uint32_t>(j), std::sqrt(sum)});
    }
    std::sort(out[i].begin(), out[i].end(), [](const auto& a, const auto& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
    });
    if (out[i].size() > k) out[i].resize(k);
  }
  return out;
}

void expect_same_neighbours(const std::vector<std::vector<world::Neighbour>>& got,
                            const std::vector<std::vector<world::Neighbour>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "point " << i;
    for (std::size_t r = 0; r < got[i].size(); ++r) {
      EXPECT_EQ(got[i][r].index, want[i][r].index) << "point " << i << " rank " << r + 1;
      EXPECT_EQ(got[i][r].distance, want[i][r].distance) << "point " << i << " rank " << r + 1;
    }
  }
}

TEST(SimilarSurfaces, MatchABruteForceSearchWithTiesToTheSmallerPosition) {
  constexpr std::size_t kDims = 5, kPoints = 300;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
  std::vector<float> values;
  for (std::size_t i = 0; i < kPoints; ++i)
    for (std::size_t d = 0; d < kDims; ++d) values.push_back(coordinate(random));
  // Twenty copies of point 7 (more than k + 1 equal points), and points on a grid, whose
  // distances tie exactly.
  for (int c = 0; c < 20; ++c) values.insert(values.end(), values.begin() + 7 * kDims, values.begin() + 8 * kDims);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) values.insert(values.end(), {2.0f + 0.25f * x, 2.0f + 0.25f * y, 2.0f, 2.0f, 2.0f});
  const world::Points points{values, kDims};
  expect_same_neighbours(world::nearest_neighbours(points, 12), brute_force(values, kDims, 12));
  // Fewer points than k: every other point.
  const std::vector<float> three(values.begin(), values.begin() + 3 * kDims);
  expect_same_neighbours(world::nearest_neighbours(world::Points{three, kDims}, 12), brute_force(three, kDims, 12));
}

TEST(SimilarSurfaces, InTheDatabaseMatchABruteForceSearchOverTheDecodedSurfaces) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::review_world());
  const auto db = dir.path() / "w.db";
  const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                            db.string(), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;

  // The descriptors from the decoded images, as the tests decode them.
  auto portal = dat::DatDatabase::open(paths.portal);
  ASSERT_TRUE(portal.has_value());
  std::vector<std::uint32_t> ids;
  std::vector<float> values;
  for (std::uint32_t look = 0; look < 3; ++look) {
    for (std::uint32_t i = 0; i < world_test::kReviewPerLook; ++i) {
      auto audited = tools::audit_surface_chain(*portal, review_surface(look, i));
      ASSERT_TRUE(audited.has_value());
      const auto a = world::appearance_of(audited->decoded.rgba, audited->decoded.width, audited->decoded.height);
      ids.push_back(review_surface(look, i));
      values.insert(values.end(), a.begin(), a.end());
    }
  }
  const auto want = brute_force(values, world::kAppearanceDims, 12);
  Rows expected;
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t r = 0; r < want[i].size(); ++r)
      expected.push_back({std::to_string(ids[i]), std::to_string(ids[want[i][r].index]), std::to_string(r + 1),
                          fmt::format("{:.12f}", want[i][r].distance)});
  EXPECT_EQ(query(db, "SELECT surface, neighbour, rank, printf('%.12f', distance) FROM similar ORDER BY surface, rank"),
            expected);
  // The copies tie at distance 0: each is the other's first.
  EXPECT_EQ(query(db, fmt::format("SELECT neighbour, distance FROM similar WHERE surface = {} AND rank = 1",
                                  review_surface(0, 0))),
            (Rows{{std::to_string(review_surface(0, 1)), "0.0"}}));
  // Every look's surfaces find their own look first.
  EXPECT_EQ(query(db, "SELECT count(*) FROM similar WHERE rank <= 7 AND (surface - 256) / 16 != (neighbour - 256) / 16 "
                      "AND surface >= 134217728"),
            (Rows{{"0"}}));
}

TEST(Doubt, RuleMarginsAgreeWithTheClassifierAndNearerThresholdsAreMoreDoubtful) {
  // For any measures, every condition of the rule the classifier chose holds (a margin of at
  // least 0, up to single-precision rounding at the boundary).
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::map<int, int> rules;
  for (int n = 0; n < 20000; ++n) {
    dat::SurfaceStats s;
    s.mean_rgb = {unit(random), unit(random), unit(random)};
    s.luminance = 0.299f * s.mean_rgb[0] + 0.587f * s.mean_rgb[1] + 0.114f * s.mean_rgb[2];
    s.variance = unit(random) * unit(random) * 0.2f;
    s.dominant_hue = unit(random) * 360.0f;
    s.saturation = unit(random);
    const std::uint32_t type = static_cast<std::uint32_t>(random()) & 0x54;
    const auto c = dat::classify_with_rule(s, type);
    ++rules[c.rule];
    EXPECT_GE(world::rule_margin(s, c.rule), -1e-4) << "rule " << int{c.rule} << " sample " << n;
  }
  EXPECT_EQ(rules.size(), 12u);  // every rule was met
  EXPECT_EQ(world::rule_margin(dat::SurfaceStats{}, 12), 0.0);
  // The formula: on a threshold with no similar surface, half; far inside with every similar
  // surface agreeing, near 0; reviewed, 0.
  EXPECT_DOUBLE_EQ(world::doubt_of(0.0, 0, 0, false), 0.5);
  EXPECT_DOUBLE_EQ(world::doubt_of(-1.0, 12, 12, false), 1.0);
  EXPECT_LT(world::doubt_of(8.0, 0, 12, false), 0.001);
  EXPECT_DOUBLE_EQ(world::doubt_of(2.0, 3, 12, false), (std::exp(-2.0) + 0.25) / 2);
  EXPECT_EQ(world::doubt_of(0.0, 12, 12, true), 0.0);
}

TEST(Suggestions, AModelTrainedOnCorrectionsVotesByNearnessAndRule) {
  // Two corrected groups of looks, and two corrected surfaces that look the same but that
  // different rules answered.
  const auto input = [](float a, float b, std::uint8_t rule) {
    world::Appearance x{};
    x[0] = a;
    x[1] = b;
    return world::model_input(x, rule);
  };
  std::vector<float> examples;
  std::vector<std::string> labels;
  const auto add = [&](std::vector<float>& to, const std::array<float, world::kModelDims>& v) {
    to.insert(to.end(), v.begin(), v.end());
  };
  for (int i = 0; i < 4; ++i) {
    add(examples, input(0.1f + 0.01f * i, 0.1f, 10));
    labels.push_back("Stone");
  }
  for (int i = 0; i < 3; ++i) {
    add(examples, input(0.9f, 0.9f + 0.01f * i, 8));
    labels.push_back("Brick");
  }
  add(examples, input(3.0f, 3.0f, 7));
  labels.push_back("Wood");
  add(examples, input(3.0f, 3.0f, 8));
  labels.push_back("Dirt");
  std::vector<float> queries;
  add(queries, input(0.12f, 0.11f, 10));  // amid the Stone ones
  add(queries, input(0.88f, 0.9f, 8));    // amid the Brick ones
  add(queries, input(3.0f, 3.01f, 7));    // looks like both: the rule decides
  add(queries, input(3.0f, 3.01f, 8));
  const auto proposals = world::propose_categories(world::Points{examples, world::kModelDims}, labels,
                                                   world::Points{queries, world::kModelDims});
  ASSERT_EQ(proposals.size(), 4u);
  EXPECT_EQ(proposals[0].category, "Stone");
  EXPECT_EQ(proposals[0].teachers.size(), 4u);  // every Stone voter, nearest first
  EXPECT_EQ(proposals[0].teachers.front(), 2u);  // (0.12, 0.1)
  EXPECT_GT(proposals[0].confidence, 0.75);  // four near voters agree: sure, short of certain
  EXPECT_EQ(proposals[1].category, "Brick");
  EXPECT_EQ(proposals[1].teachers.front(), 4u);
  EXPECT_EQ(proposals[2].category, "Wood");
  EXPECT_EQ(proposals[2].teachers.front(), 7u);
  EXPECT_EQ(proposals[3].category, "Dirt");
  EXPECT_EQ(proposals[3].teachers.front(), 8u);
  for (const auto& p : proposals) {
    EXPECT_LE(p.confidence, 1.0);
    EXPECT_LE(p.teachers.size(), world::kTeachersNamed);
  }
  // No corrections, no proposals.
  const auto none = world::propose_categories(world::Points{{}, world::kModelDims}, {},
                                              world::Points{queries, world::kModelDims});
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](const auto& p) { return p.category.empty(); }));
}

TEST(Suggestions, FewFarCorrectionsMakeAnUnsureProposal) {
  // Three corrections, all Metal, close together. Every other surface is proposed Metal (the
  // only answer taught), but only those near the three are sure of it: a unanimous vote of far
  // voters is no evidence.
  std::vector<float> examples;
  const std::vector<std::string> labels(3, "Metal");
  const auto input = [](float a, float b) {
    world::Appearance x{};
    x[0] = a;
    x[1] = b;
    return world::model_input(x, 9);
  };
  for (const auto& v : {input(0.5f, 0.5f), input(0.52f, 0.5f), input(0.5f, 0.52f)})
    examples.insert(examples.end(), v.begin(), v.end());
  std::vector<float> queries;
  for (const float offset : {0.01f, 0.4f, 0.7f, 1.5f}) {
    const auto v = input(0.5f + offset, 0.5f);
    queries.insert(queries.end(), v.begin(), v.end());
  }
  const auto p = world::propose_categories(world::Points{examples, world::kModelDims}, labels,
                                           world::Points{queries, world::kModelDims});
  ASSERT_EQ(p.size(), 4u);
  EXPECT_GT(p[0].confidence, 0.6);
  EXPECT_LT(p[1].confidence, 0.4);
  EXPECT_LT(p[2].confidence, 0.3);
  EXPECT_LT(p[3].confidence, 0.15);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_LT(p[i].confidence, p[i - 1].confidence) << i;
}

TEST(Suggestions, FromTheCorrectionsInTheDatabaseNeverChangingACategory) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::review_world());
  const auto plain = dir.path() / "plain.db";
  const std::vector<std::string> base = {"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                                         "--quiet"};
  auto args = base;
  args.insert(args.end(), {"--db", plain.string()});
  ASSERT_EQ(run_world(args).status, 0);
  // Without corrections: no suggestions; a doubt for every decoded surface, none for the
  // failed one.
  EXPECT_EQ(query(plain, "SELECT count(*) FROM surface WHERE suggested_category IS NOT NULL OR "
                         "suggestion_confidence IS NOT NULL OR suggested_from IS NOT NULL"),
            (Rows{{"0"}}));
  EXPECT_EQ(query(plain, "SELECT count(*) FROM surface WHERE (doubt IS NULL) != (category IS NULL) "
                         "OR doubt < 0 OR doubt > 1"),
            (Rows{{"0"}}));
  EXPECT_EQ(query(plain, fmt::format("SELECT doubt FROM surface WHERE id = {}", world_test::kReviewFailed)),
            (Rows{{"NULL"}}));

  // A person says two grey-striped surfaces are Tile and one reddish one is Brick.
  const auto fingerprint = [&](std::uint32_t id) {
    return query(plain, fmt::format("SELECT fingerprint FROM surface WHERE id = {}", id))[0][0];
  };
  const auto file = dir.path() / "corrections.json";
  std::ofstream(file) << fmt::format(
      R"({{"corrections": [{{"did": "0x{:08X}", "category": "Tile", "fingerprint": "{}"}},
        {{"did": "0x{:08X}", "category": "Tile"}}, {{"did": "0x{:08X}", "category": "Brick"}}]}})",
      review_surface(1, 2), fingerprint(review_surface(1, 2)), review_surface(1, 5), review_surface(2, 3));
  const auto corrected = dir.path() / "corrected.db";
  args = base;
  args.insert(args.end(), {"--db", corrected.string(), "--corrections", file.string()});
  const auto r = run_world(args);
  ASSERT_EQ(r.status, 0) << r.err;

  // Categories are the rules' answers except where corrected.
  EXPECT_EQ(query(corrected, "SELECT count(*) FROM surface WHERE category != rule_category AND corrected = 0"),
            (Rows{{"0"}}));
  EXPECT_EQ(query(corrected, "SELECT count(*) FROM surface WHERE corrected = 1 AND (doubt != 0 OR "
                             "suggested_category IS NOT NULL)"),
            (Rows{{"0"}}));
  // Each striped surface not corrected is proposed Tile, taught by the two; each reddish one
  // Brick, by the one.
  const auto ids_in = [](const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[0]);
    return out;
  };
  const auto striped = query(corrected, "SELECT id, suggested_category, suggested_from FROM surface "
                                        "WHERE id BETWEEN 134218000 AND 134218015 AND corrected = 0 ORDER BY id");
  ASSERT_EQ(striped.size(), world_test::kReviewPerLook - 2);
  for (const auto& row : striped) {
    EXPECT_EQ(row[1], "Tile") << row[0];
    const std::string from_a = fmt::format("[{},{}]", review_surface(1, 2), review_surface(1, 5));
    const std::string from_b = fmt::format("[{},{}]", review_surface(1, 5), review_surface(1, 2));
    EXPECT_TRUE(row[2] == from_a || row[2] == from_b) << row[0] << " " << row[2];
  }
  const auto reddish = query(corrected, fmt::format("SELECT suggested_category, suggested_from FROM surface "
                                                    "WHERE id BETWEEN {} AND {} AND corrected = 0",
                                                    review_surface(2, 0), review_surface(2, 15)));
  ASSERT_EQ(reddish.size(), world_test::kReviewPerLook - 1);
  for (const auto& row : reddish) EXPECT_EQ(row, (Rows::value_type{"Brick", fmt::format("[{}]", review_surface(2, 3))}));
  EXPECT_EQ(query(corrected, "SELECT count(*) FROM surface WHERE suggested_category IS NOT NULL AND "
                             "(suggestion_confidence <= 0 OR suggestion_confidence > 1 OR suggested_category = category)"),
            (Rows{{"0"}}));
  EXPECT_EQ(ids_in(query(corrected, "SELECT id FROM surface ORDER BY id")), ids_in(query(plain, "SELECT id FROM surface ORDER BY id")));

  // The loader reads them back as the tables hold them.
  auto loaded = worlddb::load_world_db(corrected);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().causes.front();
  const auto at = worlddb::find_surface(*loaded, review_surface(1, 0));
  ASSERT_TRUE(at.has_value());
  const worlddb::SurfaceRow& s = loaded->surfaces[*at];
  EXPECT_EQ(s.suggested_category, "Tile");
  ASSERT_TRUE(s.suggestion_confidence.has_value());
  EXPECT_EQ(fmt::format("{:.15g}", *s.suggestion_confidence),
            query(corrected, fmt::format("SELECT printf('%.15g', suggestion_confidence) FROM surface WHERE id = {}",
                                         s.id))[0][0]);
  EXPECT_EQ(s.suggested_from.size(), 2u);
  ASSERT_EQ(s.similar.size(), 12u);
  EXPECT_EQ(s.similar.front().neighbour,
            std::stoul(query(corrected, fmt::format("SELECT neighbour FROM similar WHERE surface = {} AND rank = 1", s.id))[0][0]));
  EXPECT_TRUE(s.doubt.has_value());
  const auto failed = worlddb::find_surface(*loaded, world_test::kReviewFailed);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(loaded->surfaces[*failed].doubt.has_value());
  EXPECT_TRUE(loaded->surfaces[*failed].similar.empty());
}

// Changes a database as the tests need (query opens it read-only).
void execute(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(handle);
}

TEST(Suggestions, ADatabaseWithoutReviewAidsLoadsWithNone) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::review_world());
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string(), "--quiet"}).status, 0);
  // As an earlier version wrote it: no table similar, no columns of the aids.
  execute(db, "DROP TABLE similar");
  for (const char* column : {"doubt", "suggested_category", "suggestion_confidence", "suggested_from"})
    execute(db, fmt::format("ALTER TABLE surface DROP COLUMN {}", column));
  const auto loaded = worlddb::load_world_db(db);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().causes.front();
  for (const auto& s : loaded->surfaces) {
    EXPECT_FALSE(s.doubt.has_value());
    EXPECT_TRUE(s.similar.empty());
  }
  // A similar table that breaks its promises is refused, naming the row.
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string(), "--quiet"}).status, 0);
  execute(db, "UPDATE similar SET rank = 14 WHERE rank = 3");
  const auto refused = worlddb::load_world_db(db);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().causes.back().find("ranks do not run"), std::string::npos) << refused.error().causes.back();
}

}  // namespace

/*
 * Helpers that let world tests read a database back and reshape it. Query opens a file read-only
 * and returns every value of every row as text. Dump_without_times joins the text of a fixed list
 * of tables and views into one string, so two databases can be compared with a single equality.
 * The two rewrite functions turn a current-layout database into older layouts through the private
 * rewrite helper, and version 2 is built on top of version 3. Every error is reported with
 * ADD_FAILURE and execution carries on, so a test can see more than one failure in a single run.
 */
#include "tests/world/db_rows.hpp"

#include <gtest/gtest.h>

namespace world_test {

Rows query(const std::filesystem::path& db, const std::string& sql) {
  Rows rows;
  sqlite3* handle = nullptr;
  // The handle is closed even when the open fails, because sqlite3_open_v2 usually allocates one
  // anyway and sqlite3_errmsg reads the reason from it. The function then returns an empty list.
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return rows;
  }
  char* error = nullptr;
  // sqlite3_exec calls this once per result row, with n values and their column names, which are
  // ignored here. A NULL becomes the text "NULL", so it differs from an empty string. Returning 0
  // keeps the rows coming.
  const auto collect = [](void* out, int n, char** values, char**) {
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) row.emplace_back(values[i] ? values[i] : "NULL");
    static_cast<Rows*>(out)->push_back(std::move(row));
    return 0;
  };
  // The sql may hold several statements, and the rows of all of them go into the one list. If a
  // later statement fails, the rows collected before it are still returned. The error text is
  // allocated by sqlite and freed here, and "?" stands in when sqlite gives no text.
  if (sqlite3_exec(handle, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(handle);
  return rows;
}

// Each section starts with "== title", followed by one line per row, where every value is followed
// by "|". For example, the row {"1","a"} becomes "1|a|". The run table is read through named
// columns only, so its other columns stay out of the dump.
std::string dump_without_times(const std::filesystem::path& db) {
  std::string out;
  const auto add = [&](const std::string& title, const Rows& rows) {
    out += "== " + title + "\n";
    for (const auto& row : rows) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  };
  // The schema section holds the SQL of every table, index and view, so two databases with equal
  // rows but different layouts still dump differently.
  add("schema", query(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY name"));
  add("run", query(db,
                   "SELECT tool, version, portal_dat, portal_bytes, portal_files, cell_dat, "
                   "cell_bytes, cell_files, landblocks_option, landblocks, surfaces, decoded, "
                   "failed FROM run"));
  // Statistics in full: the shell's 15 digits could hide a difference in the last bit.
  add("surface", query(db, "SELECT *, printf('%!.17g %!.17g %!.17g %!.17g', mean_r, std_b, "
                           "luminance, dominant_hue) FROM surface ORDER BY id"));
  // Every query has an explicit ORDER BY, so equal data always yields the same text, whatever
  // order sqlite would otherwise return rows in.
  add("landblock", query(db, "SELECT * FROM landblock ORDER BY key"));
  add("landblock_surface", query(db, "SELECT * FROM landblock_surface ORDER BY landblock, surface"));
  add("surface_landblock", query(db, "SELECT * FROM surface_landblock ORDER BY surface, landblock"));
  add("problem", query(db, "SELECT * FROM problem ORDER BY landblock, record"));
  add("landblock_uses", query(db, "SELECT * FROM landblock_uses ORDER BY landblock, surface"));
  add("surface_users", query(db, "SELECT * FROM surface_users ORDER BY surface"));
  add("user_uses", query(db, "SELECT * FROM user_uses ORDER BY user, kind, surface"));
  add("user_kind", query(db, "SELECT * FROM user_kind ORDER BY kind"));
  add("surface_user", query(db, "SELECT * FROM surface_user ORDER BY surface, user_kind, user"));
  add("user_surface", query(db, "SELECT * FROM user_surface ORDER BY user, user_kind, surface"));
  add("landblock_category", query(db, "SELECT * FROM landblock_category ORDER BY landblock, category"));
  // The png blob is shown as hex because the callback receives values as C strings, which would
  // stop at the first zero byte.
  add("thumbnail", query(db, "SELECT surface, hex(png) FROM thumbnail ORDER BY surface"));
  add("unreached_surface", query(db, "SELECT * FROM unreached_surface ORDER BY id"));
  add("correction", query(db, "SELECT * FROM correction ORDER BY surface"));
  // The distance is printed with 17 significant digits so it is exact, as with the surface
  // statistics.
  add("similar", query(db, "SELECT surface, neighbour, rank, printf('%!.17g', distance) FROM similar "
                           "ORDER BY surface, rank"));
  // These two real columns of surface are printed again at full precision in their own section.
  add("review", query(db, "SELECT id, printf('%!.17g %!.17g', doubt, suggestion_confidence) FROM surface "
                          "ORDER BY id"));
  return out;
}

namespace {

// Runs `sql` on the database at `path`, a failure naming `what`.
void rewrite(const std::filesystem::path& path, const char* sql, const char* what) {
  // Opening read-write without the create flag means a missing file is an error rather than a new
  // empty database.
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return;
  }
  char* error = nullptr;
  // The script stops at its first failing statement. A script that opened a transaction with BEGIN
  // and failed before COMMIT leaves that transaction open until the close, which rolls it back.
  if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "rewrite " << path << " as " << what << ": " << (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(handle);
}

}  // namespace

// The SQL of surface_user is read before the script runs, because the script drops that view. In
// the script, landblock_uses changes from a view into a table filled from that view's rows. The
// index user_uses_by_surface is dropped first because a table of the same name then takes its
// place.
void rewrite_as_version_3(const std::filesystem::path& path) {
  // user_surface reads user_uses in both versions and stays; legacy renaming leaves it as it is
  // while the table under it is rebuilt.
  static const char* const kToVersion3 = R"sql(
PRAGMA legacy_alter_table = ON;
BEGIN;
DROP VIEW landblock_surface;
DROP VIEW surface_landblock;
DROP VIEW surface_user;
CREATE TABLE pairs (
  landblock INTEGER NOT NULL, surface INTEGER NOT NULL, PRIMARY KEY (landblock, surface)
) STRICT, WITHOUT ROWID;
INSERT INTO pairs SELECT landblock, surface FROM landblock_uses ORDER BY landblock, surface;
DROP VIEW landblock_uses;
ALTER TABLE pairs RENAME TO landblock_uses;
CREATE INDEX landblock_uses_by_surface ON landblock_uses(surface);
DROP INDEX user_uses_by_surface;
CREATE TABLE users (
  user INTEGER NOT NULL, kind INTEGER NOT NULL, surface INTEGER NOT NULL, PRIMARY KEY (user, kind, surface)
) STRICT, WITHOUT ROWID;
INSERT INTO users SELECT user, kind, surface FROM user_uses ORDER BY user, kind, surface;
DROP TABLE user_uses;
ALTER TABLE users RENAME TO user_uses;
CREATE TABLE user_uses_by_surface (
  surface INTEGER NOT NULL, kind INTEGER NOT NULL, user INTEGER NOT NULL, PRIMARY KEY (surface, kind, user)
) STRICT, WITHOUT ROWID;
INSERT INTO user_uses_by_surface SELECT surface, kind, user FROM user_uses ORDER BY surface, kind, user;
CREATE VIEW landblock_surface AS
  SELECT l.key AS landblock, l.hex AS hex, u.surface AS surface
  FROM landblock l JOIN landblock_uses u ON u.landblock = l.key;
CREATE VIEW surface_landblock AS
  SELECT s.id AS surface, s.did AS did, u.landblock AS landblock, printf('0x%04X', u.landblock) AS hex
  FROM surface s JOIN landblock_uses u ON u.surface = s.id;
UPDATE run SET schema_version = 3;
PRAGMA user_version = 3;
COMMIT;
)sql";
  // surface_user: today's view, read from the surface-ordered table version 3 kept.
  const Rows view = query(path, "SELECT sql FROM sqlite_master WHERE name = 'surface_user'");
  // The script runs even when the view was not found, and that missing view is reported
  // afterwards.
  rewrite(path, kToVersion3, "version 3");
  // Exactly one row with one column is expected, which is the CREATE VIEW text.
  if (view.size() != 1 || view[0].size() != 1) {
    ADD_FAILURE() << "no view surface_user in " << path;
    return;
  }
  std::string v3 = view[0][0];
  // Only the first join on user_uses is redirected. For example, "JOIN user_uses u ON u.surface"
  // becomes "JOIN user_uses_by_surface u ON u.surface", and the alias u is kept so the view's
  // other references still resolve.
  const std::string from = "JOIN user_uses u ON";
  const auto at = v3.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "surface_user does not read user_uses: " << v3;
    return;
  }
  v3.replace(at, from.size(), "JOIN user_uses_by_surface u ON");
  // The saved view is recreated in a separate call, outside the script's transaction.
  rewrite(path, (v3 + ";").c_str(), "version 3's surface_user");
}

// Version 3 runs first, so this script starts from its tables. Each list is built as JSON. For
// example, a surface paired with landblocks 3 and 1 gets landblock_keys "[1,3]", and a surface
// with no pairs gets "[]". Kinds 0 to 3 fill the mesh, setup, cell and landblock columns in that
// order. The first_ columns keep at most 100 users each, while surface_user_ids keeps every user.
void rewrite_as_version_2(const std::filesystem::path& path) {
  rewrite_as_version_3(path);
  // Each list is aggregated in the order of the index the subquery reads (ascending), as the
  // loader requires of a version-2 list.
  static const char* const kToVersion2 = R"sql(
BEGIN;
DROP VIEW landblock_surface;
DROP VIEW surface_landblock;
DROP VIEW surface_user;
DROP VIEW user_surface;
ALTER TABLE surface ADD COLUMN landblock_keys TEXT NOT NULL DEFAULT '';
UPDATE surface SET landblock_keys =
  (SELECT json_group_array(landblock) FROM (SELECT landblock FROM landblock_uses u
   WHERE u.surface = surface.id ORDER BY landblock));
ALTER TABLE landblock ADD COLUMN surface_ids TEXT NOT NULL DEFAULT '';
UPDATE landblock SET surface_ids =
  (SELECT json_group_array(surface) FROM (SELECT surface FROM landblock_uses u
   WHERE u.landblock = landblock.key ORDER BY surface));
CREATE TABLE old_surface_users (
  surface INTEGER PRIMARY KEY REFERENCES surface(id),
  meshes INTEGER NOT NULL, setups INTEGER NOT NULL, cells INTEGER NOT NULL, landblocks INTEGER NOT NULL,
  first_meshes TEXT NOT NULL, first_setups TEXT NOT NULL, first_cells TEXT NOT NULL,
  first_landblocks TEXT NOT NULL
);
CREATE TABLE surface_user_ids (
  surface INTEGER PRIMARY KEY REFERENCES surface(id),
  mesh_ids TEXT NOT NULL, setup_ids TEXT NOT NULL, cell_ids TEXT NOT NULL, landblock_keys TEXT NOT NULL
);
CREATE TABLE user_surfaces (
  user INTEGER NOT NULL, kind TEXT NOT NULL, surface_ids TEXT NOT NULL,
  PRIMARY KEY (user, kind)
) WITHOUT ROWID;
INSERT INTO old_surface_users SELECT c.surface, c.meshes, c.setups, c.cells, c.landblocks,
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 0 ORDER BY user LIMIT 100)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 1 ORDER BY user LIMIT 100)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 2 ORDER BY user LIMIT 100)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 3 ORDER BY user LIMIT 100))
  FROM surface_users c;
INSERT INTO surface_user_ids SELECT c.surface,
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 0 ORDER BY user)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 1 ORDER BY user)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 2 ORDER BY user)),
  (SELECT json_group_array(user) FROM (SELECT user FROM user_uses u WHERE u.surface = c.surface AND u.kind = 3 ORDER BY user))
  FROM surface_users c;
INSERT INTO user_surfaces SELECT user, k.name, json_group_array(surface)
  FROM (SELECT user, kind, surface FROM user_uses ORDER BY user, kind, surface) JOIN user_kind k USING (kind)
  GROUP BY user, k.name;
DROP TABLE surface_users;
ALTER TABLE old_surface_users RENAME TO surface_users;
DROP TABLE landblock_uses;
DROP TABLE user_uses;
DROP TABLE user_uses_by_surface;
DROP TABLE user_kind;
CREATE VIEW landblock_surface AS
  SELECT l.key AS landblock, l.hex AS hex, j.value AS surface
  FROM landblock l, json_each(l.surface_ids) j;
CREATE VIEW surface_landblock AS
  SELECT s.id AS surface, s.did AS did, j.value AS landblock, printf('0x%04X', j.value) AS hex
  FROM surface s, json_each(s.landblock_keys) j;
CREATE VIEW surface_user AS
  SELECT s.id AS surface, s.did AS did, j.value AS user, printf('0x%08X', j.value) AS user_hex,
         'mesh' AS user_kind
  FROM surface s JOIN surface_user_ids u ON u.surface = s.id, json_each(u.mesh_ids) j
  UNION ALL
  SELECT s.id, s.did, j.value, printf('0x%08X', j.value), 'setup'
  FROM surface s JOIN surface_user_ids u ON u.surface = s.id, json_each(u.setup_ids) j
  UNION ALL
  SELECT s.id, s.did, j.value, printf('0x%08X', j.value), 'cell'
  FROM surface s JOIN surface_user_ids u ON u.surface = s.id, json_each(u.cell_ids) j
  UNION ALL
  SELECT s.id, s.did, j.value, printf('0x%04X', j.value), 'landblock'
  FROM surface s JOIN surface_user_ids u ON u.surface = s.id, json_each(u.landblock_keys) j;
CREATE VIEW user_surface AS
  SELECT u.user AS user,
         iif(u.kind = 'landblock', printf('0x%04X', u.user), printf('0x%08X', u.user)) AS user_hex,
         u.kind AS user_kind, j.value AS surface, printf('0x%08X', j.value) AS did
  FROM user_surfaces u, json_each(u.surface_ids) j;
UPDATE run SET schema_version = 2;
PRAGMA user_version = 2;
COMMIT;
)sql";
  // The version 2 script runs even if the version 3 step reported a failure.
  rewrite(path, kToVersion2, "version 2");
}

}  // namespace world_test

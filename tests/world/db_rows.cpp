#include "db_rows.hpp"

#include <gtest/gtest.h>

namespace world_test {

Rows query(const std::filesystem::path& db, const std::string& sql) {
  Rows rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return rows;
  }
  char* error = nullptr;
  const auto collect = [](void* out, int n, char** values, char**) {
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) row.emplace_back(values[i] ? values[i] : "NULL");
    static_cast<Rows*>(out)->push_back(std::move(row));
    return 0;
  };
  if (sqlite3_exec(handle, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(handle);
  return rows;
}

std::string dump_without_times(const std::filesystem::path& db) {
  std::string out;
  const auto add = [&](const std::string& title, const Rows& rows) {
    out += "== " + title + "\n";
    for (const auto& row : rows) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  };
  add("schema", query(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY name"));
  add("run", query(db,
                   "SELECT tool, version, portal_dat, portal_bytes, portal_files, cell_dat, "
                   "cell_bytes, cell_files, landblocks_option, landblocks, surfaces, decoded, "
                   "failed FROM run"));
  // Statistics in full: the shell's 15 digits could hide a difference in the last bit.
  add("surface", query(db, "SELECT *, printf('%!.17g %!.17g %!.17g %!.17g', mean_r, std_b, "
                           "luminance, dominant_hue) FROM surface ORDER BY id"));
  add("landblock", query(db, "SELECT * FROM landblock ORDER BY key"));
  add("landblock_surface", query(db, "SELECT * FROM landblock_surface ORDER BY landblock, surface"));
  add("surface_landblock", query(db, "SELECT * FROM surface_landblock ORDER BY surface, landblock"));
  add("problem", query(db, "SELECT * FROM problem ORDER BY landblock, record"));
  add("surface_users", query(db, "SELECT * FROM surface_users ORDER BY surface"));
  add("surface_user_ids", query(db, "SELECT * FROM surface_user_ids ORDER BY surface"));
  add("user_surfaces", query(db, "SELECT * FROM user_surfaces ORDER BY user, kind"));
  add("surface_user", query(db, "SELECT * FROM surface_user ORDER BY surface, user_kind, user"));
  add("user_surface", query(db, "SELECT * FROM user_surface ORDER BY user, user_kind, surface"));
  add("landblock_category", query(db, "SELECT * FROM landblock_category ORDER BY landblock, category"));
  add("thumbnail", query(db, "SELECT surface, hex(png) FROM thumbnail ORDER BY surface"));
  add("unreached_surface", query(db, "SELECT * FROM unreached_surface ORDER BY id"));
  add("correction", query(db, "SELECT * FROM correction ORDER BY surface"));
  add("similar", query(db, "SELECT surface, neighbour, rank, printf('%!.17g', distance) FROM similar "
                           "ORDER BY surface, rank"));
  add("review", query(db, "SELECT id, printf('%!.17g %!.17g', doubt, suggestion_confidence) FROM surface "
                          "ORDER BY id"));
  return out;
}

}  // namespace world_test

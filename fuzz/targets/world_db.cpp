// quorvane-diff's database reader on damaged databases: the bytes of a small valid world
// database (the seeds), mutated, written to a file and loaded. It must load or fail in the
// error layout, never crash, leak or misbehave; what it loads keeps the reader's promises
// (ascending ids and keys, lists ascending, the lookups finding what the lists hold).

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "dat/error.hpp"
#include "fuzz/small_world.hpp"
#include "worlddb/world_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::scratch_dir() / "damaged.db";
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path.string() + suffix).c_str());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  for (const bool thumbnails : {false, true}) {
    auto reader = worlddb::WorldDbReader::open(path, {.thumbnails = thumbnails});
    if (!reader) {
      FUZZ_CHECK(reader.error().message == "read database " + dat::display_path(path));
      continue;
    }
    const worlddb::WorldDb* const db = &reader->world;
    std::vector<std::uint32_t> decoded;
    for (std::size_t i = 0; i < db->surfaces.size(); ++i) {
      const worlddb::SurfaceRow& row = db->surfaces[i];
      FUZZ_CHECK(i == 0 || db->surfaces[i - 1].id < row.id);
      FUZZ_CHECK(worlddb::find_surface(*db, row.id) == i);
      FUZZ_CHECK(std::is_sorted(row.landblock_keys.begin(), row.landblock_keys.end()));
      if (row.decoded()) decoded.push_back(row.id);
      if (!thumbnails) FUZZ_CHECK(row.thumbnail_png.empty());
    }
    for (std::size_t i = 0; i < db->landblocks.size(); ++i) {
      const worlddb::LandblockRow& lb = db->landblocks[i];
      FUZZ_CHECK(i == 0 || db->landblocks[i - 1].key < lb.key);
      FUZZ_CHECK(std::is_sorted(lb.surface_ids.begin(), lb.surface_ids.end()));
    }
    for (std::size_t i = 1; i < db->corrections.size(); ++i)
      FUZZ_CHECK(db->corrections[i - 1].surface < db->corrections[i].surface);
    if (!thumbnails) {
      auto loaded = reader->load_thumbnails(decoded);
      if (!loaded) FUZZ_CHECK(loaded.error().message == "read database " + dat::display_path(path));
    }
  }
  return 0;
}

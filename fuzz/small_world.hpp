#pragma once
// Small worlds made from a fuzzer's bytes, and quorvane-world's audit of them run in process.
//
// The bytes drive the writer library as a structured generator: each step writes one record
// (surface, texture list, texture, palette, mesh, setup, landblock record or interior cell)
// under an id drawn from small pools, so records name one another often; references may name
// a missing record or a record of another kind, and each record may be damaged (cut short, or
// a field overwritten, which is how counts go wrong). Cells may come without a landblock
// record, and landblock keys include one whose cell ids have 0x08 as top byte.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dat/database.hpp"
#include "fuzz/fuzz_input.hpp"
#include "world/world_audit.hpp"
#include "worlddb/world_db.hpp"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

struct WorldImages {
  Bytes portal;  // archive images, as files hold them
  Bytes cell;
  std::vector<std::uint16_t> extra_keys;  // keys asked for besides those the archive holds
};

// The world the bytes describe; any input gives one.
WorldImages make_world(Input& in);

// A file that lives in memory only, opened by path like any file.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& bytes);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A scratch folder in memory (/dev/shm when it exists), made once per process and removed
// at exit.
const std::filesystem::path& scratch_dir();

// What quorvane-world makes of a world, run in process on one thread.
struct WorldRun {
  std::optional<dat::DatDatabase> portal;
  std::optional<dat::DatDatabase> cell;
  std::string portal_path;
  std::string cell_path;
  std::vector<std::uint16_t> keys;                 // audited, ascending
  world::WorldAudit audit;
  std::map<std::uint16_t, std::string> documents;  // as the run writes them, by key
  std::filesystem::path database;                   // the database, in the scratch folder
};

// Runs the world audit, the per-landblock documents and the database over the two archive
// images. Nothing when either archive does not open (both commands stop there alike).
// Aborts (a finding) when a stage that cannot fail on such input fails.
std::optional<WorldRun> run_world(const WorldImages& images);

}  // namespace fuzz

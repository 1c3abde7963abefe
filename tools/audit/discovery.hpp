#pragma once
// Which surfaces does one landblock use? Failures on the way contribute nothing to the set;
// they are kept, with their reasons, for the callers that report them.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dat/database.hpp"

namespace tools {

using SurfaceIdSet = std::set<std::uint32_t>;

// Records that could not be read, by file id: "setup 0x02000001: File ID 02000001 not found
// in provider".
using RecordProblems = std::map<std::uint32_t, std::string>;

// Who asked for each record that could not be read, by file id: "landblock 0xA9B4 object 12",
// "cell 0xA9B40105", "landblock 0xA9B4 object 12, setup 0x02000001 part 3". Indexes count
// from 0 in the order the records list them.
using RecordAskers = std::map<std::uint32_t, std::string>;

// What one model id contributes: its surfaces in model order (duplicates kept) and the
// records on the way that could not be read.
struct ModelSurfaces {
  std::vector<std::uint32_t> surfaces;
  RecordProblems problems;
  // A setup's parts in order, and where each part's surfaces end in `surfaces` (a part that
  // could not be read adds none). Empty for a mesh.
  std::vector<std::uint32_t> parts;
  std::vector<std::uint32_t> part_ends;
  // For the problems met inside a setup, which part asked: "setup 0x02000001 part 3". The
  // model's own record, asked for by whoever placed the model, is not here.
  RecordAskers askers;
};

// A setup's parts' surfaces or a mesh's surfaces, read from the portal archive.
ModelSurfaces read_model_surfaces(const dat::DatDatabase& portal, std::uint32_t model_id);

// The surfaces of a setup's parts or of a mesh, in model order, duplicates kept.
std::vector<std::uint32_t> surfaces_for_setup_or_gfx(const dat::DatDatabase& portal,
                                                     std::uint32_t model_id);

// A mesh's surface list as stored, or nothing when it cannot be read.
std::vector<std::uint32_t> surfaces_for_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id);

// Where discovery gets a model's surfaces: read each time, or from a cache (the result is the
// same either way; a reference stays valid until the next call on the same source).
class ModelSource {
 public:
  virtual ~ModelSource() = default;
  virtual const ModelSurfaces& surfaces_of(std::uint32_t model_id) = 0;
};

// Reads every model from the archive at every reference.
class ArchiveModels final : public ModelSource {
 public:
  explicit ArchiveModels(const dat::DatDatabase& portal) : portal_(portal) {}
  const ModelSurfaces& surfaces_of(std::uint32_t model_id) override {
    last_ = read_model_surfaces(portal_, model_id);
    return last_;
  }

 private:
  const dat::DatDatabase& portal_;
  ModelSurfaces last_;
};

// The cell-archive ids that are read as the landblock's interior cells (numbers 0x0001 to
// 0xFFFD), in the file map's order.
std::vector<std::uint32_t> landblock_cell_ids(const dat::DatDatabase& cell, std::uint16_t key);

struct LandblockSurfaces {
  std::vector<std::uint32_t> surfaces;  // ascending, each once, without 0
  bool has_info = false;      // the landblock record was read
  std::uint32_t cells = 0;    // interior cells read
  std::uint32_t cell_files = 0;  // interior cell files the archive holds
  RecordProblems problems;    // records that could not be read (a missing landblock record
                              // is not one: a landblock may have only cells)
  RecordAskers asked_by;      // the first asker of each of `problems` (the landblock itself
                              // for its record and its cells: "landblock 0xA9B4")
};

// Who brings which surfaces into one landblock, for callers that record it. Every list is of
// surface ids, each once, without 0.
struct LandblockUses {
  // The surfaces the models of the landblock's objects and buildings bring in, ascending.
  std::vector<std::uint32_t> placed_surfaces;
  // Each interior cell read, in the order read, with the surfaces it lists or its models bring
  // in: cell i's are cell_surfaces[cells[i - 1].end, cells[i].end), ascending.
  struct Cell {
    std::uint32_t id = 0;
    std::uint32_t end = 0;
  };
  std::vector<Cell> cells;
  std::vector<std::uint32_t> cell_surfaces;
};

// Discovery of one landblock, given its interior cell ids; who uses what is recorded into
// `uses` when given (what is found does not depend on it).
LandblockSurfaces find_landblock_surfaces(const dat::DatDatabase& cell, ModelSource& models,
                                          std::uint16_t key, std::span<const std::uint32_t> cell_ids,
                                          LandblockUses* uses = nullptr);

// The ascending set of surface ids of the landblock's objects, buildings and interior cells,
// every model read at every reference.
SurfaceIdSet discover_surfaces(const dat::DatDatabase& cell, const dat::DatDatabase& portal,
                               std::uint16_t key);

}  // namespace tools

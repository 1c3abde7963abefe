/*
 * Serialises a WorldDiff, with the database rows it points at, as one JSON document streamed
 * through a sink. write_diff_json writes the marker, both run rows and the counts, then each
 * surface entry with its old and new rows looked up by index, then each landblock entry. Between
 * entries it hands the buffered text to the sink once the buffer reaches 4 MiB, and may stop.
 * diff_json wraps it with a sink that appends to a string.
 */
#include "diff/diff_json.hpp"

#include <fmt/format.h>

#include "diff/comparison_target.hpp"
#include "audit/json_writer.hpp"
#include "run/safe_text.hpp"

namespace diff {

namespace {

using tools::JsonWriter;

// An absent value becomes JSON null; present text goes through valid_utf8 before it is written.
void text_or_null(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(tools::valid_utf8(*v));
  } else {
    w.null();
  }
}

void integer_or_null(JsonWriter& w, std::string_view key, const std::optional<std::uint32_t>& v) {
  w.key(key);
  if (v) {
    w.integer(*v);
  } else {
    w.null();
  }
}

// Counts and sizes are never negative in a database this tool accepts; a negative one is
// written as 0 rather than wrapped.
std::uint64_t count(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// Every numeric column passes through count, so a stored -5 is written as 0; keys come out in this
// fixed order.
void run_row(JsonWriter& w, const worlddb::RunRow& r) {
  w.begin_object();
  const auto text = [&](std::string_view k, const std::string& v) {
    w.key(k);
    w.string(tools::valid_utf8(v));
  };
  const auto number = [&](std::string_view k, std::int64_t v) {
    w.key(k);
    w.integer(count(v));
  };
  text("tool", r.tool);
  text("version", r.version);
  number("schema_version", r.schema_version);
  text("started_at", r.started_at);
  text("finished_at", r.finished_at);
  text("portal_dat", r.portal_dat);
  number("portal_bytes", r.portal_bytes);
  number("portal_files", r.portal_files);
  text("cell_dat", r.cell_dat);
  number("cell_bytes", r.cell_bytes);
  number("cell_files", r.cell_files);
  text("landblocks_option", r.landblocks_option);
  number("landblocks", r.landblocks);
  number("surfaces", r.surfaces);
  number("decoded", r.decoded);
  number("failed", r.failed);
  number("tile", r.tile);
  w.end_object();
}

// Writes any range of integer ids as an array, in the range's own order.
template <class Ids>
void id_list(JsonWriter& w, std::string_view key, const Ids& ids) {
  w.key(key);
  w.begin_array();
  for (const auto id : ids) w.integer(id);
  w.end_array();
}

// A null row, meaning no surface on that side, as for an added or removed surface, becomes JSON
// null instead of an object.
void surface_row(JsonWriter& w, const worlddb::SurfaceRow* s) {
  if (s == nullptr) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("id");
  w.integer(s->id);
  w.key("did");
  w.string(s->did);
  text_or_null(w, "category", s->category);
  text_or_null(w, "rule_category", s->rule_category);
  integer_or_null(w, "rule", s->rule);
  w.key("corrected");
  w.boolean(s->corrected);
  text_or_null(w, "note", s->note);
  integer_or_null(w, "surface_type", s->surface_type);
  // Stat keys come from kStatColumns by position, so kStatColumns must have at least stats.size()
  // names in the same order as stats.
  for (std::size_t i = 0; i < s->stats.size(); ++i) {
    w.key(worlddb::kStatColumns[i]);
    if (s->stats[i]) {
      // Each was a 32-bit float before the database widened it.
      w.number(static_cast<float>(*s->stats[i]));
    } else {
      w.null();
    }
  }
  integer_or_null(w, "width", s->width);
  integer_or_null(w, "height", s->height);
  w.key("solid");
  if (s->solid) {
    w.boolean(*s->solid);
  } else {
    w.null();
  }
  text_or_null(w, "fingerprint", s->fingerprint);
  integer_or_null(w, "texture_list", s->chain.texture_list);
  integer_or_null(w, "texture", s->chain.texture);
  integer_or_null(w, "palette", s->chain.palette);
  text_or_null(w, "format", s->chain.format);
  integer_or_null(w, "texture_width", s->chain.texture_width);
  integer_or_null(w, "texture_height", s->chain.texture_height);
  integer_or_null(w, "texture_bytes", s->chain.texture_bytes);
  text_or_null(w, "failed_step", s->failed_step);
  text_or_null(w, "failed_record", s->failed_record);
  text_or_null(w, "failure", s->failure);
  w.key("landblocks");
  w.integer(s->landblocks);
  id_list(w, "landblock_keys", s->landblock_keys);
  w.end_object();
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> write_diff_json(const worlddb::WorldDb& old_db,
                                                               const worlddb::WorldDb& new_db, const WorldDiff& diff,
                                                               const JsonSink& sink, const std::atomic<bool>* stop) {
  std::size_t entries = 0;
  JsonWriter w;
  // Between entries: the text so far to the sink once it is a few megabytes; a stop asked for.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const auto between = [&]() -> std::expected<void, std::string> {
    // `entries` grows on every call, so stop is polled only on the 1024th, 2048th and later
    // entries; a null stop never interrupts.
    if ((++entries & 1023) == 0 && stop != nullptr && stop->load(std::memory_order_relaxed))
      return std::unexpected(std::string("interrupted"));
    // Text below 4 << 20 = 4,194,304 bytes stays buffered; otherwise take() empties the writer
    // into one piece, and a sink failure ends the whole write.
    if (w.size() < kPiece) return {};
    const std::string piece = w.take();
    return sink(piece);
  };
  w.begin_object();
  // What marks the file as this tool's, so that a later run replaces it and nothing else.
  w.key("written_by");
  w.string(kWrittenBy);
  w.key("old");
  run_row(w, old_db.run);
  w.key("new");
  run_row(w, new_db.run);

  w.key("counts");
  w.begin_object();
  w.key("surface");
  w.begin_object();
  // One key per kind index, named by change_name, in index order.
  for (std::size_t k = 0; k < kSurfaceChangeKinds; ++k) {
    w.key(change_name(static_cast<SurfaceChange>(k)));
    w.integer(diff.surface_counts[k]);
  }
  w.end_object();
  w.key("landblock");
  w.begin_object();
  for (std::size_t k = 0; k < kLandblockChangeKinds; ++k) {
    w.key(change_name(static_cast<LandblockChange>(k)));
    w.integer(diff.landblock_counts[k]);
  }
  w.end_object();
  w.end_object();

  w.key("surfaces");
  w.begin_array();
  for (const SurfaceDiff& d : diff.surfaces) {
    // Runs before each entry, so the header and counts are already buffered when the first check
    // happens.
    if (auto r = between(); !r) return r;
    w.begin_object();
    w.key("id");
    w.integer(d.id);
    w.key("did");
    // Eight upper-case hex digits, zero-padded: id 4660 gives "0x00001234".
    w.string(fmt::format("0x{:08X}", d.id));
    w.key("changes");
    w.begin_array();
    for (const SurfaceChange k : d.changes) w.string(change_name(k));
    w.end_array();
    w.key("old");
    // An index is taken to point inside that database's surfaces; a missing index writes null for
    // that side.
    surface_row(w, d.old_index ? &old_db.surfaces[*d.old_index] : nullptr);
    w.key("new");
    surface_row(w, d.new_index ? &new_db.surfaces[*d.new_index] : nullptr);
    w.end_object();
  }
  w.end_array();

  w.key("landblocks");
  w.begin_array();
  for (const LandblockDiff& d : diff.landblocks) {
    if (auto r = between(); !r) return r;
    w.begin_object();
    w.key("key");
    w.integer(d.key);
    w.key("hex");
    // Four upper-case hex digits, zero-padded: key 18 gives "0x0012".
    w.string(fmt::format("0x{:04X}", d.key));
    w.key("changes");
    w.begin_array();
    for (const LandblockChange k : d.changes) w.string(change_name(k));
    w.end_array();
    id_list(w, "gained", d.gained);
    id_list(w, "lost", d.lost);
    id_list(w, "new_problems", d.new_problems);
    id_list(w, "gone_problems", d.gone_problems);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // The remainder and a closing newline go out in one last sink call; the pieces handed over,
  // concatenated, form the whole document.
  std::string out = w.take();
  out += '\n';
  return sink(out);
}

// The appending sink never fails, so the only failure here is an interruption; then the partial
// text is dropped and an empty string returned.
std::string diff_json(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                      const WorldDiff& diff, const std::atomic<bool>* stop) {
  std::string out;
  const auto whole = write_diff_json(
      old_db, new_db, diff,
      [&](std::string_view piece) -> std::expected<void, std::string> {
        out += piece;
        return {};
      },
      stop);
  if (!whole) return {};
  return out;
}

}  // namespace diff

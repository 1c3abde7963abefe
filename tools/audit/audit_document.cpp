/*
 * Assembles an audit document for one landblock from either decoded surfaces or bare audit rows,
 * then renders it as JSON with JsonWriter in a fixed key order. It also formats the category
 * histogram for the console and writes the JSON to a file. build_audit_doc copies each decoded
 * surface's audit row and passes the rows to build_audit_doc_from_rows, which fills every field.
 * The rendering and writing functions only read the document.
 */
#include "audit/audit_document.hpp"

#include <fmt/format.h>

#include "run/file_output.hpp"
#include "audit/json_writer.hpp"

namespace tools {

AuditDoc build_audit_doc_from_rows(std::uint16_t key, const std::filesystem::path& portal_dat,
                                   const std::filesystem::path& cell_dat,
                                   std::vector<SurfaceAudit> surfaces,
                         CategoryCounts counts) {
  AuditDoc doc;
  // Key 0x101 becomes "0x0101".
  doc.landblock = fmt::format("0x{:04X}", key);
  doc.portal_dat = dat::display_path(portal_dat);
  doc.cell_dat = dat::display_path(cell_dat);
  // Must be read before `surfaces` is moved into the document, or the count would be taken from an
  // emptied vector.
  doc.total_surfaces = surfaces.size();
  doc.category_counts = std::move(counts);
  doc.surfaces = std::move(surfaces);
  return doc;
}

AuditDoc build_audit_doc(std::uint16_t key, const std::filesystem::path& portal_dat,
                         const std::filesystem::path& cell_dat, const std::vector<Decoded>& decoded,
                         const CategoryCounts& counts) {
  std::vector<SurfaceAudit> surfaces;
  surfaces.reserve(decoded.size());
  // Only the audit rows are copied; the pixel data stays with the caller's decoded records.
  for (const auto& d : decoded) surfaces.push_back(d.audit);
  return build_audit_doc_from_rows(key, portal_dat, cell_dat, std::move(surfaces), counts);
}

namespace {

// Writes "name": [x, y, z] with the three floats in array order.
void write_triple(JsonWriter& w, const char* name, const std::array<float, 3>& v) {
  w.key(name);
  w.begin_array();
  for (const float x : v) w.number(x);
  w.end_array();
}

}  // namespace

std::string audit_json(const AuditDoc& doc) {
  JsonWriter w;
  w.begin_object();
  w.key("landblock");
  w.string(doc.landblock);
  w.key("portal_dat");
  w.string(doc.portal_dat);
  w.key("cell_dat");
  w.string(doc.cell_dat);
  w.key("total_surfaces");
  w.integer(doc.total_surfaces);
  w.key("category_counts");
  w.begin_object();
  // CategoryCounts is a std::map, so keys come out in byte order of their names and the text is
  // stable between runs.
  for (const auto& [name, count] : doc.category_counts) {
    w.key(name);
    w.integer(count);
  }
  w.end_object();
  w.key("surfaces");
  w.begin_array();
  for (const auto& s : doc.surfaces) {
    w.begin_object();
    w.key("did");
    w.string(s.did);
    w.key("category");
    w.string(s.category);
    w.key("surface_type");
    w.integer(s.surface_type);
    write_triple(w, "mean_rgb", s.mean_rgb);
    write_triple(w, "std_dev", s.std_dev);
    w.key("luminance");
    w.number(s.luminance);
    w.key("variance");
    w.number(s.variance);
    w.key("dominant_hue");
    w.number(s.dominant_hue);
    w.key("saturation");
    w.number(s.saturation);
    w.key("width");
    w.integer(s.width);
    w.key("height");
    w.integer(s.height);
    w.key("solid");
    w.boolean(s.solid);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string histogram_text(const CategoryCounts& counts) {
  std::string out = "Category histogram:\n";
  // Counts are right-aligned to width 8 after two spaces, so count 12 for "Lava" gives "        12
  // Lava".
  for (const auto& [name, count] : counts) out += fmt::format("  {:>8} {}\n", count, name);
  return out;
}

[[nodiscard]] std::expected<void, Failure> write_audit(const AuditDoc& doc, const std::filesystem::path& out) {
  // Directories come first so that `out` can be opened inside a folder that did not exist yet.
  create_parent_directories(out);
  const std::string text = audit_json(doc);
  // Create and write failures are both reported as "write <path>" followed by the I/O error's
  // text.
  const auto fail = [&](const dat::IoError& e) {
    return std::unexpected(
        Failure::with_context(fmt::format("write {}", dat::display_path(out)), e.text()));
  };
  auto file = OutputFile::create(out);
  if (!file) return fail(file.error());
  if (auto written = file->write_all(text); !written) return fail(written.error());
  return {};
}

}  // namespace tools

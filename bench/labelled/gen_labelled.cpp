// qv-labelled-world: writes the labelled benchmark world from games' texture files: portal.dat,
// cell.dat, labels.tsv (each surface's true material), dropped.tsv (the files left out, and why)
// and the manifest world.txt, written last. The same files and rules always give the same bytes.
//
//   qv-labelled-world --folder DIR [--folder DIR]... --rules material-names.txt --out DIR
//                     [--source TEXT]...
//
// The texture files are the PNG and JPEG files anywhere under the folders, taken in the byte
// order of their paths (the folder as given joined with the path below it). --source names where the
// folders came from (a package and its version), for the manifest.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/labelled/image_file.hpp"
#include "bench/labelled/labelled_world.hpp"
#include "bench/labelled/name_rules.hpp"

namespace fs = std::filesystem;

namespace {

// Passed to reduce_to_power_of_two as the largest side a kept image may have.
constexpr std::uint32_t kLargestSide = 512;
// An image under this on either side is dropped.
constexpr std::uint32_t kSmallestSide = 16;

int usage() {
  std::fputs("usage: qv-labelled-world --folder DIR [--folder DIR]... --rules FILE --out DIR [--source TEXT]...\n",
             stderr);
  return 2;
}

// Reads the whole file as bytes; ok is true only when reading ran to end of file, and false when
// the file could not be opened or a read failed. Image files are read through it too.
std::string read_text(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = static_cast<bool>(in) || in.eof();
  return text;
}

// Writes under a .tmp name and renames that over the target, so a partial write never carries the
// final name.
bool write_through_temporary(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  if (!writer::write_file(tmp, bytes)) return false;
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

bool write_text(const fs::path& path, const std::string& text) {
  return write_through_temporary(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool write_archive(const fs::path& path, std::vector<writer::ArchiveFile> files, std::uint32_t block_size) {
  writer::ArchiveOptions options;
  options.block_size = block_size;
  options.trim_last_block = true;
  return write_through_temporary(path, writer::build_archive(std::move(files), options));
}

bool is_image_name(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lowercased first, so .PNG and .Jpeg also count.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// Tabs and line breaks would break the TSV's columns; no package file name has them, but say so.
std::string tsv_field(std::string s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path rules_path, out;
  std::vector<std::string> folders, sources;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every flag takes a value, so a flag given as the last argument is rejected; --folder and
    // --source may repeat.
    if (i + 1 >= argc) return usage();
    if (arg == "--rules") rules_path = argv[++i];
    else if (arg == "--out") out = argv[++i];
    else if (arg == "--folder") folders.emplace_back(argv[++i]);
    else if (arg == "--source") sources.emplace_back(argv[++i]);
    else return usage();
  }
  if (folders.empty() || rules_path.empty() || out.empty()) return usage();

  bool ok = false;
  const std::string rules_text = read_text(rules_path, ok);
  if (!ok) {
    fmt::print(stderr, "cannot read {}\n", rules_path.string());
    return 1;
  }
  const auto rules = labelled::parse_name_rules(rules_text);
  if (!rules) {
    fmt::print(stderr, "{}: {}\n", rules_path.string(), rules.error());
    return 1;
  }

  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      fmt::print(stderr, "no folder {}\n", folder);
      return 1;
    }
    // A listing error ends the loop and fails the run. Each path is rebuilt as the folder as given
    // joined with its relative path, in generic form, so the sort below does not depend on listing
    // order.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && is_image_name(it->path()))
        files.push_back((fs::path(folder) / it->path().lexically_relative(folder)).generic_string());
    if (ec) {
      fmt::print(stderr, "cannot list {}: {}\n", folder, ec.message());
      return 1;
    }
  }
  // Surface ids follow the kept index, so this sort is what gives each file the same id on every
  // run.
  std::sort(files.begin(), files.end());

  std::error_code ec;
  fs::create_directories(out, ec);
  // Removing the old manifest first and writing it last means a world.txt that is present marks a
  // finished run.
  fs::remove(out / "world.txt", ec);

  std::vector<writer::ArchiveFile> portal;
  std::string labels = "did\ttrue_category\ttexture_file\n";
  std::string dropped = "texture_file\treason\n";
  // Keyed by both halves of a 128-bit content hash; the first file in sorted order keeps the
  // content, and later copies are dropped with a reason that names it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;  // content hash -> first file
  std::map<std::string, std::uint32_t> per_category, per_reason;
  std::uint32_t kept = 0;
  for (const std::string& file : files) {
    const fs::path path = file;
    const labelled::NameVerdict verdict = labelled::judge_name(*rules, path.stem().string());
    // Adds the file and its reason to dropped.tsv and tallies kind for the manifest.
    const auto drop = [&](const std::string& reason, const std::string& kind) {
      dropped += fmt::format("{}\t{}\n", tsv_field(file), tsv_field(reason));
      ++per_reason[kind];
    };
    // The checks run in this order (name, read, duplicate, decode, size), and a file is dropped
    // for the first one it fails.
    if (!verdict.category) {
      // The tallied kind is the reason's first word, or the whole reason when it has no space.
      drop(verdict.reason, verdict.reason.substr(0, verdict.reason.find(' ')));
      continue;
    }
    const std::string bytes = read_text(path, ok);
    if (!ok) {
      drop("cannot read the file", "unreadable");
      continue;
    }
    // Duplicates are found on the raw bytes before decoding, so two different encodings of one
    // picture are both kept.
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    const auto [first, inserted] = seen.emplace(std::pair{hash.high64, hash.low64}, file);
    if (!inserted) {
      drop("the same bytes as " + first->second, "duplicate");
      continue;
    }
    const auto image = labelled::read_image(path);
    if (!image) {
      drop("unreadable: " + image.error(), "unreadable");
      continue;
    }
    if (image->width < kSmallestSide || image->height < kSmallestSide) {
      drop(fmt::format("{} x {} pixels: smaller than {} on a side", image->width, image->height, kSmallestSide),
           "small");
      continue;
    }
    const labelled::Image reduced = labelled::reduce_to_power_of_two(*image, kLargestSide);
    // kept is the new surface's index and is raised only after its label line, so surface_id(kept)
    // names the files just added.
    labelled::add_surface_files(kept, reduced, portal);
    const std::string_view category = dat::category_name(*verdict.category);
    labels += fmt::format("0x{:08X}\t{}\t{}\n", labelled::surface_id(kept), category, tsv_field(file));
    ++per_category[std::string(category)];
    ++kept;
  }
  if (kept == 0) {
    fmt::print(stderr, "no texture file kept under {}\n", fmt::join(folders, ", "));
    return 1;
  }
  // Added after the loop, once the surface count is known.
  labelled::add_model_files(kept, portal);

  // Stops at the first failing write; the two TSV files are written only after both archives.
  if (!write_archive(out / "portal.dat", std::move(portal), labelled::kPortalBlockSize) ||
      !write_archive(out / "cell.dat", labelled::cell_files(kept), labelled::kCellBlockSize) ||
      !write_text(out / "labels.tsv", labels) || !write_text(out / "dropped.tsv", dropped)) {
    fmt::print(stderr, "cannot write into {}\n", out.string());
    return 1;
  }
  std::string manifest;
  for (const std::string& source : sources) manifest += fmt::format("source {}\n", source);
  for (const std::string& folder : folders) manifest += fmt::format("folder {}\n", folder);
  manifest += fmt::format("files {}\nsurfaces {}\nlandblocks {}\n", files.size(), kept,
                                     (kept + labelled::kSurfacesPerMesh - 1) / labelled::kSurfacesPerMesh);
  // std::map iterates in key order, so these lines come sorted by name and the manifest keeps the
  // same bytes for the same input.
  for (const auto& [name, count] : per_category) manifest += fmt::format("category {} {}\n", name, count);
  for (const auto& [name, count] : per_reason) manifest += fmt::format("dropped {} {}\n", name, count);
  if (!write_text(out / "world.txt", manifest)) {
    fmt::print(stderr, "cannot write {}\n", (out / "world.txt").string());
    return 1;
  }
  // The manifest is echoed to standard error as the run's summary.
  fmt::print(stderr, "{}", manifest);
  return 0;
}

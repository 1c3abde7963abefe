/*
 * Turns fuzzer input into two archive images and then runs the world audit, the landblock document
 * writer and the database writer over them. A Generator reads one selector byte per step, for up
 * to forty steps or until the input runs out. Each step encodes one record through the writer
 * helpers, perhaps damages it, and appends it to the portal or cell file list; the lists become
 * archives only after the loop. run_world exposes the images as memory files, opens both and
 * gathers the landblock keys. It then runs each stage in a one-thread arena and checks that stages
 * which cannot fail on such input succeed.
 */
#include "fuzz/small_world.hpp"

#include <sys/mman.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "world/cell_index.hpp"
#include "world/landblock_docs.hpp"
#include "tests/support/records.hpp"
#include "tests/support/world_records.hpp"
#include "run/staged_outputs.hpp"
#include "world/world_database.hpp"
#include "tests/support/whole_database.hpp"
#include "writer/archive_builder.hpp"
#include "writer/dxt_encoder.hpp"
#include "writer/graphics_records.hpp"
#include "writer/texture_records.hpp"

namespace fuzz {

namespace {

namespace fc = dat::format_code;

// The id pools: eight ids of each kind, the same low bits across kinds.
enum class Kind : std::uint8_t { Surface, List, Texture, Palette, Mesh, Setup };
// Bases in Kind order, indexed by the enum's value, so the two must stay aligned. ref ORs a number
// 1..8 into the low bits, e.g. Kind::Texture with n = 3 gives 0x06000003.
constexpr std::uint32_t kKindBase[] = {0x08000000, 0x05000000, 0x06000000,
                                       0x04000000, 0x01000000, 0x02000000};
// 0x08A0's cells have ids 0x08A0xxxx: a top byte that surface ids have too.
constexpr std::uint16_t kKeys[] = {0x0101, 0x0102, 0x0201, 0x08A0};

// texture() switches on the chosen value; any value without a case of its own takes the default
// branch, which copies one to three bytes a pixel.
constexpr std::uint32_t kFormats[] = {fc::R8G8B8, fc::A8R8G8B8, fc::P8,  fc::Index16, fc::Dxt1,
                                      fc::Dxt3,   fc::Dxt5,     fc::A8,  fc::L8,      fc::B8G8R8,
                                      fc::R5G6B5, fc::A4R4G4B4, 0x1234};
// Bounds the records per input; the loop also ends as soon as the input is exhausted.
constexpr std::size_t kMaxSteps = 40;

// Holds a reference to the Input, so the Input must outlive it; make_world builds and runs it in
// one expression, and run moves its state out, so it is meant to run once.
class Generator {
 public:
  explicit Generator(Input& in) : in_(in) {}

  WorldImages run() {
    // Each step takes one selector byte, then the bytes of its record; selector 8 (u8 % 9 == 8)
    // only adds a key to audit, which may have no record at all.
    for (std::size_t step = 0; step < kMaxSteps && in_.remaining() > 0; ++step) {
      switch (in_.u8() % 9) {
        case 0: surface(); break;
        case 1: texture_list(); break;
        case 2: texture(); break;
        case 3: palette(); break;
        case 4: mesh(); break;
        case 5: setup(); break;
        case 6: landblock(); break;
        case 7: cell(); break;
        default: images_.extra_keys.push_back(key()); break;
      }
    }
    // The portal and cell archives are built with different block sizes, 256 and 128, from the
    // lists moved out here.
    images_.portal = writer::build_archive(std::move(portal_), {.block_size = 256});
    images_.cell = writer::build_archive(std::move(cell_), {.block_size = 128});
    return std::move(images_);
  }

 private:
  // An id of `kind`, or (now and then) of another kind, or 0.
  std::uint32_t ref(Kind kind) {
    // One byte gives both parts: the low three bits give n = 1..8, the upper five a selector
    // 0..31. Selectors 0..23 keep the asked kind, 24..29 pick kind sel % 6, and 30..31 give id 0.
    // For example, b = 0xC5 gives n = 6 and sel = 24, so a Surface id whatever kind was asked. One
    // of the six cross-kind selectors lands back on the asked kind.
    const std::uint8_t b = in_.u8();
    const std::uint32_t n = 1u + (b & 7u);
    const unsigned sel = b >> 3;  // 0..31
    if (sel >= 30) return 0;
    const unsigned k = sel < 24 ? static_cast<unsigned>(kind) : sel % 6;
    return kKindBase[k] | n;
  }
  std::vector<std::uint32_t> refs(Kind kind, unsigned max) {
    // Length is an input byte modulo max + 1, so 0..max entries, empty included; with max = 3, a
    // byte of 7 gives 3 references.
    std::vector<std::uint32_t> out(in_.u8() % (max + 1));
    for (auto& id : out) id = ref(kind);
    return out;
  }
  // One of the four pool keys, chosen by a byte modulo 4.
  std::uint16_t key() { return kKeys[in_.u8() % std::size(kKeys)]; }

  // Stores `bytes` under `id`, perhaps damaged, perhaps compressed.
  void store(std::vector<writer::ArchiveFile>& files, std::uint32_t id, Bytes bytes) {
    // The damage byte does two jobs. Its value mod 8 picks truncation (0), a four-byte overwrite
    // (1) or no damage (2..7), and its top bit independently becomes the compression flag. For
    // example, 0x81 both overwrites and compresses.
    const std::uint8_t damage = in_.u8();
    // Both damage branches take a modulus of the size, so an empty record must skip them.
    if (!bytes.empty()) {
      switch (damage % 8) {
        case 0:  // cut short
          // The new length is shorter than the old one; e.g. a 10-byte record with byte 200
          // becomes empty (200 % 10 = 0).
          bytes.resize(in_.u8() % bytes.size());
          break;
        case 1: {  // a field overwritten: a count, a length, an id
          // The offset may land in the last three bytes, in which case only the bytes that fit are
          // written, least significant byte first.
          const std::size_t at = in_.u16() % bytes.size();
          const std::uint32_t value = in_.u32();
          for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
          break;
        }
        default: break;
      }
    }
    files.push_back({id, std::move(bytes), (damage & 0x80) != 0, 0});
  }

  void surface() {
    const std::uint32_t id = ref(Kind::Surface);
    const std::uint8_t form = in_.u8();
    const std::uint32_t type = in_.u32();
    // Low bit set: a solid surface from four more input bytes; otherwise a textured surface naming
    // a texture list id.
    if (form & 1) {
      store(portal_, id, writer::encode_surface(writer::solid_surface(in_.u32(), type)));
    } else {
      store(portal_, id, writer::encode_surface(writer::textured_surface(ref(Kind::List), type)));
    }
  }

  void texture_list() {
    const std::uint32_t id = ref(Kind::List);
    // The list's own id is passed along with up to three texture references.
    store(portal_, id, test_support::texture_list(refs(Kind::Texture, 3), id));
  }

  void texture() {
    const std::uint32_t id = ref(Kind::Texture);
    const std::uint32_t format = kFormats[in_.u8() % std::size(kFormats)];
    const std::uint8_t dims = in_.u8();
    // Width and height come from bits 0..2 and 3..5 of one byte, each 1..8; e.g. dims 0x1A gives
    // width 3 and height 4. The palette reference is read for every format, so the byte layout
    // does not depend on the format, but only paletted formats pass it on.
    const std::uint32_t width = 1u + (dims & 7u), height = 1u + ((dims >> 3) & 7u);
    const std::uint32_t palette = ref(Kind::Palette);
    // Pixels from the input, then a fixed pattern when it runs out.
    Bytes rgba(width * height * 4);
    const auto given = in_.bytes(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i)
      rgba[i] = i < given.size() ? given[i] : static_cast<std::uint8_t>(i * 37 + 11);
    Bytes data;
    switch (format) {
      case fc::Dxt1: data = writer::encode_dxt1(rgba, width, height); break;
      case fc::Dxt3: data = writer::encode_dxt3(rgba, width, height); break;
      case fc::Dxt5: data = writer::encode_dxt5(rgba, width, height); break;
      case fc::A8R8G8B8: data = rgba; break;
      case fc::Index16:  // small indexes, so that most fall inside the palette
        // Each pixel becomes two bytes: the index 0..7, then 0.
        for (std::size_t i = 0; i < width * height; ++i) {
          data.push_back(static_cast<std::uint8_t>(rgba[i] & 7));
          data.push_back(0);
        }
        break;
      case fc::P8:
        for (std::size_t i = 0; i < width * height; ++i) data.push_back(static_cast<std::uint8_t>(rgba[i] & 7));
        break;
      default: {
        // Three bytes a pixel for the 24-bit forms, else one or two: the converters check
        // the length themselves, and a wrong one is a failure the audit reports.
        const std::size_t per = (format == fc::R8G8B8 || format == fc::B8G8R8) ? 3
                                : (format == fc::R5G6B5 || format == fc::A4R4G4B4) ? 2 : 1;
        // rgba holds four bytes a pixel and per is at most 3, so the copied range stays within it.
        data.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(width * height * per));
        break;
      }
    }
    const bool paletted = format == fc::P8 || format == fc::Index16;
    store(portal_, id,
          test_support::texture_bytes(format, static_cast<std::int32_t>(width),
                                      static_cast<std::int32_t>(height), std::move(data),
                                      paletted ? std::optional(palette) : std::nullopt, id));
  }

  void palette() {
    const std::uint32_t id = ref(Kind::Palette);
    dat::Palette p{id, {}};
    const unsigned count = 1u + in_.u8() % 8u;
    // Each color is an input word with i * 0x01020304 ORed in; for i = 2, the bits 0x02040608 are
    // always set.
    for (unsigned i = 0; i < count; ++i) p.colors.push_back(in_.u32() | (i * 0x01020304u));
    store(portal_, id, writer::encode_palette(p));
  }

  void mesh() {
    const std::uint32_t id = ref(Kind::Mesh);
    store(portal_, id, test_support::mesh_bytes(id, refs(Kind::Surface, 4)));
  }

  void setup() {
    const std::uint32_t id = ref(Kind::Setup);
    store(portal_, id, test_support::setup_bytes(id, refs(Kind::Mesh, 3)));
  }

  // Objects and buildings place meshes or setups.
  std::uint32_t model() { return ref(in_.u8() & 1 ? Kind::Setup : Kind::Mesh); }

  void landblock() {
    // Landblock records live under key << 16 | 0xFFFE; e.g. key 0x0102 gives 0x0102FFFE.
    const std::uint32_t id = std::uint32_t{key()} << 16 | 0xFFFE;
    std::vector<std::uint32_t> objects(in_.u8() % 4), buildings(in_.u8() % 3);
    for (auto& m : objects) m = model();
    for (auto& m : buildings) m = model();
    store(cell_, id, test_support::landblock_bytes(objects, buildings));
  }

  void cell() {
    // Mostly numbers discovery reads; now and then 0xFFFF or 0xFFFD (the last one it reads).
    const std::uint8_t n = in_.u8();
    // n from 0xF8 gives 0xFFFF, n from 0xF0 to 0xF7 gives 0xFFFD, and any other n gives 0x0100
    // plus its low three bits; e.g. n = 0x0B gives 0x0103.
    const std::uint32_t number = n >= 0xF8 ? 0xFFFF : n >= 0xF0 ? 0xFFFD : 0x0100u + (n & 7u);
    const std::uint32_t id = std::uint32_t{key()} << 16 | number;
    std::vector<std::uint16_t> surfaces(in_.u8() % 4);
    // Only the low half of a surface reference is kept, which is n (1..8), or 0 when ref returned
    // 0.
    for (auto& s : surfaces) s = static_cast<std::uint16_t>(ref(Kind::Surface) & 0xFFFF);
    std::vector<std::uint32_t> stabs(in_.u8() % 3);
    for (auto& m : stabs) m = model();
    // Cells go into the cell archive whether or not a landblock record exists for their key.
    store(cell_, id, test_support::cell_bytes(std::move(surfaces), stabs));
  }

  Input& in_;
  // Files are appended in generation order, and ids come from pools of eight, so one id can be
  // appended more than once.
  std::vector<writer::ArchiveFile> portal_;
  std::vector<writer::ArchiveFile> cell_;
  WorldImages images_;
};

// Makes a unique directory under /dev/shm when it is writable, else under /tmp, and aborts if that
// fails; the destructor removes the whole tree and ignores errors.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/qv-fuzz-XXXXXX";
    // mkdtemp fills in the six X's in place, so afterwards the pattern holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

WorldImages make_world(Input& in) { return Generator(in).run(); }

MemoryFile::MemoryFile(const Bytes& bytes) {
  // Partial writes are retried until every byte is in. A failed or zero-byte write closes the
  // descriptor and leaves fd_ at -1, so ok() is false and path_ stays empty. Empty bytes give a
  // valid empty file.
  fd_ = ::memfd_create("qv-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

const std::filesystem::path& scratch_dir() {
  // A function-local static is made on first call and destroyed at exit, so every run in the
  // process shares one directory.
  static const Scratch scratch;
  return scratch.dir;
}

std::optional<WorldRun> run_world(const WorldImages& images) {
  const MemoryFile portal_file(images.portal), cell_file(images.cell);
  // Failing to make the memory files is a finding, unlike an archive that fails to open.
  FUZZ_CHECK(portal_file.ok() && cell_file.ok());
  WorldRun run;
  run.portal_path = portal_file.path();
  run.cell_path = cell_file.path();
  auto portal = dat::DatDatabase::open(run.portal_path);
  auto cell = dat::DatDatabase::open(run.cell_path);
  // Damaged images may legitimately fail to open, so this returns nothing rather than failing a
  // check.
  if (!portal || !cell) return std::nullopt;
  run.portal.emplace(std::move(*portal));
  run.cell.emplace(std::move(*cell));

  const world::CellIndex index(*run.cell);
  // Keys are those the cell index finds plus the extra keys, sorted and deduplicated, so a key
  // both found and asked for is audited once.
  run.keys = index.keys();
  run.keys.insert(run.keys.end(), images.extra_keys.begin(), images.extra_keys.end());
  std::sort(run.keys.begin(), run.keys.end());
  run.keys.erase(std::unique(run.keys.begin(), run.keys.end()), run.keys.end());

  // Every stage runs inside this one-thread arena.
  tbb::task_arena arena(1);
  // Nothing sets stop, so the audit must report that it did not stop.
  const std::atomic<bool> stop{false};
  world::WorldProgress progress;
  world::WorldAuditOptions options;
  options.thumbnail_tile = 4;
  arena.execute([&] {
    run.audit = world::audit_world(*run.portal, *run.cell, index, run.keys, options, progress, stop);
  });
  FUZZ_CHECK(!run.audit.stopped);
  run.audit.unreached = world::unreached_surfaces(*run.portal, run.audit);

  // The documents as the run writes them, caught on their way to the files.
  std::mutex mutex;
  std::expected<void, tools::Failure> written;
  arena.execute([&] {
    written = world::write_landblock_docs(
        scratch_dir(), scratch_dir(), run.audit, run.portal_path, run.cell_path, stop,
        [&](const std::filesystem::path& path, const std::string& text)
            -> std::expected<void, std::string> {
          // The key is the first four characters of the file name read as hex; e.g. a name
          // starting "08A0" gives 0x08A0. The mutex guards the map, and two documents for one key
          // are a finding.
          const std::string name = path.filename().string();
          const auto key = static_cast<std::uint16_t>(std::stoul(name.substr(0, 4), nullptr, 16));
          const std::lock_guard lock(mutex);
          FUZZ_CHECK(run.documents.emplace(key, text).second);
          return {};
        });
  });
  FUZZ_CHECK(written.has_value());

  // Every field is either fixed or read from the opened archives, so the database depends only on
  // the input.
  world::RunInfo info;
  info.version = "fuzz";
  info.started_at = info.finished_at = "2026-01-01T00:00:00Z";
  info.portal_dat = run.portal_path;
  info.portal_bytes = run.portal->file_length();
  info.portal_files = run.portal->files.size();
  info.cell_dat = run.cell_path;
  info.cell_bytes = run.cell->file_length();
  info.cell_files = run.cell->files.size();
  info.landblocks = "all";
  info.tile = options.thumbnail_tile;
  run.database = scratch_dir() / "world.db";
  tools::StagedOutputs outputs;
  // The stages form a chain: stage the file, write the database, then commit only if writing
  // succeeded. The first failure is printed as a report before the check aborts.
  auto staged = outputs.add_file(run.database, world::database_context(run.database));
  std::expected<void, tools::Failure> placed =
      staged ? arena.execute([&] { return test_support::write_world_database(*staged, run.database, info, run.audit, stop); })
             : std::unexpected(staged.error());
  if (placed) {
    auto committed = outputs.commit();
    if (!committed) placed = std::unexpected(committed.error());
  }
  if (!placed) {
    std::fputs(tools::format_report(placed.error()).c_str(), stderr);
    FUZZ_CHECK(placed.has_value());
  }
  return run;
}

}  // namespace fuzz

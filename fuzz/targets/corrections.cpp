// The corrections file reader: any text is read into entries or refused with the entry and
// the cause named; what it accepts keeps its promises (surface ids, known categories, no id
// twice, a fingerprint of 32 lower-case hex digits), written out again it reads back the same,
// and the file read through its path gives what the text gives.

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "world/corrections.hpp"
#include "dat/error.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/small_world.hpp"

namespace {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Always writes did, category and note; fingerprint and surface_type are written only when set,
// the latter as a bare number.
std::string write_out(const std::vector<world::Correction>& entries) {
  std::string out = R"({"corrections": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const world::Correction& c = entries[i];
    out += i == 0 ? "{" : ", {";
    out += "\"did\": " + json_string(c.did) + ", \"category\": " + json_string(c.category) +
           ", \"note\": " + json_string(c.note);
    if (c.fingerprint) out += ", \"fingerprint\": " + json_string(*c.fingerprint);
    if (c.surface_type) out += fmt::format(", \"surface_type\": {}", *c.surface_type);
    out += "}";
  }
  return out + "]}";
}

// Compares every field, entry by entry in order, so the same entries in another order count as
// different.
bool same(const std::vector<world::Correction>& a, const std::vector<world::Correction>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].did != b[i].did || a[i].category != b[i].category ||
        a[i].note != b[i].note || a[i].fingerprint != b[i].fingerprint ||
        a[i].surface_type != b[i].surface_type)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto got = world::parse_corrections(text);

  // The same bytes are read again through a memory file's path, and both readers must agree on
  // success.
  const fuzz::MemoryFile file(fuzz::Bytes(data, data + size));
  FUZZ_CHECK(file.ok());
  const auto read = world::read_corrections(file.path());
  FUZZ_CHECK(read.has_value() == got.has_value());

  if (!got) {
    FUZZ_CHECK(!got.error().empty() && !got.error()[0].empty());
    // A refused file must carry the display path as its message and the parser's causes unchanged.
    FUZZ_CHECK(read.error().message == "read corrections " + dat::display_path(file.path()));
    FUZZ_CHECK(read.error().causes == got.error());
    return 0;
  }
  FUZZ_CHECK(same(*read, *got));
  std::set<std::uint32_t> ids;
  for (const world::Correction& c : *got) {
    // From the third character on, did must read back as the id in hex; e.g. id 0x08000123 needs
    // those eight characters to read 08000123.
    FUZZ_CHECK(c.id >> 24 == 0x08);
    FUZZ_CHECK(c.did.size() == 10 && std::stoul(c.did.substr(2), nullptr, 16) == c.id);
    FUZZ_CHECK(!c.category.empty());
    FUZZ_CHECK(ids.insert(c.id).second);
    if (c.fingerprint) {
      FUZZ_CHECK(c.fingerprint->size() == 32);
      FUZZ_CHECK(c.fingerprint->find_first_not_of("0123456789abcdef") == std::string::npos);
    }
  }
  // Writing the accepted entries and parsing them again must give equal entries; on refusal, the
  // written text and the first cause are printed before the check aborts.
  const std::string again = write_out(*got);
  const auto reread = world::parse_corrections(again);
  if (!reread) {
    std::fprintf(stderr, "written out: %s\nrefused: %s\n", again.c_str(), reread.error()[0].c_str());
  }
  FUZZ_CHECK(reread.has_value() && same(*reread, *got));
  return 0;
}

/*
 * Turns a corrections file's text into Correction entries by asking an in-memory SQLite database
 * to validate the JSON and list each entry's members, then checking every member in C++. The whole
 * text is vetted first (no NUL, valid JSON, the expected shape); then rows arrive grouped by
 * entry, and finish() closes each entry when its index changes and once more at the end.
 * read_corrections adds the bounded file read and the error heading.
 */
#include "world/corrections.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "run/bounded_read.hpp"
#include "dat/error.hpp"
#include "dat/surface_classify.hpp"
#include "world/json_position.hpp"
#include "worlddb/sqlite.hpp"

namespace world {

namespace {

using Causes = std::vector<std::string>;
using worlddb::sqlite::Database;

constexpr std::string_view kShape =
    R"(not the shape of a corrections file: {"corrections": [{"did": "0x08000123", "category": "Stone", ...}, ...]})";

// Compares the name with the name of each category from the first enumerator through Generic.
bool is_category(std::string_view name) {
  for (int c = 0; c <= static_cast<int>(dat::MaterialCategory::Generic); ++c)
    if (dat::category_name(static_cast<dat::MaterialCategory>(c)) == name) return true;
  return false;
}

// "0x" and eight hex digits whose top byte is 0x08: a surface's file id.
std::optional<std::uint32_t> surface_id(std::string_view did) {
  // Exactly "0x" or "0X" and eight digits, so the value fits 32 bits with no overflow check;
  // "0x08000123" reads as 0x08000123, while "0x09000000" passes the digits and fails the top-byte
  // test below.
  if (did.size() != 10 || did[0] != '0' || (did[1] != 'x' && did[1] != 'X')) return std::nullopt;
  std::uint32_t id = 0;
  for (const char c : did.substr(2)) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    id = id << 4 | static_cast<std::uint32_t>(d);
  }
  if (id >> 24 != 0x08) return std::nullopt;
  return id;
}

bool is_fingerprint(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One row per member of each entry: entry index, the entry's JSON type, member key, value
// type, value as text.
constexpr const char* kMembers = R"sql(
SELECT e.key, e.type, m.key, m.type, m.atom
FROM json_each(?1, '$.corrections') e LEFT JOIN json_each(e.value) m ON e.type = 'object'
ORDER BY e.key, m.id
)sql";

}  // namespace

[[nodiscard]] std::expected<std::vector<Correction>, Causes> parse_corrections(std::string_view text) {
  auto db = Database::create(":memory:");
  if (!db) return std::unexpected(Causes{db.error()});
  // The document as a whole: JSON first (the shape's functions fail on anything else).
  struct Check {
    const char* sql;
    std::string_view cause;
  };
  // json_valid runs first because the shape's functions raise errors on text that is not JSON; the
  // shape test's count of 1 means "corrections" is the document's only member.
  const Check checks[] = {
      {"SELECT json_valid(?1)", "not JSON"},
      {"SELECT json_type(?1) = 'object' AND json_type(?1, '$.corrections') = 'array' AND "
       "(SELECT count(*) FROM json_each(?1)) = 1",
       kShape},
  };
  // A NUL character would cut the text it is in short where it is stored: refused, as a byte
  // or as the escape \u0000 (an escaped backslash before "u0000" is not one).
  if (text.find('\0') != std::string_view::npos) return std::unexpected(Causes{"a NUL byte in the file"});
  for (std::size_t at = text.find("u0000"); at != std::string_view::npos; at = text.find("u0000", at + 1)) {
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) return std::unexpected(Causes{"a NUL character (\\u0000) in the file"});
  }
  for (const Check& check : checks) {
    auto st = db->prepare(check.sql);
    if (!st) return std::unexpected(Causes{st.error()});
    st->bind_static(1, text);
    auto row = st->step();
    if (!row || !*row) return std::unexpected(Causes{row ? std::string("no answer") : row.error()});
    if (st->int64(0) == 0) {
      // Only the JSON check asks where the text stops being JSON; the shape failure and a missing
      // position fall back to the fixed cause.
      const auto stop = check.cause == "not JSON" ? json_stop_position(text) : std::nullopt;
      return std::unexpected(Causes{stop ? fmt::format("not JSON at line {}, column {}", stop->line, stop->column)
                                         : std::string(check.cause)});
    }
  }
  auto st = db->prepare(kMembers);
  if (!st) return std::unexpected(Causes{st.error()});
  st->bind_static(1, text);
  std::vector<Correction> out;
  std::vector<std::string> seen_members;  // of the current entry
  std::map<std::uint32_t, std::size_t> first_index;
  // The entry index of the rows being read; -1 until the first row, so finish() has nothing to
  // close yet and an empty array gives no entries.
  std::int64_t current = -1;
  bool have_did = false, have_category = false;
  const auto entry_name = [&](std::int64_t index) {
    // An entry is named by its did only once a did member of it has been read.
    const bool named = index >= 0 && static_cast<std::size_t>(index) < out.size() && !out[index].did.empty();
    return named ? fmt::format("entry {} (did {})", index, out[index].did) : fmt::format("entry {}", index);
  };
  const auto finish = [&]() -> std::expected<void, Causes> {
    if (current < 0) return {};
    if (!have_did) return std::unexpected(Causes{entry_name(current) + ": no did"});
    if (!have_category) return std::unexpected(Causes{entry_name(current) + ": no category"});
    const Correction& c = out.back();
    // first_index keeps the first entry of each id: if entries 0 and 3 name the same surface,
    // entry 3 fails with "the same did as entry 0".
    if (auto [at, fresh] = first_index.emplace(c.id, out.size() - 1); !fresh) {
      return std::unexpected(Causes{fmt::format("{}: the same did as entry {}", entry_name(current), at->second)});
    }
    return {};
  };
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(Causes{row.error()});
    if (!*row) break;
    const std::int64_t index = st->int64(0);
    // Every new index first closes the previous entry, then starts a blank Correction that the
    // member rows fill.
    if (index != current) {
      if (auto done = finish(); !done) return std::unexpected(done.error());
      current = index;
      have_did = have_category = false;
      seen_members.clear();
      out.emplace_back();
      // A non-object entry comes as a single row with null member columns, from the LEFT JOIN's
      // condition, and is refused before the null test below.
      if (st->text(1) != "object") {
        return std::unexpected(Causes{fmt::format("entry {}: not an object ({})", index, st->text(1))});
      }
    }
    // An entry object with no members yields one such row too; finish() then reports its missing
    // did.
    if (st->is_null(2)) continue;  // an empty object: reported by finish()
    const std::string key = st->text(2);
    const std::string type = st->text(3);
    const std::string value = st->text(4);
    Correction& c = out.back();
    const auto wrong = [&](std::string what) {
      return std::unexpected(Causes{fmt::format("{}: {}", entry_name(index), what)});
    };
    // JSON leaves a repeated member's meaning open: refused rather than one of them taken.
    if (std::find(seen_members.begin(), seen_members.end(), key) != seen_members.end())
      return wrong(fmt::format("member '{}' given twice", key));
    seen_members.push_back(key);
    if (key == "did") {
      const auto id = type == "text" ? surface_id(value) : std::nullopt;
      if (!id) {
        return wrong(type == "text" ? fmt::format("'{}' is not a surface id (0x08000000 to 0x08FFFFFF)", value)
                                    : "did is not a string");
      }
      c.id = *id;
      // Upper-case with the "0x" prefix, so "0x0800abcd" and "0X0800ABCD" both become
      // "0x0800ABCD".
      c.did = fmt::format("0x{:08X}", *id);  // one spelling for every id from here on
      have_did = true;
    } else if (key == "category") {
      if (type != "text") return wrong("category is not a string");
      if (!is_category(value)) return wrong(fmt::format("unknown category '{}'", value));
      c.category = value;
      have_category = true;
    } else if (key == "note") {
      if (type != "text") return wrong("note is not a string");
      c.note = value;
    } else if (key == "fingerprint") {
      if (type != "text" || !is_fingerprint(value)) return wrong("fingerprint is not 32 lower-case hex digits");
      c.fingerprint = value;
    } else if (key == "surface_type") {
      // SQLite types JSON integers as "integer", so a float such as 7.0 or a string is refused,
      // and the range keeps the cast exact.
      if (type != "integer" || st->int64(4) < 0 || st->int64(4) > 0xFFFFFFFF)
        return wrong("surface_type is not an integer from 0 to 4294967295");
      c.surface_type = static_cast<std::uint32_t>(st->int64(4));
    } else {
      return wrong(fmt::format("unknown member '{}'", key));
    }
  }
  if (auto done = finish(); !done) return std::unexpected(done.error());
  return out;
}

[[nodiscard]] std::expected<std::vector<Correction>, tools::Failure> read_corrections(const std::filesystem::path& path,
                                                                        const std::atomic<bool>* stop) {
  const auto failure = [&](Causes causes) {
    return std::unexpected(
        tools::Failure{fmt::format("read corrections {}", dat::display_path(path)), std::move(causes)});
  };
  // The size limit and the stop flag go to the bounded read; its failure and any parse causes both
  // land under the "read corrections" heading.
  auto text = tools::read_bounded(path, kMaxCorrectionsBytes, stop);
  if (!text) return failure(Causes{std::move(text.error())});
  auto parsed = parse_corrections(*text);
  if (!parsed) return failure(std::move(parsed.error()));
  return std::move(*parsed);
}

}  // namespace world

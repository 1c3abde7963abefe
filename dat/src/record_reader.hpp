#pragma once
// The pieces every record reader is made of: the field reader, which names the record once
// and frames each failing field with it, and the one list reader.
//
// Every record has one shape: a reader over a RecordCursor (`static ReadResult<T>
// read(RecordCursor&)`, or a function of that type). The public entry points that take the
// whole file's bytes are made from it by read_whole below.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dat/cursor.hpp"
#include "dat/error.hpp"

namespace dat::detail {

// The reader of a plain value of type T.
template <class T>
[[nodiscard]] ReadResult<T> read_value(RecordCursor& cur) {
  if constexpr (std::is_same_v<T, std::uint8_t>) return cur.read_u8();
  else if constexpr (std::is_same_v<T, std::uint16_t>) return cur.read_u16();
  else if constexpr (std::is_same_v<T, std::int16_t>) return cur.read_i16();
  else if constexpr (std::is_same_v<T, std::uint32_t>) return cur.read_u32();
  else if constexpr (std::is_same_v<T, std::int32_t>) return cur.read_i32();
  else if constexpr (std::is_same_v<T, float>) return cur.read_f32();
  else static_assert(sizeof(T) == 0, "a field of this type names its reader");
}

// The fields of one record, read in order from one cursor. A field that fails gains the
// frame "While parsing field '<field>' in <record>"; a success passes through untouched.
class Fields {
 public:
  using Loc = std::source_location;

  Fields(RecordCursor& cur, std::string_view record) : cur_(cur), record_(record) {}

  // A field read by `read(cursor)`: a nested record, a list, a frame.
  template <class Read>
  auto operator()(std::string_view field, Read&& read, Loc at = Loc::current()) {
    return in_field(std::forward<Read>(read)(cur_), field, record_, at);
  }

  // A plain value; u16, u32 and i32 name the common ones.
  template <class T>
  [[nodiscard]] ReadResult<T> value(std::string_view field, Loc at = Loc::current()) {
    return in_field(read_value<T>(cur_), field, record_, at);
  }
  [[nodiscard]] ReadResult<std::uint16_t> u16(std::string_view field, Loc at = Loc::current()) { return value<std::uint16_t>(field, at); }
  [[nodiscard]] ReadResult<std::uint32_t> u32(std::string_view field, Loc at = Loc::current()) { return value<std::uint32_t>(field, at); }
  [[nodiscard]] ReadResult<std::int32_t> i32(std::string_view field, Loc at = Loc::current()) { return value<std::int32_t>(field, at); }
  [[nodiscard]] ReadResult<std::vector<std::uint8_t>> bytes(std::string_view field, std::uint64_t count,
                                              Loc at = Loc::current()) {
    return in_field(cur_.read_bytes(count), field, record_, at);
  }

 private:
  RecordCursor& cur_;
  std::string_view record_;
};

// One field of a record that is nothing but its fields in order: the member, its name, and
// its reader (the plain value's by default).
template <class R, class T, class Read>
struct FieldEntry {
  T R::*member;
  std::string_view name;
  Read read;
};

template <class R, class T>
auto field(T R::*member, std::string_view name) {
  return FieldEntry<R, T, ReadResult<T> (*)(RecordCursor&)>{member, name, &read_value<T>};
}

template <class R, class T, class Read>
auto field(T R::*member, std::string_view name, Read read) {
  return FieldEntry<R, T, Read>{member, name, read};
}

// A record read field by field, in the order given; the first field that fails ends the
// read with its frame, as Fields does.
template <class R, class... Entries>
[[nodiscard]] ReadResult<R> read_fields(RecordCursor& cur, std::string_view record, const Entries&... entries) {
  Fields f(cur, record);
  R r{};
  std::optional<ReadError> failure;
  const auto read_one = [&](const auto& entry) {
    auto value = f(entry.name, entry.read);
    if (!value) {
      failure = std::move(value).error();
      return false;
    }
    r.*entry.member = std::move(*value);
    return true;
  };
  if (!(read_one(entries) && ...)) return std::unexpected(std::move(*failure));
  return r;
}

// A record read from the complete bytes of one file with `read(cursor)`.
template <class Read>
auto read_whole(std::span<const std::uint8_t> bytes, Read&& read) {
  RecordCursor cur(bytes);
  return std::forward<Read>(read)(cur);
}

// The same, for the entry points whose failures arrive as DatError.
template <class T, class Read>
[[nodiscard]] DatResult<T> read_whole_dat(std::span<const std::uint8_t> bytes, Read&& read) {
  ReadResult<T> r = read_whole(bytes, std::forward<Read>(read));
  if (!r) return std::unexpected(DatError(std::move(r).error()));
  return std::move(*r);
}

// How many elements of `element_size` bytes the rest of the data could hold, at most
// `count`: what a list may reserve when its count came from the data.
inline std::size_t bounded_reserve(const RecordCursor& cur, std::uint64_t count,
                                   std::uint64_t element_size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, cur.remaining() / element_size));
}

// The one list reader: `count` elements, each read with `read_one(cur)`. The list grows one
// element at a time, so a corrupt count costs no more memory than the elements actually
// present; `reserve` must itself be bounded (a narrow count, or bounded_reserve).
template <class T, class ReadOne>
[[nodiscard]] ReadResult<std::vector<T>> read_list(RecordCursor& cur, std::uint64_t count, ReadOne&& read_one,
                                     std::size_t reserve = 0) {
  std::vector<T> out;
  out.reserve(reserve);
  for (std::uint64_t i = 0; i < count; ++i) {
    DAT_TRY(element, read_one(cur));
    out.push_back(std::move(element));
  }
  return out;
}

[[nodiscard]] inline ReadResult<std::vector<std::uint8_t>> read_u8_list(RecordCursor& cur, std::uint64_t count,
                                                          std::size_t reserve = 0) {
  return read_list<std::uint8_t>(
      cur, count, [](RecordCursor& c) { return c.read_u8(); }, reserve);
}

[[nodiscard]] inline ReadResult<std::vector<std::uint16_t>> read_u16_list(RecordCursor& cur, std::uint64_t count,
                                                            std::size_t reserve = 0) {
  return read_list<std::uint16_t>(
      cur, count, [](RecordCursor& c) { return c.read_u16(); }, reserve);
}

// u32 lists reserve what the data could hold.
[[nodiscard]] inline ReadResult<std::vector<std::uint32_t>> read_u32_list(RecordCursor& cur,
                                                            std::uint64_t count) {
  return read_list<std::uint32_t>(
      cur, count, [](RecordCursor& c) { return c.read_u32(); }, bounded_reserve(cur, count, 4));
}

// An i32 count, then that many u32 values (the texture list and the palette). A negative
// count cannot come from a well-formed record and fails like data that ends early.
[[nodiscard]] inline ReadResult<std::vector<std::uint32_t>> read_counted_u32_list(RecordCursor& cur) {
  DAT_TRY(count, cur.read_i32());
  if (count < 0) return std::unexpected(ReadError::end_of_data());
  return read_u32_list(cur, static_cast<std::uint64_t>(count));
}

// Reads `count` entries of a key (`read_key(cur)`) followed by a value (`read_value(cur)`)
// into `out`; a later entry with a key already seen replaces the earlier one. Fills the map
// in place: g++ 12 misreads the destruction of an expected that holds a map and warns.
template <class K, class V, class ReadKey, class ReadValue>
[[nodiscard]] ReadResult<void> read_map_into(RecordCursor& cur, std::uint64_t count, ReadKey&& read_key,
                               ReadValue&& read_value, std::unordered_map<K, V>& out) {
  for (std::uint64_t i = 0; i < count; ++i) {
    DAT_TRY(key, read_key(cur));
    DAT_TRY(value, read_value(cur));
    out.insert_or_assign(key, std::move(value));
  }
  return {};
}

}  // namespace dat::detail

// Propagates the failure of a ReadResult<void>.
#define DAT_TRY_VOID(expr)                                                              \
  do {                                                                                  \
    auto try_void_result_ = (expr);                                                     \
    if (!try_void_result_) return std::unexpected(std::move(try_void_result_).error()); \
  } while (0)

#pragma once
// How the audit names a record that could not be used, in the reasons it keeps:
// "{what} 0x{id:08X}: {detail}", e.g. "mesh 0x01000099: File ID 01000099 not found in provider".

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

inline std::string record_reason(std::string_view what, std::uint32_t id, std::string_view detail) {
  return fmt::format("{} 0x{:08X}: {}", what, id, detail);
}

}  // namespace tools

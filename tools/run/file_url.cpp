/*
 * Builds a file URL byte by byte, after dropping "." and ".." components from the path.
 */
#include "run/file_url.hpp"

#include <fmt/format.h>

namespace tools {

std::string file_url(const std::filesystem::path& absolute) {
  std::string url = "file://";
  const std::string text = absolute.lexically_normal().string();
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    // Each other byte becomes a percent sign and two hex digits: a space gives "%20".
    url += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return url;
}

}  // namespace tools

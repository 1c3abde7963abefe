#pragma once
// The address a browser opens a local file by.

#include <filesystem>
#include <string>

namespace tools {

// "file://" and the absolute path, every byte outside the unreserved set and '/' escaped.
std::string file_url(const std::filesystem::path& absolute);

}  // namespace tools

#pragma once
// A whole input file read within a size bound and a stop flag: a FIFO that never writes, a
// device that never ends (/dev/zero) or a slow disk neither hangs the run past a Ctrl-C nor
// takes its memory.

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace tools {

// The bytes of `path`, at most `max_bytes` of them (more is refused, naming the bound). Polls
// `stop` (when not null) at least every 50 ms while a read waits, and then fails with
// "interrupted". Fails with the system's text otherwise.
[[nodiscard]] std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                                     const std::atomic<bool>* stop);

}  // namespace tools

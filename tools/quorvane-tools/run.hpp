#pragma once
// The run driver: opens both archives and runs the audit's stages in order.

#include <cstdint>
#include <expected>

#include "quorvane-tools/cli.hpp"
#include "run/error_report.hpp"

namespace tools {

[[nodiscard]] std::expected<void, Failure> run(const Cli& cli, std::uint16_t key);

}  // namespace tools

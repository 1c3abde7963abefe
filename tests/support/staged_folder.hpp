#pragma once
// A page folder written as the commands write one: declared with tools::StagedOutputs,
// built in the empty folder staged beside its target by the writer the commands use, then
// put in place whole. What a refusal, a failed write or a failed commit leaves is what a
// command's run would leave.

#include <atomic>
#include <expected>
#include <filesystem>
#include <string>

#include "run/error_report.hpp"
#include "run/staged_outputs.hpp"

namespace test_support {

// `write(folder, stop)` fills the staged folder.
template <class Write>
[[nodiscard]] std::expected<void, tools::Failure> write_staged_folder(const std::filesystem::path& dir,
                                                                      const std::string& context,
                                                                      const tools::FolderKind& kind,
                                                                      Write write) {
  tools::StagedOutputs outputs;
  auto folder = outputs.add_folder(dir, context, kind);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const std::atomic<bool> never{false};
  if (auto written = write(*folder, never); !written) return written;
  if (auto placed = outputs.commit(); !placed) return std::unexpected(std::move(placed.error()));
  return {};
}

}  // namespace test_support

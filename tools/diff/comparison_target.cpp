/*
 * Decides whether an existing file at the --json target may be overwritten. The check reads at
 * most its first 256 bytes and accepts the file only when that text opens an object whose first
 * member is "written_by" holding exactly kWrittenBy, with whitespace allowed between tokens.
 */
#include "diff/comparison_target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace diff {

namespace {

void skip_space(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
}

// Skips whitespace, then consumes `token` only when it comes next; on a mismatch it returns false,
// and the && chain in the caller stops there.
bool take(std::string_view& s, std::string_view token) {
  skip_space(s);
  if (!s.starts_with(token)) return false;
  s.remove_prefix(token.size());
  return true;
}

}  // namespace

bool is_written_comparison(std::string_view head) {
  // The closing-quote check right after kWrittenBy rejects a value that only begins with it and
  // then continues.
  return take(head, "{") && take(head, "\"written_by\"") && take(head, ":") &&
         take(head, "\"") && take(head, kWrittenBy) && head.starts_with('"');
}

tools::FileRules comparison_target_rules() {
  tools::FileRules rules;
  rules.replaceable = [](const std::filesystem::path& target) -> std::expected<void, std::string> {
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string("cannot be read (") + std::strerror(errno) + ")");
    char head[256];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n <= 0 || !is_written_comparison(std::string_view(head, static_cast<std::size_t>(n))))
      return std::unexpected(std::string("is not a comparison written by quorvane-diff (no \"written_by\" member)"));
    return {};
  };
  return rules;
}

}  // namespace diff

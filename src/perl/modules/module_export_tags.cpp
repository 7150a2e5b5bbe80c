// Fixed table of well-known export tags, the union of what the scope
// analyzer and the symbol under the cursor need. Fcntl spells its lock tag
// `:flock` and Encode its fallback tag `:fallbacks` (there is no `:lock` or
// `:fallback`), so those are the rows.
#include "perl/modules/module_export_tags.hpp"

#include <array>

namespace vandrel::perl {
namespace {

constexpr std::array<std::string_view, 2> kFileFindFind = {"find", "finddepth"};
constexpr std::array<std::string_view, 7> kEncodeFallback = {"FB_DEFAULT", "FB_CROAK",   "FB_QUIET",  "FB_WARN",
                                                              "FB_PERLQQ",  "FB_HTMLCREF", "FB_XMLCREF"};
constexpr std::array<std::string_view, 3> kFcntlSeek = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
constexpr std::array<std::string_view, 4> kFcntlFlock = {"LOCK_SH", "LOCK_EX", "LOCK_NB", "LOCK_UN"};
constexpr std::array<std::string_view, 5> kPosixFcntlH = {"F_GETFL", "F_SETFL", "F_SETFD", "F_GETFD", "FD_CLOEXEC"};
constexpr std::array<std::string_view, 6> kPosixTermiosH = {"TCSANOW", "TCSADRAIN", "TCSAFLUSH", "B9600", "B19200", "B38400"};
constexpr std::array<std::string_view, 5> kPosixSysWaitH = {"WIFEXITED", "WEXITSTATUS", "WIFSIGNALED", "WTERMSIG",
                                                            "WIFSTOPPED"};

struct TagRow {
  std::string_view module;
  std::string_view tag;
  std::span<const std::string_view> names;
};

const std::array<TagRow, 7> kRows = {{
    {"File::Find", "find", kFileFindFind},
    {"Encode", "fallbacks", kEncodeFallback},
    {"Fcntl", "seek", kFcntlSeek},
    {"Fcntl", "flock", kFcntlFlock},
    {"POSIX", "fcntl_h", kPosixFcntlH},
    {"POSIX", "termios_h", kPosixTermiosH},
    {"POSIX", "sys_wait_h", kPosixSysWaitH},
}};

} // namespace

std::optional<std::span<const std::string_view>> resolve_known_export_tag(std::string_view module,
                                                                          std::string_view tag) {
  if (tag.starts_with(':')) tag.remove_prefix(1);
  for (const auto& row : kRows) {
    if (row.module == module && row.tag == tag) return row.names;
  }
  return std::nullopt;
}

} // namespace vandrel::perl

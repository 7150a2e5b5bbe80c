// Perl scripts told by their first line: the shebang rules of perlrun
// (`#!` handling and `-x`), read from a bounded head of a regular file.
#include "workspace/discovery/perl_script.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "workspace/discovery/discovery.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::workspace {
namespace fs = std::filesystem;
namespace {

// Extensions of other languages, build files, data and binaries, lower
// case and sorted (binary search). Also backups and templates (`.bak`, `.orig`, `.in`):
// a copy of a script is not a second definition of its subs.
constexpr std::string_view kOtherExtensions[] = {
    "7z", "a", "ac", "am", "asc", "asm", "awk", "bak", "bash", "bat", "bmp", "bz2", "c", "cc", "cfg", "cjs", "class",
    "cmake", "cmd", "conf", "cpp", "crt", "cs", "csh", "css", "csv", "cxx", "db", "deb", "diff", "dll", "dylib", "el",
    "exe", "fish", "gif", "go", "gpg", "gz", "h", "hh", "hpp", "hs", "htm", "html", "hxx", "i", "ico", "in", "ini",
    "jar", "java", "jpeg", "jpg", "js", "json", "jsx", "ksh", "kt", "lock", "log", "lua", "m4", "md", "mjs", "mk",
    "o", "orig", "patch", "pdf", "pem", "php", "png", "pod", "ps1", "py", "pyc", "r", "rb", "rej", "rs", "rst", "s",
    "scala", "scss", "sh", "so", "sql", "sqlite", "svg", "swift", "swp", "tar", "tcl", "tgz", "tmp", "toml", "ts",
    "tsx", "txt", "webp", "xml", "xs", "xz", "yaml", "yml", "zip", "zsh", "zst",
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of `line`, consumed.
std::string_view next_word(std::string_view& line) {
  line = trim_blanks(line);
  std::size_t n = 0;
  while (n < line.size() && !is_blank(line[n])) ++n;
  const std::string_view word = line.substr(0, n);
  line.remove_prefix(n);
  return word;
}

// The last component of a program path, `/` or `\` separated.
std::string_view program_name(std::string_view word) {
  const std::size_t cut = word.find_last_of("/\\");
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// `perl`, `perl5`, `perl5.36.0` (`perl.exe` on Windows). `perl6` is Raku,
// another language.
bool is_perl_program(std::string_view word) {
  std::string_view name = program_name(word);
  if (name.size() > 4 && iequals_ascii(name.substr(name.size() - 4), ".exe")) name.remove_suffix(4);
  if (!name.starts_with("perl")) return false;
  name.remove_prefix(4);
  if (name.empty()) return true;
  if (name.front() != '5') return false;
  name.remove_prefix(1);
  while (!name.empty()) {
    if (name.front() != '.' || name.size() < 2) return false;
    name.remove_prefix(1);
    if (name.front() < '0' || name.front() > '9') return false;
    while (!name.empty() && name.front() >= '0' && name.front() <= '9') name.remove_prefix(1);
  }
  return true;
}

bool is_shell_program(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kShells = {"sh",  "bash", "dash", "ksh", "zsh",
                                                              "ash", "mksh", "csh",  "tcsh"};
  const std::string_view name = program_name(word);
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

// The program a `#!` line runs, seen through `env`: its options (`-S`
// splits the rest into words, `-u NAME` and `-C DIR` take an argument) and
// its NAME=VALUE settings come before the command.
std::string_view shebang_program(std::string_view line) {
  line.remove_prefix(2); // "#!"
  std::string_view program = next_word(line);
  if (program_name(program) != "env") return program;
  for (std::string_view word = next_word(line); !word.empty(); word = next_word(line)) {
    if (word.starts_with("-S") && word.size() > 2) return word.substr(2);
    if (word.starts_with("--split-string=")) return word.substr(15);
    if (word == "-u" || word == "-C" || word == "-P" || word == "--unset" || word == "--chdir") {
      next_word(line);
      continue;
    }
    if (word.front() == '-' || word.find('=') != std::string_view::npos) continue;
    return word;
  }
  return {};
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// How a shell line re-runs the script itself under perl (`exec perl ...
// $0`), if it does: with -x or without. A wrapper that runs another file
// with perl is a shell script.
enum class Reexec : std::uint8_t { None, Plain, SkipToPerlLine };

Reexec reexec_of(std::string_view line) {
  if (line.find("$0") == std::string_view::npos && line.find("${0}") == std::string_view::npos) return Reexec::None;
  for (std::size_t at = line.find("exec"); at != std::string_view::npos; at = line.find("exec", at + 1)) {
    if (at > 0 && is_word_char(line[at - 1])) continue;
    std::string_view rest = line.substr(at + 4);
    if (rest.empty() || !is_blank(rest.front())) continue;
    std::string_view word = next_word(rest);
    while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
    if (!is_perl_program(word.substr(0, word.find_first_of("\"';")))) continue;
    // The switches up to the first other word: -x alone or in a cluster.
    for (std::string_view sw = next_word(rest); sw.size() > 1 && sw.front() == '-' && sw != "--"; sw = next_word(rest))
      if (sw.find('x') != std::string_view::npos) return Reexec::SkipToPerlLine;
    return Reexec::Plain;
  }
  return Reexec::None;
}

} // namespace

bool is_script_candidate_path(const fs::path& path) {
  const std::string& s = path.native();
  const std::size_t slash = s.rfind('/');
  const std::string_view name = std::string_view(s).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  if (is_perl_discovery_path(path)) return false; // Perl by name already
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return true;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return !std::binary_search(std::begin(kOtherExtensions), std::end(kOtherExtensions), std::string_view(ext));
}

bool is_perl_script_head(std::string_view head) {
  if (head.find('\0') != std::string_view::npos) return false;
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3); // perl reads past a UTF-8 byte-order mark
  // Only a `#!` at the very start counts, for the kernel as for perl.
  if (!head.starts_with("#!")) return false;
  std::size_t eol = head.find('\n');
  const std::string_view first = trim_blanks(head.substr(0, eol));
  const std::string_view program = shebang_program(first);
  if (is_perl_program(program)) return true;
  if (!is_shell_program(program)) return false;
  // A shell runs the script until it re-runs it under perl. perl in turn
  // hands a file whose `#!` line does not name perl back to that program,
  // unless -x tells it to start at a later `#!` line that does.
  const bool first_names_perl = first.find("perl") != std::string_view::npos;
  Reexec reexec = Reexec::None;
  bool later_perl_line = false;
  while (eol != std::string_view::npos) {
    const std::size_t from = eol + 1;
    eol = head.find('\n', from);
    const std::string_view line = trim_blanks(head.substr(from, eol == std::string_view::npos ? eol : eol - from));
    if (line.starts_with("#!") && line.find("perl") != std::string_view::npos) later_perl_line = true;
    if (reexec != Reexec::SkipToPerlLine) reexec = std::max(reexec, reexec_of(line));
  }
  if (reexec == Reexec::None) return false;
  return first_names_perl || (reexec == Reexec::SkipToPerlLine && later_perl_line);
}

bool is_perl_script_file(const fs::path& path) {
  // O_NONBLOCK: a FIFO planted under a script's name would block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  std::array<char, kScriptHeadBytes> buf{};
  std::size_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= base::kMaxReadFileBytes) {
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        got = 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return got > 0 && is_perl_script_head(std::string_view(buf.data(), got));
}

bool is_workspace_perl_script(const fs::path& path, std::span<const fs::path> roots) {
  if (!is_script_candidate_path(path)) return false;
  const auto resolved = base::resolved_path(path);
  if (!resolved) return false;
  const base::PathRoots inside(roots);
  const auto root = std::find_if(inside.roots().begin(), inside.roots().end(),
                                 [&](const fs::path& r) { return base::lies_under(*resolved, r); });
  if (root == inside.roots().end()) return false;
  for (const auto& part : resolved->lexically_relative(*root).parent_path()) {
    const std::string name = part.native();
    if (base::is_valid_utf8(name) && is_skipped_dir_name(name)) return false;
  }
  return is_perl_script_file(path);
}

} // namespace vandrel::workspace

// Go to test and go to implementation.
#include "ide/commands/go_to.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <utf8proc.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/commands/workspace_root.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::commands {

namespace fs = std::filesystem;

namespace {


// Maps one code point to one code point, whatever the locale, so letters outside ASCII are lowered
// too.
std::string unicode_lower(std::string_view text) {
  std::string out;
  for (char32_t c : base::decode_utf8_text(text))
    base::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  return out;
}

// Names a project's files rarely implement themselves: pragmas, the core
// library and the big CPAN families.
constexpr std::array<std::string_view, 50> kSkippedModules = {
    "strict", "warnings", "utf8", "feature", "parent", "base", "vars", "constant", "overload", "ok",
    "Carp", "Exporter", "Scalar::Util", "List::Util", "Hash::Util", "POSIX", "Data::Dumper", "Storable",
    "Encode", "Cwd", "FindBin", "File::Basename", "File::Path", "File::Spec", "File::Find", "File::Temp",
    "File::Copy", "IO::File", "IO::Handle", "IO::Select", "Getopt::Long", "Getopt::Std", "Moo", "Moose",
    "Mouse", "Test::More", "Test::Simple", "Test::Builder", "Test::Deep", "Test::Exception", "Test::Warn",
    "Test::Fatal", "Test::MockObject", "Test::MockModule", "Test::Output", "Test::Differences",
    "Test::Class", "Test::Pod", "Test::Pod::Coverage", "Try::Tiny"};
// Matched as plain text at the start of a name. An entry ending in "::" also covers the bare
// family name; one without it, such as "DBI", matches whatever begins with those letters.
constexpr std::array<std::string_view, 20> kSkippedPrefixes = {
    "Test2::", "MooseX::", "MouseX::", "Moo::Role", "Moose::Role", "Types::", "namespace::", "Sub::",
    "Class::MOP", "DBIx::", "DBI", "LWP::", "HTTP::", "URI::", "JSON::", "YAML::", "XML::", "DateTime::",
    "Path::Tiny", "Path::Class"};

bool skipped(std::string_view name) {
  if (name.empty()) return true;
  // leading_module_name stops at the dot, so `use 5.036;` arrives here as "5" and `use v5.36;` as
  // "v5".
  if ((name.front() >= '0' && name.front() <= '9') || name.front() == 'v') return true; // a version
  if (std::find(kSkippedModules.begin(), kSkippedModules.end(), name) != kSkippedModules.end()) return true;
  for (std::string_view prefix : kSkippedPrefixes) {
    if (name.starts_with(prefix)) return true;
    // For "JSON::" this compares the name with "JSON", so the family's own module is skipped while
    // a name like "JSONLike" is not.
    if (prefix.ends_with("::") && name == prefix.substr(0, prefix.size() - 2)) return true;
  }
  return false;
}

} // namespace

// Advances by whole characters and returns the original bytes: "Foo::Bar qw(x);" gives "Foo::Bar".
// The result is empty when the first character cannot belong to a name, and `skipped` relies on
// that.
std::string leading_module_name(std::string_view rest) {
  std::size_t at = 0;
  while (at < rest.size()) {
    const auto ch = base::decode_utf8(rest, at);
    const char32_t c = ch.cp;
    if (!(c == ':' || c == '_' || lexer::is_unicode_alphanumeric(c))) break;
    at += ch.len;
  }
  return std::string(rest.substr(0, at));
}

GoToTestAnswer go_to_test(const std::vector<fs::path>& roots, const fs::path& file) {
  GoToTestAnswer answer;
  std::vector<fs::path> parts(file.begin(), file.end());
  std::size_t lib = parts.size();
  // Searches from the end, so the innermost "lib" wins: /w/lib/x/lib/Foo/Bar.pm gives Foo::Bar.
  // Testing before the decrement keeps the unsigned index from wrapping.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] == "lib") {
      lib = i;
      break;
    }
  }
  // Covers two cases at once: no "lib" was found (`lib` is still the part count), or "lib" is the
  // last part and nothing follows it to name a package.
  if (lib + 1 >= parts.size()) return answer;
  std::string package;
  for (std::size_t i = lib + 1; i < parts.size(); ++i) {
    std::string part = display_path(parts[i]);
    while (part.ends_with(".pm")) part.resize(part.size() - 3);
    if (i > lib + 1) package += "::";
    package += part;
  }
  const auto root = find_workspace_root(roots, file);
  if (!root) return answer;
  const fs::path t = *root / "t";
  // For Foo::Bar the names become "foo-bar", "foo_bar", "bar" and "Foo/Bar.t"; the last alone
  // keeps the package's case. For a package of one part the first three are equal.
  const std::string n1 = unicode_lower(base::replace_all(package, "::", "-"));
  const std::string n2 = base::replace_all(n1, "-", "_");
  const auto last = package.rfind("::");
  const std::string n3 = unicode_lower(last == std::string::npos ? package : package.substr(last + 2));
  const std::string n4 = base::replace_all(package, "::", "/") + ".t";
  answer.candidates = {t / (n1 + ".t"), t / (n2 + ".t"), t / (n3 + ".t"), t / "lib" / n4};
  // The order of the candidates is the order of preference: the first that exists is the answer.
  for (const auto& candidate : answer.candidates) {
    if (!entry_exists(candidate)) continue;
    answer.found = true;
    answer.module = package;
    answer.path = candidate;
    // `candidate` refers into this vector, so the path is copied out before the clear, and the
    // loop must stop right after it.
    answer.candidates.clear();
    break;
  }
  return answer;
}

std::optional<ModuleLookupAnswer> go_to_implementation(const std::vector<fs::path>& roots, const fs::path& file,
                                                       std::string_view text) {
  const auto root = find_workspace_root(roots, file);
  if (!root) return std::nullopt;
  std::size_t start = 0;
  // The last line sets `start` to one past the text length, which ends the loop. An empty text
  // gets one pass with an empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = base::trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with("use ")) continue;
    while (line.starts_with("use ")) line.remove_prefix(4);
    const std::string name = leading_module_name(base::trim(line));
    if (skipped(name)) continue;
    fs::path candidate = *root / "lib" / (base::replace_all(name, "::", "/") + ".pm");
    // A module without a file under the root's lib folder does not end the search; the next `use`
    // line is tried.
    if (entry_exists(candidate)) return ModuleLookupAnswer{name, std::move(candidate)};
  }
  return std::nullopt;
}

} // namespace vandrel::ide::commands

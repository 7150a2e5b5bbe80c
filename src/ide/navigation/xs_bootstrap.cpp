// XS loader calls and boot functions; see xs_bootstrap.hpp.
#include "ide/navigation/xs_bootstrap.hpp"

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "base/uri_key.hpp"
#include "base/utf16.hpp"

#include <array>
#include <fstream>
#include <sstream>

namespace vandrel::ide::navigation {

namespace {

// Finds the module named by an XS loading call under the cursor, and the place of that module's
// boot function in an `.xs` source. recognise_xs_bootstrap tries the call forms in order. Forms
// that take an argument go through parse_bootstrap_argument, which reads one quoted or bare word
// and lets normalize_bootstrap_module decide whether it is a module name. Offsets are bytes into
// the window, and a cursor at either end of a span counts as inside it.
bool xs_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '\'' || c == ':';
}
// A comma is skipped like a blank, but an opening parenthesis is not, so extract_xs_loader_target
// steps over that itself before it parses the argument.
bool xs_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; }

// 8 * 1048576 = 8388608 bytes, the most of an `.xs` file that is searched for the boot name.
constexpr std::size_t kMaxXsBytes = 8u << 20;

} // namespace

std::optional<std::string> normalize_bootstrap_module(std::string_view candidate, std::string_view current_package) {
  while (!candidate.empty() && std::string_view(" \t\n\r\f\v").find(candidate.front()) != std::string_view::npos)
    candidate.remove_prefix(1);
  while (!candidate.empty() && std::string_view(" \t\n\r\f\v").find(candidate.back()) != std::string_view::npos)
    candidate.remove_suffix(1);
  // This must come before the name test below, which would refuse `__PACKAGE__`: it has no "::"
  // and starts with an underscore.
  if (candidate == "__PACKAGE__") return std::string(current_package);
  if (candidate.empty()) return std::nullopt;
  std::string name;
  // Perl's old separator is rewritten, so `Foo'Bar` becomes `Foo::Bar` and passes the "::" test.
  for (const char c : candidate) {
    if (c == '\'') name += "::";
    else name += c;
  }
  // The name is not empty here, so front() is valid. `Foo` and `foo::bar` pass, while a plain
  // lower-case word such as `shift` is refused.
  if (name.find("::") != std::string::npos || (name.front() >= 'A' && name.front() <= 'Z')) return name;
  return std::nullopt;
}

// The returned span leaves out the quotes: for `'Foo::Bar'` at offset 0 it is 1 to 9. A start at
// or past the end of the text gives none.
std::optional<BootstrapArgument> parse_bootstrap_argument(std::string_view text, std::size_t start,
                                                          std::string_view current_package) {
  std::size_t p = start;
  while (p < text.size() && xs_separator(text[p])) ++p;
  if (p >= text.size()) return std::nullopt;
  if (text[p] == '\'' || text[p] == '"') {
    const std::size_t from = p + 1;
    std::size_t to = text.find(text[p], from);
    // A string with no closing quote, as when the window cuts it off, runs to the end of the text.
    if (to == std::string_view::npos) to = text.size();
    auto module = normalize_bootstrap_module(text.substr(from, to - from), current_package);
    if (!module) return std::nullopt;
    return BootstrapArgument{from, to, std::move(*module)};
  }
  std::size_t end = p;
  while (end < text.size() && xs_name_char(text[end])) ++end;
  // Something like `$class` or `)` starts with no name character and so is no argument.
  if (end == p) return std::nullopt;
  auto module = normalize_bootstrap_module(text.substr(p, end - p), current_package);
  if (!module) return std::nullopt;
  return BootstrapArgument{p, end, std::move(*module)};
}

std::optional<std::string> extract_xs_loader_target(std::string_view window, std::size_t cursor,
                                                    std::string_view current_package, std::string_view call) {
  for (std::size_t at = window.find(call); at != std::string_view::npos; at = window.find(call, at + call.size())) {
    std::size_t p = at + call.size();
    while (p < window.size() && std::string_view("\t\n\f\r ").find(window[p]) != std::string_view::npos) ++p;
    if (p < window.size() && window[p] == '(') ++p;
    const auto arg = parse_bootstrap_argument(window, p, current_package);
    // An occurrence without a readable module does not end the search, since a later one may hold
    // the cursor.
    if (!arg) continue;
    // The cursor must be on the call's name or inside the argument. In `XSLoader::load('Foo')`
    // offsets 0 to 14 and 16 to 19 match, but 15, before the opening quote, does not.
    if ((at <= cursor && cursor <= at + call.size()) || (arg->start <= cursor && cursor <= arg->end)) return arg->module;
  }
  return std::nullopt;
}

std::optional<std::string> recognise_xs_bootstrap(std::string_view window, std::size_t cursor,
                                                  std::string_view current_package) {
  // `DynaLoader::bootstrap` has to be tried before the general `Name::bootstrap` form, which would
  // return `DynaLoader` instead of the module in the argument.
  if (auto m = extract_xs_loader_target(window, cursor, current_package, "XSLoader::load")) return m;
  if (auto m = extract_xs_loader_target(window, cursor, current_package, "DynaLoader::bootstrap")) return m;
  constexpr std::string_view word = "bootstrap";
  for (std::size_t at = window.find(word); at != std::string_view::npos; at = window.find(word, at + word.size())) {
    const std::size_t after = at + word.size();
    // The word must stand alone. `Foo::bootstrap` is skipped because of the colon before it and is
    // left to the loop below.
    if ((at > 0 && xs_name_char(window[at - 1])) || (after < window.size() && xs_name_char(window[after]))) continue;
    const auto arg = parse_bootstrap_argument(window, after, current_package);
    if (arg && ((at <= cursor && cursor <= after) || (arg->start <= cursor && cursor <= arg->end))) return arg->module;
  }
  constexpr std::string_view qualified = "::bootstrap";
  for (std::size_t at = window.find(qualified); at != std::string_view::npos;
       at = window.find(qualified, at + qualified.size())) {
    if (at == 0) continue;
    // Walks back over the name before "::". In `Foo::bootstrap` the match is at 3 and the name
    // starts at 0, so a cursor from 0 to 14 gives `Foo`.
    std::size_t from = at;
    while (from > 0 && xs_name_char(window[from - 1])) --from;
    if (from == at) continue;
    const auto module = normalize_bootstrap_module(window.substr(from, at - from), "main");
    if (!module) return std::nullopt;
    if (from <= cursor && cursor <= at + qualified.size()) return module;
  }
  return std::nullopt;
}

std::optional<base::WireLocation> xs_bootstrap_location(const std::filesystem::path& xs_path, std::string_view module) {
  auto uri = base::fs_path_to_uri(xs_path);
  if (!uri.has_value() || uri.value().empty()) return std::nullopt;
  // The default range stands for the file's start and is what the early returns below hand back.
  base::WireLocation location{uri.value(), {}};
  const std::string boot = "boot_" + base::replace_all(module, "::", "__");
  auto read = base::read_regular_file(xs_path, base::FileReadOptions{.max_bytes = kMaxXsBytes, .truncate = true});
  if (!read) return location;
  const std::string& text = *read;
  const std::size_t at = text.find(boot);
  if (at == std::string::npos) return location;
  const std::size_t line_start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  std::uint32_t line = 0;
  for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
  const auto column = static_cast<std::uint32_t>(base::utf16_length(std::string_view(text).substr(line_start, at - line_start)));
  location.range = base::WireRange{{line, column}, {line, column + static_cast<std::uint32_t>(boot.size())}};
  return location;
}

// Whole names are compared, case included. Keep the array size equal to the number of entries:
// spare slots would be empty strings and match an empty name.
bool is_core_perl_module(std::string_view module) {
  static constexpr std::array<std::string_view, 34> kCore = {
      "lib",         "utf8",        "vars",        "base",        "Carp",         "POSIX",        "Fcntl",
      "strict",      "parent",      "Encode",      "Socket",      "feature",      "warnings",     "constant",
      "overload",    "Exporter",    "Storable",    "IO::File",    "List::Util",   "File::Path",   "File::Spec",
      "IO::Handle",  "Pod::Usage",  "overloading", "Digest::MD5", "Digest::SHA",  "Time::HiRes",  "Time::Local",
      "Scalar::Util", "Data::Dumper", "MIME::Base64", "Getopt::Long", "File::Basename", "warnings::register"};
  for (const auto name : kCore)
    if (name == module) return true;
  return false;
}

} // namespace vandrel::ide::navigation

// Subs compiled code calls by name; see compiled_callers.hpp.
#include "ide/rename/compiled_callers.hpp"

#include "ide/navigation/xs_bootstrap.hpp"

#include <algorithm>
#include <set>

namespace vandrel::ide::rename {

namespace compiled_code {

// Tests ASCII ranges by hand, so neither the locale nor the sign of `char` changes what counts as
// part of a word.
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Adds both package separators, so one scan takes `Foo::Bar` or the old `Foo'Bar` whole.
bool name_byte(char c) { return word_byte(c) || c == ':' || c == '\''; }

// The package a `package NAME` statement at a line's start puts in effect
// at `at`; "main" before any.
std::string package_at(std::string_view text, std::size_t at) {
  std::string package = "main";
  for (std::size_t line = 0; line < at && line < text.size();) {
    std::size_t p = line;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    // Eight characters take in the blank after the word, so `packages` or `package_x` is no
    // statement; near the text's end `substr` just gives fewer.
    if (text.substr(p, 8) == "package " || text.substr(p, 8) == "package\t") {
      p += 8;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      std::size_t e = p;
      while (e < text.size() && name_byte(text[e])) ++e;
      // A later statement replaces an earlier one. A name starting at or after `at` is not yet in
      // effect, and a statement without a name leaves the package as it was.
      if (e > p && p < at) package = std::string(text.substr(p, e - p));
    }
    const std::size_t next = text.find('\n', line);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  return package;
}

std::vector<std::string> module_parts(std::string_view module) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // `<=` lets a trailing separator yield its empty last part: `Foo::` gives `Foo` and an empty
  // string, and an empty module gives one empty part, so the result always has an element.
  while (from <= module.size()) {
    const std::size_t sep = module.find("::", from);
    parts.emplace_back(module.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from));
    if (sep == std::string_view::npos) break;
    from = sep + 2;
  }
  return parts;
}

// Decides whether the parts may become path components: with word bytes only, none can be `..` or
// hold a slash, so the object path built from them stays below `auto`.
bool plain_module(const std::vector<std::string>& parts) {
  return !parts.empty() && std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
    return !p.empty() && std::all_of(p.begin(), p.end(), word_byte);
  });
}

// Whether `bytes` holds `qualified` as a string C code would pass: in a
// shared object ended by NUL, not the tail of a longer word (a tail after
// `::`, where the linker merged it into a longer name, still counts); in a
// source, between double quotes.
bool names_in_object(std::string_view bytes, std::string_view qualified) {
  for (std::size_t at = bytes.find(qualified); at != std::string_view::npos; at = bytes.find(qualified, at + 1)) {
    const std::size_t end = at + qualified.size();
    // A rejected hit only moves the search on: `Foo::bar` inside `Foo::bar_all` is followed by
    // `_`, not NUL, but a later copy may still match.
    if (end < bytes.size() && bytes[end] == '\0' && (at == 0 || !word_byte(bytes[at - 1]))) return true;
  }
  return false;
}
bool names_in_source(std::string_view bytes, std::string_view qualified) {
  // Both quotes belong to the needle and do the work of word boundaries: `"Foo::barn"` does not
  // hold `"Foo::bar"`.
  const std::string quoted = "\"" + std::string(qualified) + "\"";
  return bytes.find(quoted) != std::string_view::npos;
}

} // namespace compiled_code

// Searches the raw text without lexing it, so a loader call mentioned in a comment or a string
// counts too. The `XSLoader::load` hits come before the `bootstrap` ones, whatever their order in
// the text, and duplicates stay.
std::vector<CompiledLoad> compiled_loads(std::string_view text) {
  std::vector<CompiledLoad> out;
  const auto add = [&](std::optional<std::string> module, std::size_t at) {
    std::string caller = compiled_code::package_at(text, at);
    // Braced initialisers run left to right, so `caller` is copied for a missing module before it
    // is moved from.
    out.push_back({module ? std::move(*module) : caller, std::move(caller)});
  };
  // `XSLoader::load('Foo', $VERSION)`, `XSLoader::load()` (the caller's
  // package), `DynaLoader::bootstrap Foo`, `bootstrap Foo $VERSION`.
  for (const std::string_view call : {std::string_view("XSLoader::load"), std::string_view("bootstrap")}) {
    for (std::size_t at = text.find(call); at != std::string_view::npos; at = text.find(call, at + call.size())) {
      const std::size_t after = at + call.size();
      // A longer word such as `bootstrap_inherit` is another sub.
      if (after < text.size() && compiled_code::word_byte(text[after])) continue;
      if (call == "bootstrap" && at > 0 && compiled_code::word_byte(text[at - 1])) continue;
      // `Foo->bootstrap` and `__PACKAGE__->bootstrap`: the class before the arrow.
      if (call == "bootstrap" && at >= 2 && text.substr(at - 2, 2) == "->") {
        // Walks back from the arrow over the class name: in `Foo->bootstrap`, `at` is 5 and `from`
        // goes from 3 to 0, leaving `Foo`.
        std::size_t from = at - 2;
        while (from > 0 && compiled_code::name_byte(text[from - 1])) --from;
        add(navigation::normalize_bootstrap_module(text.substr(from, at - 2 - from), compiled_code::package_at(text, at)), at);
        continue;
      }
      // Another package's `bootstrap`, as in `Foo::bootstrap`, is no loader; 12 is the length of
      // `DynaLoader::`.
      if (call == "bootstrap" && at >= 2 && text.substr(at - 2, 2) == "::" &&
          !(at >= 12 && text.substr(at - 12, 12) == "DynaLoader::"))
        continue;
      std::size_t p = after;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
      if (p < text.size() && text[p] == '(') ++p;
      const auto argument = navigation::parse_bootstrap_argument(text, p, compiled_code::package_at(text, at));
      add(argument ? std::optional<std::string>(argument->module) : std::nullopt, at);
    }
  }
  return out;
}

std::optional<std::filesystem::path> compiled_code_naming(const std::filesystem::path& module_path,
                                                          std::string_view text, std::string_view package,
                                                          std::string_view name, const base::PathRoots& roots) {
  if (roots.empty() || package.empty() || name.empty()) return std::nullopt;
  const auto loads = compiled_loads(text);
  if (loads.empty()) return std::nullopt;
  const std::string qualified = std::string(package) + "::" + std::string(name);
  // Loads often share candidate paths; each is read once. Answering false on a repeat loses
  // nothing, since a first hit has already returned.
  std::set<std::filesystem::path> tried;
  const auto holds = [&](const std::filesystem::path& file, bool object) {
    if (!tried.insert(file).second) return false;
    const auto read = base::read_file_inside(file, roots, base::FileReadOptions{.max_bytes = kMaxCompiledBytes});
    if (!read) return false;
    return object ? compiled_code::names_in_object(*read, qualified) : compiled_code::names_in_source(*read, qualified);
  };
  // The module's own folder is searched for sources even when every load is skipped below for its
  // module name.
  std::set<std::filesystem::path> source_folders{module_path.parent_path()};
  for (const auto& load : loads) {
    const auto parts = compiled_code::module_parts(load.module);
    if (!compiled_code::plain_module(parts)) continue;
    // For `Foo::Bar` this becomes `auto/Foo/Bar/Bar.so`: the last part is both folder and file
    // name.
    std::filesystem::path object = "auto";
    for (const auto& part : parts) object /= part;
    object /= parts.back() + ".so";
    // XSLoader's root: the calling file's path less as many parts as the
    // calling package has; DynaLoader's: each folder of the search path.
    std::filesystem::path root = module_path;
    // From `/w/lib/Foo/Bar.pm` with caller `Foo::Bar`, two steps up give `/w/lib`. A relative path
    // with too few folders stops the climb early.
    for (std::size_t n = compiled_code::module_parts(load.caller).size(); n > 0 && root.has_parent_path(); --n)
      root = root.parent_path();
    if (holds(root / object, true)) return root / object;
    for (const auto& other : roots.roots())
      if (holds(other / object, true)) return other / object;
    source_folders.insert(root);
    if (root.has_parent_path()) source_folders.insert(root.parent_path());
  }
  // Reached only when no shared object of any load matched, so an object is preferred to a source.
  for (const auto& folder : source_folders) {
    // `holds` limits what is read, not what is listed, so a folder outside the roots is dropped
    // before its entries are fetched.
    if (!roots.contains(folder)) continue;
    std::size_t seen = 0;
    for (const auto& entry : base::directory_entry_names(folder.string())) {
      if (!entry.ends_with(".xs") && !entry.ends_with(".c")) continue;
      // Counts only `.xs` and `.c` entries, afresh for each folder: the 65th ends that folder's
      // scan, not the search.
      if (++seen > 64) break;
      if (holds(folder / entry, false)) return folder / entry;
    }
  }
  return std::nullopt;
}

std::string compiled_caller_reason(std::string_view package, std::string_view name,
                                   const std::filesystem::path& named_in, char sigil) {
  // The quote opened here closes after the name below: `$` with `Coro::State` and `diehook` gives
  // `reads '$Coro::State::diehook' by name`.
  const std::string what = sigil ? "reads '" + std::string(1, sigil) : std::string("calls '");
  return "compiled code " + what + std::string(package) + "::" + std::string(name) + "' by name (" +
         named_in.string() + ")";
}

} // namespace vandrel::ide::rename

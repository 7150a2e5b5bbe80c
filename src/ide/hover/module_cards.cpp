// Pragma and module cards.
#include "ide/hover/module_cards.hpp"

#include "base/concat.hpp"
#include "perl/modules/module_path.hpp"

#include "ide/perldoc/documentation_target.hpp"

#include <array>

namespace vandrel::ide::hover {

namespace {

// One built-in card. The views point at string literals, so rows own nothing. An empty
// requires_version leaves the version line out of the card.
struct PragmaRow {
  std::string_view name;
  std::string_view requires_version;
  std::string_view summary;
  std::string_view description;
};

// The array size must follow the rows: an extra row fails to compile, while a removed one leaves a
// blank row with an empty name at the end. Names are distinct, so the order of rows does not
// affect the result.
constexpr std::array<PragmaRow, 13> kPragmaRows{{
    {"lib", "", "Add directories to @INC at compile time", "Prepends directories to `@INC` so that subsequent `use` and `require` statements can find modules there.\n\n**Example**: `use lib '/path/to/modules';`\n**Relative path**: `use lib 'lib';` — adds `./lib` to `@INC`.\n\nOften used in test files: `use lib 't/lib';`"},
    {"utf8", "v5.6", "Treat the source file as UTF-8 encoded", "Tells the Perl parser that the source code is encoded in UTF-8. Allows Unicode identifiers, string literals, and comments in the source file. Does **not** affect how STDIN/STDOUT/STDERR handle encoding — use `binmode(STDOUT, ':utf8')` or `open` with `:utf8` layer for that.\n\n**Common usage**: `use utf8;` at the top of files with non-ASCII identifiers or string constants."},
    {"vars", "", "Pre-declare package (global) variables", "Pre-declares package global variables so they can be used under `use strict 'vars'` without a full package-qualified name. This is a legacy pragma — prefer `our $var;` in modern code.\n\n**Example**: `use vars qw($VERSION @EXPORT);`\n\n**Modern alternative**: `our $VERSION; our @EXPORT;`"},
    {"base", "", "Establish ISA relationship (legacy — prefer parent pragma)", "Sets up inheritance by loading parent modules and updating `@ISA`. Legacy alternative to `use parent`.\n\n**Example**: `use base 'Animal';` or `use base qw(Animal Printable);`\n\n**Preferred alternative**: `use parent qw(...);` — cleaner semantics without the `$VERSION`/`@EXPORT` side-effects of `use base`."},
    {"strict", "", "Enable strict variable/subroutine/reference checking", "Restricts unsafe Perl constructs. Enables compile-time errors for undeclared variables (`vars`), bareword subroutine names (`subs`), and symbolic references (`refs`). Use `use strict;` to enable all three categories at once, or `use strict 'vars'` for individual categories.\n\n**Common usage**: Always include `use strict;` at the top of every Perl file."},
    {"locale", "", "Enable locale-aware string operations", "Makes string comparisons, case conversion, and character classification functions use the current system locale settings (LC_CTYPE, LC_COLLATE, etc.).\n\n**Note**: Locale handling can cause subtle encoding issues. Prefer Unicode semantics with `use utf8;` and `use feature 'unicode_strings';` where possible.\n\n**Example**: `use locale;`"},
    {"parent", "v5.10.1", "Establish ISA relationship with parent classes", "Sets up inheritance by loading the listed modules and pushing them into `@ISA`. The modern replacement for `use base`.\n\n**Example**: `use parent 'Animal';` or `use parent qw(Animal Printable);`\n\nUnlike `use base`, `parent` always `require`s the parent modules and does not set `$VERSION` or `@EXPORT` by default."},
    {"feature", "v5.10", "Enable experimental or version-specific Perl features", "Enables named language features that are off by default. Key features:\n- `say` — like `print` but appends a newline (v5.10+)\n- `state` — persistent lexical variables (v5.10+)\n- `signatures` — formal subroutine signatures (stable v5.36+)\n- `try` — `try`/`catch` exception handling (experimental v5.34+)\n- `class` — native OO with `class`/`method`/`field` (v5.38+)\n- `defer` — `defer` blocks run at scope exit (v5.36+)\n\nFeatures are also enabled implicitly by `use v5.XX;` version declarations.\n\n**Example**: `use feature 'say', 'state';`"},
    {"autodie", "v5.10.1", "Automatic exception throwing on system call failures", "Replaces built-in functions (`open`, `close`, `read`, `write`, `system`, `exec`, etc.) with versions that automatically `die` on failure, eliminating boilerplate `or die` checks.\n\n**Example**: `use autodie;` — all builtins now throw on error.\n**Selective**: `use autodie qw(open close);` — only specified functions.\n\nExceptions are `autodie::exception` objects with detailed failure information."},
    {"warnings", "", "Enable runtime and compile-time warnings", "Enables a wide range of optional warnings about potentially dangerous or deprecated code patterns. Categories include: `numeric`, `uninitialized`, `deprecated`, `syntax`, `misc`, and many more.\n\nUse `use warnings;` to enable all warnings, or `use warnings 'uninitialized'` for specific categories. Use `no warnings 'once'` to suppress individual categories.\n\n**Common usage**: Always pair with `use strict;`."},
    {"constant", "", "Declare compile-time constants", "Creates named constants that are inlined at compile time, making them more efficient than regular variables and preventing accidental reassignment.\n\n**Single constant**: `use constant PI => 3.14159;`\n**Multiple constants**: `use constant { MAX => 100, MIN => 0 };`\n\nConstants are accessed without a sigil: `print PI;` or `print MAX;`.\nThey cannot be interpolated directly in strings — use `@{[PI]}` as a workaround."},
    {"encoding", "v5.6", "Set source encoding (legacy — prefer utf8 pragma)", "Specifies the character encoding of the Perl source file and optionally sets default I/O encoding. This pragma is **deprecated** — prefer `use utf8;` for source encoding.\n\n**Example**: `use encoding 'utf8';`\n\n**Preferred alternative**: `use utf8;` for source + explicit `binmode` calls for I/O encoding."},
    {"Exporter", "", "Default symbol exporter for Perl modules", "Provides the standard mechanism for modules to export symbols into the caller's namespace. Configure `@EXPORT` and `@EXPORT_OK` to control what gets exported.\n\n**Typical usage**:\n```perl\nuse Exporter 'import';\nour @EXPORT_OK = qw(helper_fn);\n```\n\nOr via inheritance: `use parent 'Exporter';`"},
}};

// Both site prefixes must keep their final slash, since the module name is appended directly.
constexpr std::string_view kPerldocSite = "https://perldoc.perl.org/";
constexpr std::string_view kModuleSite = "https://metacpan.org/pod/";

// The links are built from the name the documentation target holds, not from the argument. If no
// target can be made for the name, the result is an empty string, which callers append as it is.
std::string module_card_links(std::string_view module) {
  const auto target = perldoc::PerlDocumentationTarget::with_section(module, std::nullopt);
  if (!target) return {};
  return base::concat("[View on MetaCPAN](", kModuleSite, target->module(), ") • [Open virtual perldoc](",
                      target->perldoc_uri(), ")");
}

} // namespace

// Linear search by exact, case-sensitive name: "strict" has a card, "Strict" has none. Without a
// card, choose_hover turns the name into a module request.
std::optional<std::string> build_pragma_hover(std::string_view name) {
  for (const auto& row : kPragmaRows) {
    if (row.name != name) continue;
    const auto target = perldoc::PerlDocumentationTarget::with_section(name, std::nullopt);
    // The closing links need a target, so without one there is no card at all, even though the row
    // matched.
    if (!target) return std::nullopt;
    std::string card = base::concat("**Pragma: `", row.name, "`**\n\n_", row.summary, "_\n\n", row.description);
    // For "parent" this adds a line requiring Perl v5.10.1; "strict" has no version and gets no
    // such line.
    if (!row.requires_version.empty()) base::append(card, "\n\n**Requires**: Perl ", row.requires_version);
    base::append(card, "\n\n[perldoc ", target->module(), "](", kPerldocSite, target->module(),
                 ") | [Open virtual perldoc](", target->perldoc_uri(), ")");
    return card;
  }
  return std::nullopt;
}

// Card for a resolved module. The pod is only borrowed and may be null, in which case the card is
// just the heading, the location and the links.
std::string module_found_card(std::string_view module, std::string_view module_uri, const perl::PodDoc* pod) {
  std::string_view display = module_uri;
  if (display.substr(0, 7) == "file://") display.remove_prefix(7);
  std::string card =
      base::concat("**", module, "**\n\n`", display, "`\n\n[Go to module](", module_uri, ") • ", module_card_links(module));
  // The separator is drawn only when a section follows, so documentation with neither a synopsis
  // nor a description adds nothing.
  if (pod && (pod->synopsis || pod->description)) {
    card += "\n\n---\n\n";
    if (pod->synopsis) {
      card += "## Synopsis\n\n```perl\n";
      card += *pod->synopsis;
      card += "\n```";
    }
    if (pod->description) {
      // The separator above already ends in a blank line, so another is needed only after a
      // synopsis.
      if (pod->synopsis) card += "\n\n";
      card += "## Description\n\n";
      card += *pod->description;
    }
  }
  return card;
}

// Builds its text from the arguments alone and looks nothing up: the paths are listed in the order
// given, and use_system_inc only selects the word shown.
std::string module_not_found_card(std::string_view module, const std::vector<std::string>& include_paths,
                                  bool use_system_inc) {
  std::string card = "**";
  card += module;
  card += "**\n\nNot found in workspace or configured include paths.\n\n**Searched paths**:\n";
  if (include_paths.empty()) {
    card += "- No include paths configured";
  } else {
    for (std::size_t i = 0; i < include_paths.size(); ++i) {
      // The newline goes before each path but the first, so the list ends without one and the next
      // heading brings its own blank line, just as after the text for an empty list.
      if (i) card += '\n';
      card += "- `" + include_paths[i] + "`";
    }
  }
  card += "\n\n**System `@INC`**: ";
  card += use_system_inc ? "enabled" : "disabled";
  card += "\n\n**Next steps**: install `";
  card += module;
  card += "` (for example, `cpanm ";
  card += module;
  card += "`) or add the directory that contains it to `.vandrel.toml` `include_paths`.\n\n";
  card += module_card_links(module);
  return card;
}

// Tries the full name first, then the name without its last segment, which covers a cursor on a
// qualified function: "List::Util::first" falls back to "List::Util". Only when both fail is the
// not-found card built.
std::string build_module_hover(std::string_view module, const ModuleLookup& lookup) {
  // An overlong name gives an empty string before any callback runs, so callers must be ready for
  // a card without text.
  if (perl::module_name_too_long(module)) return {};
  std::string_view shown = module;
  // An unset resolve callback counts as not found instead of being called.
  std::optional<std::string> uri = lookup.resolve ? lookup.resolve(module) : std::nullopt;
  if (!uri) {
    const auto sep = module.rfind("::");
    // Position 0 is excluded because "::Foo" would leave an empty package name. Only one segment
    // is dropped: "A::B::C" tries "A::B" but not "A".
    if (sep != std::string_view::npos && sep > 0) {
      const std::string_view package = module.substr(0, sep);
      // The title changes only when the package resolves, so the found card names what its link
      // opens.
      if ((uri = lookup.resolve ? lookup.resolve(package) : std::nullopt)) shown = package;
    }
  }
  // The name as it was asked for is reported here, not the shortened package.
  if (!uri) return module_not_found_card(module, lookup.include_paths, lookup.use_system_inc);
  // Documentation is read only once a URI is known, and from the module that resolved. The local
  // optional outlives the call below, which receives a pointer into it, or null when there is
  // nothing to show.
  std::optional<perl::PodDoc> pod = lookup.read_pod ? lookup.read_pod(*uri) : std::nullopt;
  return module_found_card(shown, *uri, pod ? &*pod : nullptr);
}

} // namespace vandrel::ide::hover

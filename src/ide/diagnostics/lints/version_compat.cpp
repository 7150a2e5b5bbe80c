// Constructs the file's declared Perl version (its top-level `use VERSION`)
// cannot run as written: features not enabled where they are used,
// `builtin::` functions newer than the version, and smartmatch and
// given/when, deprecated from 5.38 and removed in 5.42. Constructs that a
// loaded module supplies (Try::Tiny's try, Object::Pad's class, features
// turned on by `use experimental`) are no version problem.
#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/walker.hpp"
#include "perl/pragmas/perl_version.hpp"
#include "perl/pragmas/pragma_map.hpp"

#include "base/white_space.hpp"

#include <algorithm>
#include <set>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

// The defaulted comparison goes by member order, major before minor, and numerically, so 5.8 is
// below 5.36. Swapping the members would break each version test here.
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

std::string show(Version v) { return "v" + std::to_string(v.major) + "." + std::to_string(v.minor); }

// Called with the module text of each top-level `use`, so it must tell `use v5.36` from `use
// strict`.
std::optional<Version> parse_version_text(std::string_view text) {
  // A cheap first filter: `strict` stops here, while a name such as `vars` passes on its first
  // letter and is left to the parser to judge.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == 'v')) return std::nullopt;
  const auto v = perl::parse_perl_version(text);
  if (!v) return std::nullopt;
  // Only major and minor are kept, so releases that differ in the third part compare equal.
  return Version{v->major, v->minor};
}

// Expects the name without its `builtin::` prefix. A name in neither list is taken to need 5.40,
// so a function missing from the tables is reported for older declared versions.
Version builtin_min_version(std::string_view name) {
  static constexpr std::string_view k536[] = {"true",    "false",   "is_bool", "weaken", "unweaken",
                                              "is_weak", "blessed", "refaddr", "reftype", "created_as_string",
                                              "created_as_number", "stringify", "ceil", "floor", "indexed", "trim"};
  if (std::find(std::begin(k536), std::end(k536), name) != std::end(k536)) return {5, 36};
  if (name == "is_tainted" || name == "export_lexically") return {5, 38};
  return {5, 40};
}

// Turns one argument of `use builtin` as written in the source into names: either a `qw(...)` list
// or a single word with its quotes removed.
std::vector<std::string> builtin_import_names(std::string_view arg) {
  arg = base::trim(arg, base::unicode_white_space);
  std::vector<std::string> out;
  if (arg.size() > 3 && arg.starts_with("qw(") && arg.ends_with(")")) {
    // Drops the three characters `qw(` and the closing one: `qw(true trim)` has 13, so the nine
    // from index 3 remain, `true trim`. For `qw()` nothing remains and the result is an empty
    // list.
    std::string_view inner = arg.substr(3, arg.size() - 4);
    std::size_t i = 0;
    while (i < inner.size()) {
      while (i < inner.size() && std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
      std::size_t j = i;
      while (j < inner.size() && !std::isspace(static_cast<unsigned char>(inner[j]))) ++j;
      // With white space at the end of the list `j` equals `i`, and no empty name is added.
      if (j > i) out.emplace_back(inner.substr(i, j - i));
      i = j;
    }
    return out;
  }
  while (!arg.empty() && (arg.front() == '\'' || arg.front() == '"')) arg.remove_prefix(1);
  while (!arg.empty() && (arg.back() == '\'' || arg.back() == '"')) arg.remove_suffix(1);
  // An argument of quotes alone yields an empty string here, which is why callers test for empty
  // names.
  out.emplace_back(arg);
  return out;
}

// Words of a `use` argument list: quoted words and qw() lists.
std::vector<std::string> argument_words(const std::vector<std::string>& args) {
  // Splits at each character that cannot be part of a word, so `qw(say state)` gives `qw`, `say`
  // and `state`. The extra `qw` does no harm, as no check asks for a feature of that name.
  std::vector<std::string> out;
  for (const auto& a : args) {
    std::string word;
    for (char c : a) {
      // The hyphen stays in the word so that `-signatures` can be matched whole, and the colon so
      // that qualified names stay in one piece.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-') word += c;
      else {
        if (!word.empty()) out.push_back(word);
        word.clear();
      }
    }
    if (!word.empty()) out.push_back(word);
  }
  return out;
}

// Features supplied file-wide by loaded modules rather than by `use feature`.
std::set<std::string, std::less<>> module_features(const parser::Node& root) {
  // Walks the whole tree, so a module loaded inside a block or sub supplies its features to the
  // entire file. This can only silence reports, not cause them.
  std::set<std::string, std::less<>> out;
  walk_node(root, [&out](const parser::Node& node) {
    const auto* use = node.kind.get_if<k::Use>();
    if (!use) return;
    // `use Module VERSION` keeps its version in the module text.
    const std::string_view m = std::string_view(use->module).substr(0, use->module.find(' '));
    if (m == "Try::Tiny" || m == "TryCatch" || m == "Syntax::Keyword::Try" || m == "Feature::Compat::Try" ||
        m == "Try::Catch" || m == "Nice::Try")
      out.insert("try");
    else if (m == "Object::Pad" || m == "Feature::Compat::Class") out.insert("class");
    else if (m == "Syntax::Keyword::Defer" || m == "Feature::Compat::Defer") out.insert("defer");
    else if (m == "experimental") {
      for (auto& w : argument_words(use->args)) {
        // The checks ask for `switch` for both smartmatch and given/when, so the `experimental`
        // name is mapped to it; without this, `use experimental 'smartmatch'` would not count.
        if (w == "smartmatch") w = "switch";
        // Likewise the postfix dereference check asks for `postderef_qq`.
        if (w == "postderef") w = "postderef_qq";
        out.insert(w);
      }
    } else if (m == "Mojo::Base" || m == "Mojolicious::Lite" || m == "Modern::Perl" || m == "common::sense") {
      // These modules count as turning on all three features, while signatures need the explicit
      // `-signatures` argument.
      out.insert({"say", "state", "switch"});
      for (const auto& w : argument_words(use->args))
        if (w == "-signatures") out.insert("signatures");
    }
  });
  return out;
}

// The `builtin::` functions the file tests for before it calls them
// (`defined &builtin::NAME`, `exists &builtin::NAME`,
// `builtin->can('NAME')`): a call it makes is one an older perl skips.
std::vector<std::string> probed_builtins(std::string_view source) {
  // Searches the raw text rather than the tree, so a probe in a comment or string counts too. The
  // names are returned without their prefix and may repeat.
  std::vector<std::string> out;
  const auto name_at = [&](std::size_t at) {
    std::size_t end = at;
    while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
    // Nothing is added when no word character follows, as with a name built at run time.
    if (end > at) out.emplace_back(source.substr(at, end - at));
  };
  for (std::size_t at = source.find("&builtin::"); at != std::string_view::npos;
       at = source.find("&builtin::", at + 1)) {
    // Looks backwards from the `&`: for `defined(&builtin::trim)` the text before is `defined(`,
    // which becomes `defined` once the parenthesis is dropped. The name then starts ten characters
    // on, the length of `&builtin::`.
    std::string_view before = base::trim_end(source.substr(0, at), base::unicode_white_space);
    if (before.ends_with('(')) before = base::trim_end(before.substr(0, before.size() - 1), base::unicode_white_space);
    if (before.ends_with("defined") || before.ends_with("exists")) name_at(at + 10);
  }
  for (std::size_t at = source.find("builtin->can("); at != std::string_view::npos;
       at = source.find("builtin->can(", at + 1)) {
    // Skips the 13 characters of `builtin->can(`; the loop below then steps over blanks and the
    // opening quote.
    std::size_t q = at + 13;
    while (q < source.size() && (source[q] == ' ' || source[q] == '\'' || source[q] == '"')) ++q;
    name_at(q);
  }
  return out;
}

// Filled in once by check_version_compat before the walk and only read by the checks after that.
struct VersionContext {
  Version declared;
  // Names imported one by one by a top-level `use builtin`; a call to `builtin::` plus such a name
  // is not reported again, since the import itself is checked.
  std::vector<std::string> imported_builtins;
  std::vector<std::string> probed_builtins;
  // Set by `use builtin` with no arguments or with a `:` tag. What that brings in is not listed by
  // name, so it silences the check on each `builtin::` call.
  bool builtin_bundle = false;
  std::set<std::string, std::less<>> supplied;
  const perl::PragmaMap* map = nullptr;
};

std::string update_text(Version d, Version r) { return "Update 'use " + show(d) + "' to 'use " + show(r) + "'"; }

// A construct the declared version predates, or one whose feature is off.
// Never suggests a lower version: at or above the required one, the
// feature is what is missing.
Diagnostic requirement(base::ByteSpan span, std::string_view name, Version declared, Version required,
                       std::string_view feature) {
  // With v5.36 declared and `say` switched off, an update to v5.10 would be a step back, so the
  // advice names the feature instead.
  if (declared >= required && !feature.empty()) {
    return make_diagnostic(span, DiagnosticSeverity::Warning, "PL900",
                           "'" + std::string(name) + "' needs feature '" + std::string(feature) +
                               "', which is not enabled here; declared version is " + show(declared),
                           "Add 'use feature \"" + std::string(feature) + "\";'");
  }
  std::string suggestion = update_text(declared, required);
  if (!feature.empty()) suggestion += " or add 'use feature \"" + std::string(feature) + "\";'";
  return make_diagnostic(span, DiagnosticSeverity::Warning, "PL900",
                         "'" + std::string(name) + "' requires Perl " + show(required) + "+; declared version is " +
                             show(declared),
                         std::move(suggestion));
}

// Tests the newest range first. From 5.38 on the construct is reported even where the `switch`
// feature is on; below that, only where it is off.
void switch_construct(base::ByteSpan span, bool smartmatch, const VersionContext& c, bool switch_on,
                      DiagnosticList& out, std::string_view name) {
  const Version d = c.declared;
  const std::string what = smartmatch ? "smartmatch operator `~~`" : "'given/when/default'";
  const std::string advice =
      smartmatch ? "Replace smartmatch `~~` with `if` / `elsif`, `grep`, or `any` from List::Util; this operator is "
                 : "Refactor `given` / `when` / `default` to `if` / `elsif` or another supported control-flow form; "
                   "this feature is ";
  if (d >= Version{5, 42} || d.major > 5) {
    out.push_back(make_diagnostic(span, DiagnosticSeverity::Error, "PL900",
                                  what + " was removed in Perl v5.42; declared version is " + show(d),
                                  advice + "removed in v5.42."));
  } else if (d >= Version{5, 38}) {
    out.push_back(make_diagnostic(span, DiagnosticSeverity::Warning, "PL900",
                                  what + " is deprecated starting in Perl v5.38; declared version is " + show(d),
                                  advice + "deprecated in v5.38."));
  } else if (!switch_on) {
    // With v5.8 declared this suggests v5.10 or the feature; with a later version it asks for the
    // feature alone.
    out.push_back(requirement(span, name, d, {5, 10}, "switch"));
  }
}

// Judges one node by its kind and leaves its children to the caller's walk. `cursor` is shared by
// the nodes of that walk.
void check_node(const parser::Node& node, const VersionContext& c, perl::PragmaQueryCursor& cursor, DiagnosticList& out) {
  const auto state = [&] { return cursor.state_for_offset(node.location.start); };
  const auto on = [&](std::string_view feature) {
    if (c.supplied.contains(feature)) return true;
    const perl::PragmaState s = state();
    return s.has_feature(feature) || std::find(s.features.begin(), s.features.end(), feature) != s.features.end();
  };
  const Version d = c.declared;
  const base::ByteSpan span = node.location;
  if (const auto* vd = node.kind.get_if<k::VariableDeclaration>()) {
    // `my`, `our` and the other declarators need no feature and pass without a lookup.
    if (vd->declarator == "state" && !on("state")) out.push_back(requirement(span, "state", d, {5, 10}, "state"));
  } else if (const auto* b = node.kind.get_if<k::Binary>()) {
    if (b->op == "isa" && !on("isa")) out.push_back(requirement(span, "isa", d, {5, 36}, "isa"));
    else if (b->op == "~~") switch_construct(span, true, c, on("switch"), out, "smartmatch operator `~~`");
  } else if (const auto* u = node.kind.get_if<k::Unary>()) {
    if (u->op == "->@*" || u->op == "->%*" || u->op == "->$*" || u->op == "->@[" || u->op == "->@{") {
      // Always on from 5.24.
      if (d < Version{5, 24} && !on("postderef_qq") && !c.supplied.contains("postderef"))
        out.push_back(requirement(span, "postfix deref", d, {5, 20}, "postderef"));
    }
  } else if (node.kind.is<k::Defer>()) {
    if (!on("defer")) out.push_back(requirement(span, "defer", d, {5, 36}, "defer"));
  } else if (node.kind.is<k::Try>()) {
    if (!on("try")) out.push_back(requirement(span, "try/catch", d, {5, 34}, "try"));
  } else if (node.kind.is<k::Given>() || node.kind.is<k::When>() || node.kind.is<k::Default>()) {
    const std::string_view name = node.kind.is<k::Given>() ? "given" : node.kind.is<k::When>() ? "when" : "default";
    switch_construct(span, false, c, on("switch"), out, name);
  } else if (const auto* sub = node.kind.get_if<k::Subroutine>()) {
    // Signatures can be recorded as a feature or as the state's own flag, and either is enough.
    if (sub->signature && !on("signatures") && !state().signatures)
      out.push_back(requirement(span, "subroutine signatures", d, {5, 36}, "signatures"));
  } else if (const auto* call = node.kind.get_if<k::FunctionCall>()) {
    if (call->name == "say" && !on("say")) out.push_back(requirement(span, "say", d, {5, 10}, "say"));
    else if (call->name.size() >= 9 && call->name.starts_with("builtin::")) {
      // Strips the prefix as often as it is repeated, since the version table and the import and
      // probe lists hold bare names.
      std::string_view rest = call->name;
      while (rest.starts_with("builtin::")) rest.remove_prefix(9);
      // Under v5.36 `builtin::trim` passes, as it needs 5.36, while `builtin::is_tainted` needs
      // 5.38 and is reported unless imported, bundled or probed.
      const Version r = builtin_min_version(rest);
      const auto listed = [rest](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), rest) != names.end();
      };
      if (d < r && !c.builtin_bundle && !listed(c.imported_builtins) && !listed(c.probed_builtins))
        out.push_back(requirement(span, call->name, d, r, ""));
    }
  } else if (const auto* use = node.kind.get_if<k::Use>()) {
    if (use->module != "builtin") return;
    if (use->args.empty()) {
      // Without arguments the statement itself is taken to need 5.40, whatever functions are
      // called later.
      if (d < Version{5, 40}) out.push_back(requirement(span, "use builtin", d, {5, 40}, ""));
      return;
    }
    for (const auto& arg : use->args) {
      for (const auto& name : builtin_import_names(arg)) {
        // The default for a `:` tag that does not parse as a version. A tag such as `:5.38` sets
        // the requirement to 5.38, and a plain name takes its own from the table.
        Version r{5, 40};
        if (!name.empty() && name[0] == ':') {
          if (const auto v = perl::parse_dotted_version(std::string_view(name).substr(1))) r = {v->major, v->minor};
        } else if (!name.empty()) r = builtin_min_version(name);
        if (d < r) out.push_back(requirement(span, "use builtin " + arg, d, r, ""));
      }
    }
  } else if (node.kind.is<k::Class>()) {
    if (!on("class")) out.push_back(requirement(span, "class", d, {5, 38}, "class"));
  }
}

} // namespace

// Works in two steps: the top-level statements give the declared version and the builtin imports,
// then one walk over the tree checks each node against them.
void check_version_compat(const parser::Node& root, std::string_view source, const perl::PragmaMap& map,
                          DiagnosticList& out) {
  const auto* program = root.kind.get_if<k::Program>();
  if (!program) return;
  VersionContext c;
  bool declared = false;
  // Only direct children of the program are read, so a `use VERSION` inside a block does not
  // change what the file declares.
  for (const auto& s : program->statements) {
    const auto* use = s.kind.get_if<k::Use>();
    if (!use) continue;
    if (const auto v = parse_version_text(use->module)) {
      // With several declarations the highest wins, wherever it stands: `use v5.10` and `use
      // v5.36` together give 5.36 for the whole file.
      if (!declared || *v > c.declared) c.declared = *v;
      declared = true;
    }
    if (use->module != "builtin") continue;
    if (use->args.empty()) c.builtin_bundle = true;
    for (const auto& arg : use->args)
      for (auto& name : builtin_import_names(arg)) {
        if (name.empty()) continue;
        // A tag stands for a set of functions, so it counts as the bundle and is not kept as a
        // name.
        if (name[0] == ':') c.builtin_bundle = true;
        else if (std::find(c.imported_builtins.begin(), c.imported_builtins.end(), name) == c.imported_builtins.end())
          c.imported_builtins.push_back(std::move(name));
      }
  }
  // Without a declared version there is nothing to compare with, so the file gets no reports, and
  // the searches below are skipped.
  if (!declared) return;
  c.supplied = module_features(root);
  c.probed_builtins = probed_builtins(source);
  c.map = &map;
  // Made once for the whole walk and handed to each check; `map` must stay alive until the walk
  // ends.
  perl::PragmaQueryCursor cursor(map);
  walk_node(root, [&](const parser::Node& node) { check_node(node, c, cursor, out); });
}

} // namespace vandrel::ide::diagnostics

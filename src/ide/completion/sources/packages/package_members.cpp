/*
 * Completes a prefix that holds "::" with members of the package named before its last "::".
 * add_package_completions splits the prefix, then draws on the document's own symbols, on the
 * workspace index, and, only if those two added nothing, on a small built-in table of core module
 * functions. Each source skips labels already in the item list, so an earlier source wins over a
 * later one. For the index, collect_all_package_members finds a package's ancestors by itself,
 * while collect_lineage_members takes a ready-made list; both gather one package at a time through
 * member_collect_own and share one set of names across packages, so the order of the packages
 * decides which definition is kept.
 */
#include "ide/completion/sources/packages/package_members.hpp"

#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/package_models.hpp"
#include "ide/completion/sources/packages/reachability.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <unordered_set>

namespace vandrel::ide::completion {

namespace {

using semantic::SymbolKind;

// Matched against the raw kind byte of index symbols; document symbols are brought to the same
// numbering with semantic::to_byte before member_is_variable sees them.
constexpr std::uint8_t kMemberScalar = 0, kMemberArray = 1, kMemberHash = 2, kMemberSub = 6, kMemberMethod = 7,
                       kMemberConstant = 9, kMemberExport = 11;

// Relies on the three variable kinds being the lowest values, 0 to 2; a kind added below
// kMemberSub must not slip into that range unless it is a variable.
bool member_is_variable(std::uint8_t kind) { return kind <= kMemberHash; }

struct KnownExport {
  std::string_view module;
  std::string_view name;
  std::string_view description;
};

// Rows are offered in table order. The count is part of the type, so a new row needs it raised:
// more rows than the count do not compile, and fewer leave blank rows at the end.
constexpr std::array<KnownExport, 39> kKnownModuleExports{{
    {"Cwd", "getcwd", "Return the current working directory."},
    {"Cwd", "abs_path", "Return the absolute path for a file or directory."},
    {"Cwd", "realpath", "Return the canonicalized path with symlinks resolved."},
    {"utf8", "encode", "Encode SCALAR in place from Unicode to UTF-8 bytes; clears the UTF-8 flag."},
    {"utf8", "decode", "Decode SCALAR in place from UTF-8 bytes to Unicode; sets the UTF-8 flag on success."},
    {"utf8", "is_utf8", "Return true if the UTF-8 flag is set on SCALAR."},
    {"utf8", "valid",
     "Return true if the internal UTF-8 state of SCALAR is consistent (valid UTF-8 with flag on, or raw bytes with "
     "flag off)."},
    {"utf8", "upgrade", "Convert SCALAR in place to Perl's internal UTF-8 form; sets the UTF-8 flag."},
    {"utf8", "downgrade", "Convert SCALAR in place out of Perl's internal UTF-8 form; croaks unless FAIL_OK is true."},
    {"utf8", "native_to_unicode", "Return the Unicode code point corresponding to a native-platform code point."},
    {"utf8", "unicode_to_native", "Return the native-platform code point for a Unicode code point."},
    {"File::Spec", "catfile", "Join path parts into a platform-correct filename."},
    {"File::Spec", "catdir", "Join path parts into a platform-correct directory."},
    {"File::Spec", "splitpath", "Split a path into volume, directories, and file."},
    {"File::Spec", "splitdir", "Split a directory path into its individual components."},
    {"List::Util", "first", "Return the first value for which the block evaluates true."},
    {"List::Util", "max", "Return the largest value in a list."},
    {"List::Util", "min", "Return the smallest value in a list."},
    {"List::Util", "sum", "Return the numeric sum of the provided values."},
    {"List::Util", "reduce", "Fold a list into a single value using a block."},
    {"List::Util", "shuffle", "Return the list in randomized order."},
    {"List::Util", "uniq", "Return the unique values from the list in order."},
    {"Digest::MD5", "md5", "Compute the raw MD5 digest for the provided data."},
    {"Digest::MD5", "md5_hex", "Compute the MD5 digest and return it as hexadecimal."},
    {"Digest::MD5", "md5_base64", "Compute the MD5 digest and return it as base64."},
    {"Time::HiRes", "time", "Return the current time with sub-second resolution."},
    {"Time::HiRes", "sleep", "Sleep for fractional seconds."},
    {"Time::HiRes", "usleep", "Sleep for a number of microseconds."},
    {"Time::HiRes", "gettimeofday", "Return the current time as seconds and microseconds."},
    {"Data::Dumper", "Dumper", "Serialize Perl values into Perl source form."},
    {"MIME::Base64", "encode_base64", "Encode binary data into base64 text."},
    {"MIME::Base64", "decode_base64", "Decode base64 text into binary data."},
    {"Scalar::Util", "blessed", "Return the package name if a reference is blessed."},
    {"Scalar::Util", "looks_like_number", "Check whether a scalar behaves like a number."},
    {"Scalar::Util", "reftype", "Return the underlying reference type."},
    {"Scalar::Util", "weaken", "Turn a reference into a weak reference."},
    {"File::Basename", "basename", "Extract the filename portion from a path."},
    {"File::Basename", "dirname", "Extract the directory portion from a path."},
    {"File::Basename", "fileparse", "Split a pathname into filename, directory, and suffix."},
}};

// Perl calls these itself; nobody writes Foo::DESTROY to call one.
bool member_is_special_block(std::string_view name) {
  // Compared whole and case-sensitively, against a name whose sigil is already gone.
  static constexpr std::array<std::string_view, 9> kSpecial{"DESTROY", "AUTOLOAD", "CLONE",     "CLONE_SKIP", "BEGIN",
                                                            "END",     "INIT",     "CHECK",     "UNITCHECK"};
  return std::find(kSpecial.begin(), kSpecial.end(), name) != kSpecial.end();
}

// A package's own member, not one of a package nested under its name.
bool member_belongs_to(const workspace::SymbolInPlace& symbol, std::string_view package) {
  // A recorded container settles the question alone; the qualified name is only looked at without
  // one. With neither, the index's own grouping under this package is taken at its word.
  if (const auto container = symbol.container_name()) return *container == package;
  if (!symbol.has_qualified_name()) return true;
  // Kept in a local string because `rest` is a view into it.
  const std::string qualified = symbol.qualified_name().value_or("");
  std::string_view rest = qualified;
  // The "::" check keeps Foobar::x out of Foo. For package Foo, Foo::bar leaves "bar" and passes,
  // while Foo::Bar::baz leaves "Bar::baz", whose "::" marks a nested package.
  if (!rest.starts_with(package) || rest.substr(package.size()).substr(0, 2) != "::") return false;
  return rest.substr(package.size() + 2).find("::") == std::string_view::npos;
}

// The result is a view into `symbol.name`, so the symbol must outlive it. At most one leading
// sigil is dropped, and only for variable kinds.
std::string_view member_bare_name(const workspace::WorkspaceSymbol& symbol) {
  std::string_view name = symbol.name;
  if (member_is_variable(symbol.kind) && !name.empty() && (name[0] == '$' || name[0] == '%' || name[0] == '@'))
    name.remove_prefix(1);
  return name;
}

} // namespace

namespace {

// One package's own subs and methods and those its declarations generate,
// each name once across calls; answers the package's summary.
std::optional<PackageModelSummary> member_collect_own(const workspace::WorkspaceIndex& index, const std::string& package,
                                                      std::vector<workspace::WorkspaceSymbol>& result,
                                                      std::unordered_set<std::string>& names,
                                                      std::set<std::string, std::less<>>* generated) {
  // Weighed in place: only the subs not met yet are copied out.
  index.visit_package_members(package, [&](const workspace::SymbolInPlace& member) {
    // Variables, constants and exports are passed over here; add_package_completions gets those
    // from get_package_members.
    if (member.kind() != kMemberSub && member.kind() != kMemberMethod) return;
    if (!member_belongs_to(member, package)) return;
    // Done after the two filters, so a member that is turned away does not use up its name. Since
    // `names` outlives this call, a sub found in an earlier package hides the same name in later
    // ones.
    if (!names.insert(std::string(member.name())).second) return;
    result.push_back(member.copy());
  });
  // Asked for whether or not any member was found. Without a summary the subs collected above
  // still stand, but nothing generated is added and the caller learns of no ancestors.
  auto model = package_model_summary(index, package);
  if (!model) return model;
  // Runs after the declared subs, so a sub written by hand wins over a generated method of the
  // same name in the same package.
  for (const auto& method : model->generated_methods) {
    if (!names.insert(method.name).second) continue;
    workspace::WorkspaceSymbol symbol;
    symbol.name = method.name;
    // A generated method has no symbol of its own in this list, so it borrows the file of the
    // package's summary.
    symbol.uri = model->uri;
    symbol.qualified_name = package + "::" + method.name;
    symbol.container_name = package;
    if (!method.documentation.empty()) symbol.documentation = method.documentation;
    symbol.kind = kMemberMethod;
    // Records only names that were really added: a generated method hidden by an earlier sub is
    // not marked.
    if (generated) generated->insert(method.name);
    result.push_back(std::move(symbol));
  }
  return model;
}

} // namespace

// Breadth first from `package`, so nearer ancestors win on equal names. If A has parents B and C
// and role R, and B has parent D, the packages are read as A, B, C, R, D, and a sub in both R and
// D comes from R.
std::vector<workspace::WorkspaceSymbol> collect_all_package_members(const workspace::WorkspaceIndex& index,
                                                                    std::string_view package,
                                                                    std::set<std::string, std::less<>>* generated) {
  std::vector<workspace::WorkspaceSymbol> result;
  std::deque<std::string> queue{std::string(package)};
  // Holds the starting package too, so an inheritance cycle that leads back to it ends, and an
  // ancestor reached by two paths is read once.
  std::unordered_set<std::string> visited{std::string(package)};
  std::unordered_set<std::string> names;
  while (!queue.empty()) {
    const std::string current = std::move(queue.front());
    queue.pop_front();
    const auto model = member_collect_own(index, current, result, names, generated);
    // The package's own subs are already in `result` at this point; only the step to its ancestors
    // is skipped.
    if (!model) continue;
    for (const auto* list : {&model->parents, &model->roles})
      for (const auto& ancestor : *list)
        if (visited.insert(ancestor).second) queue.push_back(ancestor);
  }
  return result;
}

// Follows no ancestors: `lineage` must already hold each package wanted, the one whose definitions
// should win first. An empty list gives an empty result.
std::vector<workspace::WorkspaceSymbol> collect_lineage_members(const workspace::WorkspaceIndex& index,
                                                                const std::vector<std::string>& lineage,
                                                                std::set<std::string, std::less<>>* generated) {
  std::vector<workspace::WorkspaceSymbol> result;
  std::unordered_set<std::string> names;
  for (const auto& package : lineage) member_collect_own(index, package, result, names, generated);
  return result;
}

// For a variable the sigil moves in front of the package: "@list" in Foo becomes "@Foo::list", and
// a name without a sigil is taken as a scalar, so "x" becomes "$Foo::x".
std::string qualified_member_name(std::string_view package, const workspace::WorkspaceSymbol& symbol) {
  if (member_is_variable(symbol.kind)) {
    std::string_view name = symbol.name;
    char sigil = '$';
    if (!name.empty() && (name[0] == '$' || name[0] == '%' || name[0] == '@')) {
      sigil = name[0];
      name.remove_prefix(1);
    }
    std::string out(1, sigil);
    out += package;
    out += "::";
    out += name;
    return out;
  }
  // A recorded qualified name wins over `package`, so an inherited sub can keep the name of the
  // package that declares it. Variables above are always put under `package` instead.
  if (symbol.qualified_name) return *symbol.qualified_name;
  std::string out(package);
  out += "::";
  out += symbol.name;
  return out;
}

void add_package_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                             const semantic::SymbolTable::ByName<semantic::Symbol>& symbols,
                             const workspace::WorkspaceIndex* workspace_index) {
  // "$Foo::Bar::ba" splits into sigil '$', package "Foo::Bar" and member prefix "ba"; "Foo::"
  // gives an empty member prefix, which lets every name start with it.
  std::string_view rest = context.prefix;
  std::optional<char> sigil;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == '%' || rest[0] == '@')) {
    sigil = rest[0];
    rest.remove_prefix(1);
  }
  const auto last = rest.rfind("::");
  if (last == std::string_view::npos) return;
  const std::string package(rest.substr(0, last));
  const std::string_view member_prefix = rest.substr(last + 2);
  const std::string package_prefix = package + "::";
  // Starts at the prefix, so accepting an item replaces the sigil and package as well as the
  // member part. That is why the insert texts below are qualified names and not bare ones.
  const auto range = std::pair{context.prefix_start, context.position};
  // Must be taken before the first source adds anything; the built-in table at the end is used
  // only if the count has not moved.
  const std::size_t before = items.size();

  // The document's own declarations.
  {
    std::set<std::string, std::less<>> seen;
    for (const auto& item : items) seen.insert(item.label);
    std::vector<const semantic::Symbol*> all;
    for (const auto& [name, list] : symbols)
      for (const auto& symbol : list) all.push_back(&symbol);
    // The table groups symbols by name, so they are put back in source order here. With several
    // declarations of one name, the earliest that passes the filters becomes the item.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto* a, const auto* b) { return a->location.start < b->location.start; });
    // Declaration keywords of frameworks and accessor generators; symbols made by them are not
    // offered as plain package members from the document.
    static constexpr std::array<std::string_view, 11> kGenerated{
        "has",      "after",        "before",          "around",          "augment",        "requires",
        "override", "mk_accessors", "mk_ro_accessors", "mk_rw_accessors", "mk_wo_accessors"};
    for (const auto* symbol : all) {
      const auto kind = symbol->kind;
      const bool callable = kind == SymbolKind::Subroutine || kind == SymbolKind::Method;
      const bool variable = member_is_variable(semantic::to_byte(kind));
      const bool constant = kind == SymbolKind::Constant;
      if (!callable && !variable && !constant) continue;
      const auto& keyword = symbol->declaration;
      if (keyword && std::find(kGenerated.begin(), kGenerated.end(), *keyword) != kGenerated.end()) continue;
      if (std::any_of(symbol->attributes.begin(), symbol->attributes.end(), [](const std::string& a) {
            return a.starts_with("framework=") || a.starts_with("modifier=") || a == "requires=true";
          }))
        continue;
      // A sub or method is taken only when no declaration keyword is recorded for it.
      if (callable && keyword) continue;
      // Only `our` variables live in the package; a `my` variable cannot be reached through a
      // qualified name. A missing keyword compares unequal and is dropped too.
      if (variable && keyword != std::optional<std::string>("our")) continue;
      if (constant && (!keyword || (*keyword != "const" && *keyword != "constant" && *keyword != "readonly"))) continue;
      // A typed sigil narrows the list to variables with that very sigil, so "%Foo::" offers
      // neither subs nor "$x".
      if (sigil && (!variable || symbol->name.empty() || symbol->name[0] != *sigil)) continue;
      const std::string_view qualified = symbol->qualified_name;
      if (!qualified.starts_with(package_prefix)) continue;
      const std::string_view remainder = qualified.substr(package_prefix.size());
      // For "Foo::ba", Foo::bar leaves "bar" and is kept; Foo::Bar::baz leaves "Bar::baz" and is
      // dropped as a member of the nested package.
      if (remainder.find("::") != std::string_view::npos || !remainder.starts_with(member_prefix)) continue;
      if (!seen.insert(symbol->name).second) continue;
      CompletionItem item;
      item.label = symbol->name;
      item.kind = callable ? CompletionKind::Function : variable ? CompletionKind::Variable : CompletionKind::Constant;
      item.detail = package;
      item.documentation = "Source-backed package member `" + symbol->qualified_name + "` from current document.";
      item.insert_text = symbol->qualified_name;
      // The "0_" sorts the document's members ahead of the index's "2_" and "3_".
      item.sort_text = "0_" + symbol->name;
      item.filter_text = symbol->name;
      item.text_edit_range = range;
      items.push_back(std::move(item));
    }
  }

  // The workspace index: the package's members, inherited ones, nested ones.
  if (workspace_index) {
    // Built anew so that it includes the document's items just added; an index symbol with the
    // same label is then skipped.
    std::set<std::string, std::less<>> seen;
    for (const auto& item : items) seen.insert(item.label);
    auto candidates = collect_all_package_members(*workspace_index, package);
    // Adds what the walk leaves out, such as variables and constants of the package itself. Subs
    // met in both lists are dropped by `seen`, and the walk's copy comes first.
    for (auto& member : workspace_index->get_package_members(package)) candidates.push_back(std::move(member));
    // Worked out once, since each item below needs the same `use` line. The list is empty for
    // main, for the current package and for a module the text already loads.
    const auto edits = workspace_auto_import_edits(text, package, context.current_package);
    const bool foreign = package != context.current_package;
    // A module that declares what it exports is used through that list.
    std::optional<std::set<std::string, std::less<>>> exported;
    if (foreign) {
      // `exported` stays unset when there is no summary or both lists are empty, which turns the
      // export filter off rather than rejecting everything.
      if (auto model = package_model_summary(*workspace_index, package);
          model && (!model->default_exports.empty() || !model->optional_exports.empty())) {
        exported.emplace(model->default_exports.begin(), model->default_exports.end());
        exported->insert(model->optional_exports.begin(), model->optional_exports.end());
      }
    }
    const LoadedFiles loaded(text, workspace_index);
    for (const auto& candidate : candidates) {
      const std::uint8_t kind = candidate.kind;
      if (!reachable_from_other_file(candidate, loaded)) continue;
      const bool variable = member_is_variable(kind);
      if (!variable && kind != kMemberSub && kind != kMemberMethod && kind != kMemberConstant && kind != kMemberExport)
        continue;
      // The bare name is tested further down, but the sigil is read from the full name, so this
      // has to look at `candidate.name`.
      if (sigil && (!variable || candidate.name.empty() || candidate.name[0] != *sigil)) continue;
      // A package variable is named with its sigil.
      if (!sigil && variable) continue;
      const std::string_view bare = member_bare_name(candidate);
      if (!bare.starts_with(member_prefix)) continue;
      if (member_is_special_block(bare)) continue;
      // Another package's private names stay private unless asked for.
      if (foreign && bare.starts_with('_') && !member_prefix.starts_with('_')) continue;
      // Inherited subs go through this list as well. Variables are exempt, and a member prefix
      // starting with "_" lifts the filter, as it does for private names.
      if (exported && !variable && !exported->contains(bare) && !member_prefix.starts_with('_')) continue;
      // Last of the filters, so a rejected candidate does not block a later one of the same name.
      if (!seen.insert(candidate.name).second) continue;
      // A symbol without a container counts as the package's own; this also keeps the dereference
      // of `container_name` in the detail text below valid.
      const bool own = !candidate.container_name || *candidate.container_name == package;
      const std::string qualified = qualified_member_name(package, candidate);
      CompletionItem item;
      item.label = candidate.name;
      item.kind = variable ? CompletionKind::Variable
                  : kind == kMemberConstant ? CompletionKind::Constant
                                            : CompletionKind::Function;
      item.detail = own ? package : package + " (from " + *candidate.container_name + ")";
      if (candidate.documentation) {
        item.documentation = *candidate.documentation;
      } else {
        // Each form has two "{}" marks, filled left to right: the qualified name first, then the
        // package. Sub bar in Foo reads "Subroutine `Foo::bar` defined in package `Foo`."
        const char* form = kind == kMemberSub      ? "Subroutine `{}` defined in package `{}`."
                           : kind == kMemberMethod ? "Method `{}` defined in package `{}`."
                           : variable              ? "Package variable `{}` declared in `{}`."
                           : kind == kMemberConstant ? "Constant `{}` declared in `{}`."
                                                     : "Exported function `{}` from package `{}`.";
        std::string doc(form);
        doc.replace(doc.find("{}"), 2, qualified);
        doc.replace(doc.find("{}"), 2, package);
        item.documentation = std::move(doc);
      }
      item.insert_text = qualified;
      // Own members sort before inherited ones whatever their names: "2_zip" comes before "3_add".
      item.sort_text = std::string(own ? "2_" : "3_") + candidate.name;
      item.filter_text = candidate.name;
      item.text_edit_range = range;
      item.additional_edits = edits;
      // Left unset for variables and constants. For a generated method this is the file of the
      // package's summary.
      if (!variable && kind != kMemberConstant) item.declaring_uri = candidate.uri;
      items.push_back(std::move(item));
    }
  }

  // A few core modules' exports, when nothing else knew the package. They
  // go in qualified, so the call works without an import list.
  if (items.size() == before) {
    // Items from before this call may still be present, so their labels are checked here as well.
    std::set<std::string, std::less<>> seen;
    for (const auto& item : items) seen.insert(item.label);
    std::vector<AdditionalEdit> edits;
    // utf8:: functions are always there; `use utf8` would change the source.
    if (package != "utf8")
      if (auto edit = build_auto_import_edit(text, package)) edits.push_back(std::move(*edit));
    for (const auto& entry : kKnownModuleExports) {
      // The package must match in full while the member matches by its beginning: "List::Util::m"
      // offers max and min, and "List::Util::" offers all seven of that module's rows.
      if (entry.module != package || !entry.name.starts_with(member_prefix)) continue;
      if (!seen.insert(std::string(entry.name)).second) continue;
      CompletionItem item;
      item.label = std::string(entry.name);
      item.kind = CompletionKind::Function;
      item.detail = package;
      item.documentation = "Exported function `" + package + "::" + item.label + "` from core module `" + package +
                           "`.\n\n" + std::string(entry.description) + "\n\nSee `perldoc " + package + "`.";
      // Takes the place of the whole typed prefix, so "List::Util::m" becomes "List::Util::max".
      item.insert_text = package_prefix + item.label;
      item.sort_text = "2_" + item.label;
      item.filter_text = item.label;
      item.text_edit_range = range;
      item.additional_edits = edits;
      items.push_back(std::move(item));
    }
  }
}

} // namespace vandrel::ide::completion

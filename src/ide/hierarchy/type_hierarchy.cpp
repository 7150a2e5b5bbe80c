/*
 * Finds the package, class or sub at a cursor and lists what a document's packages declare and
 * inherit. `type_at` asks the syntax tree first and falls back to two regexes over the raw text
 * when there is no tree or the tree gives no declaration at the offset. The other readers work
 * from the tree alone, except `may_name_package`, a plain substring test that is cheap enough to
 * run before them. Nothing is kept between calls but the two compiled patterns.
 */
#include "ide/hierarchy/type_hierarchy.hpp"

#include <optional>
#include <unordered_set>

#include "base/offset_positions.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"
#include "semantic/classes/package_graph.hpp"

namespace vandrel::ide::hierarchy {

namespace {

namespace k = parser::kinds;
using parser::Node;
using perl::heredoc_anti_patterns::Regex;
using perl::heredoc_anti_patterns::SearchText;

using Positions = base::OffsetPositions;

// Unanchored, unlike the outline's line scan: a declaration anywhere.
const Regex& sub_pattern() {
  static const Regex regex(R"(\bsub\s+([a-zA-Z_]\w*)\b)");
  return regex;
}
const Regex& package_pattern() {
  // The class after the first letter admits colons, so group 1 takes a qualified name whole. The
  // closing `\b` makes it give back trailing colons: `package Foo::;` yields `Foo`.
  static const Regex regex(R"(\bpackage\s+([a-zA-Z_][\w:]*)\b)");
  return regex;
}

} // namespace

std::optional<TypeItem> type_at(const CallDocument& doc, std::size_t offset) {
  const Positions lines(doc.text, doc.lines);
  if (doc.tree) {
    // The statements on the path to the offset: a package without a block
    // covers its own statement; a block package or class, its whole span.
    const Node* found = nullptr;
    parser::walk(*doc.tree, [&](const Node& node) {
      if (offset < node.location.start || offset >= node.location.end) return parser::Walk::Skip;
      if (node.kind.is<k::Package>() || node.kind.is<k::Class>()) found = &node;
      if (node.kind.is<k::Program>() || node.kind.is<k::Block>()) return parser::Walk::Continue;
      if (const auto* pkg = node.kind.get_if<k::Package>()) {
        // Inside the block the statement under the cursor decides.
        if (pkg->block && offset >= pkg->block->location.start) {
          // Drops the package recorded a few lines up, so a cursor deep in its block does not
          // answer with it. A nested declaration may set `found` again; otherwise the text scan
          // gets its turn.
          found = nullptr;
          return parser::Walk::Continue;
        }
        return parser::Walk::Stop;
      }
      if (const auto* cls = node.kind.get_if<k::Class>()) {
        if (cls->body && offset >= cls->body->location.start && cls->body->location.end > cls->body->location.start) {
          found = nullptr;
          return parser::Walk::Continue;
        }
        return parser::Walk::Stop;
      }
      return parser::Walk::Skip;
    });
    if (found) {
      TypeItem item;
      item.name = found->kind.is<k::Package>() ? found->kind.get_if<k::Package>()->name : found->kind.get_if<k::Class>()->name;
      item.uri = std::string(doc.uri);
      item.range = lines.range(found->location.start, found->location.end);
      item.selection_range = item.range;
      item.detail = "Perl Package";
      return item;
    }
  }
  const SearchText searched(doc.text);
  // Subs are tried over the whole text before packages. Both ends of a match count, so `sub foo`
  // at bytes 10 to 17 answers for offsets 10 through 17; the break relies on matches coming in
  // source order.
  for (const auto* regex : {&sub_pattern(), &package_pattern()}) {
    for (const auto& match : regex->find_all(searched)) {
      if (match.start > offset) break;
      if (offset > match.end) continue;
      TypeItem item;
      item.name = std::string(match.group_text(searched.view(), 1));
      item.kind = regex == &sub_pattern() ? 12 : 5;
      item.uri = std::string(doc.uri);
      item.range = lines.range(match.start, match.end);
      item.selection_range = item.range;
      item.detail = regex == &sub_pattern() ? "sub" : "package";
      return item;
    }
  }
  return std::nullopt;
}

std::vector<PackageDeclaration> package_declarations(const CallDocument& doc) {
  std::vector<PackageDeclaration> out;
  if (!doc.tree) return out;
  const Positions lines(doc.text, doc.lines);
  std::unordered_set<std::string> seen;
  parser::walk(*doc.tree, [&](const Node& node) {
    const std::string* name = nullptr;
    if (const auto* pkg = node.kind.get_if<k::Package>()) name = &pkg->name;
    else if (const auto* cls = node.kind.get_if<k::Class>()) name = &cls->name;
    // The insert succeeds once per name, so a package reopened further down keeps its first range.
    if (name && !name->empty() && seen.insert(*name).second)
      out.push_back({*name, lines.range(node.location.start, node.location.end)});
    return parser::Walk::Continue;
  });
  return out;
}

bool may_name_package(const CallDocument& doc, std::string_view package) {
  // The last part, so `Foo'Bar` written the old way counts too.
  const std::size_t cut = package.rfind("::");
  // A name without `::` is searched for whole. A yes may be mistaken, as when the word stands in a
  // comment, and costs a needless walk; a wrong no would lose a declaration.
  const std::string_view last = cut == std::string_view::npos ? package : package.substr(cut + 2);
  if (doc.text.find(last) != std::string_view::npos) return true;
  // `use Moo;` makes Moo::Object a parent (Moose, Mouse alike).
  return cut != std::string_view::npos && last == "Object" &&
         doc.text.find(package.substr(0, cut)) != std::string_view::npos;
}

std::vector<semantic::PackageEdge> package_edges(const CallDocument& doc) {
  if (!doc.tree) return {};
  return semantic::classes::extract_package_edges(*doc.tree);
}

semantic::classes::PackageRelationsRead package_relations(const CallDocument& doc) {
  if (!doc.tree) return {};
  return semantic::classes::read_package_relations(*doc.tree);
}

} // namespace vandrel::ide::hierarchy

// The export metadata walk of the semantic model.
#include "semantic/classes/export_metadata.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/classes/names.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

#include <unordered_set>

namespace vandrel::semantic::classes {

using parser::Node;
using namespace parser::kinds;

namespace {
// visit returns once the depth passes this, so export data nested deeper is left out and the
// recursion stays bounded.
constexpr int kMaxExportDepth = 512;
// Stands for "the names of @EXPORT / @EXPORT_OK" inside a tag's list; no
// Perl name starts with a control byte.
constexpr std::string_view kExportArrayMarker = "\x01";

using chars::closing_for;
} // namespace

// Peels one layer after another: white space, double quotes, single quotes, then the white space
// that stood inside the quotes. The order matters, since quotes are only reached once the space
// around them is gone. Text with nothing left gives nullopt, so callers never store an empty name.
std::optional<std::string> normalize_name(std::string_view text) {
  text = base::trim(text, base::unicode_white_space);
  text = base::trim(text, '"');
  text = base::trim(text, '\'');
  text = base::trim(text, base::unicode_white_space);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Reads source text as either a quote-words list or a single name: `qw(a b)` gives a and b, while
// `'a'` gives a. A malformed list gives an empty vector rather than an error, which
// parse_name_list turns into nullopt.
std::vector<std::string> parse_string_value(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  std::vector<std::string> out;
  if (t.size() >= 2 && t.substr(0, 2) == "qw") {
    // A list needs at least four bytes, `qw` and two delimiters. The check also ensures that there
    // is a byte at index 2 to decode.
    if (t.size() < 4) return out;
    // The delimiter may be a character of several bytes, so its decoded length decides how much of
    // the text belongs to it.
    const auto d = base::decode_utf8(t, 2);
    const std::string_view open = t.substr(2, d.len);
    // A one-byte delimiter is mapped to its partner, while a longer one closes itself.
    const std::string close = open.size() == 1 ? std::string(1, closing_for(open[0])) : std::string(open);
    const std::size_t first = t.find(open);
    const std::size_t last = t.rfind(close);
    // With a delimiter that closes itself, an unfinished list such as `qw/a` finds the same slash
    // from both ends, so first equals last and nothing is read.
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return out;
    const std::size_t from = first + open.size();
    // Keeps the length last - from below from wrapping round when a delimiter of several bytes is
    // matched overlapping itself.
    if (last < from) return out;
    for (const auto& word : split_unicode_words(t.substr(from, last - from)))
      if (auto n = normalize_name(word)) out.push_back(std::move(*n));
    return out;
  }
  // Without `qw` the text is not split, so white space inside it stays part of the one name.
  if (auto n = normalize_name(t)) out.push_back(std::move(*n));
  return out;
}

// Returns the names a node spells out, flattening nested lists in order. nullopt means that some
// part can't be read as literal names, and one such element rejects the whole list, so callers
// never work with half of it. An empty ArrayLiteral is different: it gives an empty vector, which
// counts as success.
std::optional<std::vector<std::string>> parse_name_list(const Node& node) {
  if (const auto* s = node.kind.get_if<String>()) {
    auto names = parse_string_value(s->value);
    if (names.empty()) return std::nullopt;
    return names;
  }
  if (const auto* id = node.kind.get_if<Identifier>()) {
    auto names = parse_string_value(id->name);
    if (names.empty()) return std::nullopt;
    return names;
  }
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    std::vector<std::string> out;
    for (const Node& e : list->elements) {
      auto names = parse_name_list(e);
      if (!names) return std::nullopt;
      for (auto& n : *names) out.push_back(std::move(n));
    }
    return out;
  }
  return std::nullopt;
}

namespace {

// A tag's value that refers to the export arrays (`\@EXPORT_OK`,
// `[@EXPORT, @EXPORT_OK]`): markers expanded at the package's flush, since
// the arrays may still grow after the tag is set.
std::optional<std::vector<std::string>> export_array_references(const Node& node) {
  // The marker byte is followed by the array's name, so flush_current_package can tell which of
  // the two arrays to expand.
  const auto marker = [](const Node& n) -> std::optional<std::string> {
    const auto* v = n.kind.get_if<Variable>();
    if (!v || v->sigil != "@" || (v->name != "EXPORT" && v->name != "EXPORT_OK")) return std::nullopt;
    return std::string(kExportArrayMarker) + v->name;
  };
  if (const auto* u = node.kind.get_if<Unary>(); u && u->op == "\\" && u->operand)
    if (auto m = marker(*u->operand)) return std::vector<std::string>{std::move(*m)};
  // Markers and plain names may be mixed and keep their order: `[@EXPORT, 'x']` becomes the marker
  // for EXPORT, then x. An element that is neither rejects the whole list.
  if (const auto* arr = node.kind.get_if<ArrayLiteral>()) {
    std::vector<std::string> out;
    for (const Node& e : arr->elements) {
      if (auto m = marker(e)) out.push_back(std::move(*m));
      else if (auto names = parse_name_list(e)) out.insert(out.end(), names->begin(), names->end());
      else return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

} // namespace

// Brings an assignment into the flat form capture_export_items expects. A hash literal becomes
// key, value, key, value; any other value for a `%` variable is ignored. The items point into the
// node tree and own nothing.
void ExportMetadataBuilder::capture_export_assignment(std::string_view sigil, std::string_view name, const Node& value) {
  if (sigil == "%") {
    const auto* hash = value.kind.get_if<HashLiteral>();
    if (!hash) return;
    std::vector<const Node*> items;
    for (const auto& [key, v] : hash->pairs) {
      items.push_back(&key);
      items.push_back(&v);
    }
    capture_export_items(sigil, name, items);
    return;
  }
  capture_export_items(sigil, name, {&value});
}

// Adds the names an export variable is given to pending, after what is already there. For the two
// arrays and the tags everything is first read into a local list, so an unreadable item leaves
// pending as it was.
void ExportMetadataBuilder::capture_export_items(std::string_view sigil, std::string_view name,
                                                 const std::vector<const Node*>& items) {
  if (sigil.size() != 1) return;
  if (sigil == "@" && (name == "EXPORT" || name == "EXPORT_OK")) {
    // `@EXPORT = @EXPORT_OK` copies what the other array holds by then.
    std::vector<std::string> names;
    for (const Node* item : items) {
      const auto* v = item->kind.get_if<Variable>();
      // Copies the names gathered so far; names added to the other array later don't follow. Tags
      // behave differently, as their markers are expanded only at the flush.
      if (v && v->sigil == "@" && (v->name == "EXPORT" || v->name == "EXPORT_OK") && v->name != name) {
        const auto& other = v->name == "EXPORT" ? pending.export_ : pending.export_ok;
        names.insert(names.end(), other.begin(), other.end());
        continue;
      }
      auto more = parse_name_list(*item);
      if (!more) return;
      for (auto& n : *more) names.push_back(std::move(n));
    }
    auto& into = name == "EXPORT" ? pending.export_ : pending.export_ok;
    for (auto& n : names) into.push_back(std::move(n));
  } else if (sigil == "@" && name == "ISA") {
    for (const Node* item : items) {
      auto names = parse_name_list(*item);
      if (!names) return;
      // The flag is only ever raised here, and the reset at the end of a flush clears it.
      for (const auto& n : *names)
        if (n == "Exporter") pending.uses_exporter = true;
    }
  } else if (sigil == "%" && name == "EXPORT_TAGS") {
    // An odd count can't be split into keys and values, so the whole list is dropped.
    if (items.size() % 2 != 0) return;
    std::vector<std::pair<std::string, std::vector<std::string>>> local;
    for (std::size_t i = 0; i < items.size(); i += 2) {
      auto key_names = parse_name_list(*items[i]);
      if (!key_names || key_names->empty()) return;
      auto names = parse_name_list(*items[i + 1]);
      if (!names) names = export_array_references(*items[i + 1]);
      if (!names) return;
      bool replaced = false;
      // Within one list a repeated key replaces the earlier value, as in a Perl hash: `(a =>
      // ['x'], a => ['y'])` leaves only y for a.
      for (auto& entry : local)
        if (entry.first == key_names->back()) {
          entry.second = std::move(*names);
          replaced = true;
          break;
        }
      if (!replaced) local.emplace_back(key_names->back(), std::move(*names));
    }
    // Reached only when every pair could be read. Here lists are appended, so a tag captured as y
    // before and z now holds y, z.
    for (auto& [tag, names] : local) {
      auto& into = pending.export_tags[tag];
      for (auto& n : names) into.push_back(std::move(n));
    }
  }
}

// `Readonly::Array our @EXPORT_OK => qw(...)`, `Readonly::Hash our
// %EXPORT_TAGS => (...)` (Perl::Critic::Utils): Readonly sets the variable
// from the list after it, as an assignment would.
void ExportMetadataBuilder::capture_readonly(const FunctionCall& call) {
  if (call.name != "Readonly" && call.name != "Readonly::Array" && call.name != "Readonly::Hash") return;
  if (call.args.empty()) return;
  const Node* target = &call.args.front();
  if (const auto* decl = target->kind.get_if<VariableDeclaration>()) {
    if (decl->declarator != "our" || decl->initializer) return;
    target = decl->variable.get();
  }
  const auto* v = target ? target->kind.get_if<Variable>() : nullptr;
  if (!v) return;
  std::vector<const Node*> items;
  // Argument 0 is the variable itself, so the values start at 1.
  for (std::size_t i = 1; i < call.args.size(); ++i) {
    const Node& arg = call.args[i];
    // For a hash the list is opened one level, so that keys and values alternate as separate
    // items. For an array it stays one item, which parse_name_list flattens itself.
    if (const auto* list = arg.kind.get_if<ArrayLiteral>(); list && v->sigil == "%") {
      for (const Node& e : list->elements) items.push_back(&e);
    } else if (const auto* hash = arg.kind.get_if<HashLiteral>(); hash && v->sigil == "%") {
      for (const auto& [key, value] : hash->pairs) {
        items.push_back(&key);
        items.push_back(&value);
      }
    } else {
      items.push_back(&arg);
    }
  }
  if (!items.empty()) capture_export_items(v->sigil, v->name, items);
}

// Walks statements in source order, because a package statement changes where later names go. Node
// kinds without a branch here are not entered, so an assignment nested in one of them is not
// captured.
void ExportMetadataBuilder::visit(const Node& node, int depth) {
  if (depth > kMaxExportDepth) return;
  if (const auto* p = node.kind.get_if<Program>()) {
    for (const Node& s : p->statements) visit(s, depth + 1);
  } else if (const auto* b = node.kind.get_if<Block>()) {
    // A `package NAME;` inside a block ends with the block.
    const std::string saved = current_package;
    for (const Node& s : b->statements) visit(s, depth + 1);
    if (current_package != saved) {
      // The flush labels its record with current_package, so it must run before the outer name is
      // put back.
      flush_current_package();
      current_package = saved;
    }
  } else if (const auto* es = node.kind.get_if<ExpressionStatement>()) {
    if (es->expression) visit(*es->expression, depth + 1);
  } else if (const auto* call = node.kind.get_if<FunctionCall>()) {
    capture_readonly(*call);
  } else if (const auto* pkg = node.kind.get_if<Package>()) {
    if (pkg->block) {
      // `package NAME { ... }` applies to its block; the enclosing package's
      // gatherings resume after it.
      const std::string saved_name = current_package;
      // The inner package starts with empty gatherings. The flush after its block clears pending,
      // so the outer ones are kept here and moved back afterwards.
      PendingPackageExports saved = std::exchange(pending, {});
      current_package = pkg->name;
      visit(*pkg->block, depth + 1);
      flush_current_package();
      current_package = saved_name;
      pending = std::move(saved);
    } else {
      // What was gathered so far belongs to the old name, so it is flushed before the name
      // changes.
      flush_current_package();
      current_package = pkg->name;
    }
  } else if (const auto* sub = node.kind.get_if<Subroutine>()) {
    // A sub defined again under the same name keeps the later location.
    if (sub->name) pending.subs[*sub->name] = node.location;
    if (sub->body) visit(*sub->body, depth + 1);
  } else if (const auto* decl = node.kind.get_if<VariableDeclaration>()) {
    const auto [variable, initializer] = decl->declared_and_initializer();
    const auto* v = variable ? variable->kind.get_if<Variable>() : nullptr;
    if (v && initializer) capture_export_assignment(v->sigil, v->name, *initializer);
  } else if (const auto* assign = node.kind.get_if<Assignment>()) {
    const auto* v = assign->lhs ? assign->lhs->kind.get_if<Variable>() : nullptr;
    if (v && assign->rhs) capture_export_assignment(v->sigil, v->name, *assign->rhs);
  } else if (const auto* use = node.kind.get_if<Use>()) {
    if (use->module == "Exporter") pending.uses_exporter = true;
    else if (use->module == "base" || use->module == "parent") {
      for (const auto& arg : use->args)
        for (const auto& n : parse_string_value(arg))
          if (n == "Exporter") pending.uses_exporter = true;
    }
  }
}

// Turns pending into a record for current_package if the package uses Exporter. It must run after
// the package's last statement, since a sub may be defined below the list that names it.
void ExportMetadataBuilder::flush_current_package() {
  if (pending.uses_exporter) {
    std::unordered_set<std::string> taken;
    // Keeps the names that match a gathered sub, in list order and once per set. Names without a
    // sub are dropped without a trace.
    auto select = [&](const std::vector<std::string>& names, std::unordered_set<std::string>& set) {
      std::vector<ResolvedExport> out;
      if (names.empty() || pending.subs.empty()) return out;
      for (const auto& n : names) {
        const auto it = pending.subs.find(n);
        if (it != pending.subs.end() && set.insert(n).second) out.push_back(ResolvedExport{n, it->second});
      }
      return out;
    };
    PackageExportMetadata meta;
    meta.package = current_package;
    // Both calls share one set and `@EXPORT` goes first, so a name in both arrays is listed only
    // there: with a, b and then b, c, export_ok gets just c.
    meta.export_ = select(pending.export_, taken);
    meta.export_ok = select(pending.export_ok, taken);
    for (const auto& [tag, listed] : pending.export_tags) {
      std::vector<std::string> names;
      for (const auto& n : listed) {
        if (!n.starts_with(kExportArrayMarker)) {
          names.push_back(n);
          continue;
        }
        // Expands from the raw arrays, not from the selected lists, so the names taken out of
        // export_ok above still reach the tag.
        const auto& array = n.substr(kExportArrayMarker.size()) == "EXPORT" ? pending.export_ : pending.export_ok;
        names.insert(names.end(), array.begin(), array.end());
      }
      // Each tag has its own set, so it can repeat names from the arrays or from other tags.
      std::unordered_set<std::string> own;
      auto entries = select(names, own);
      if (!entries.empty()) meta.export_tags[tag] = std::move(entries);
    }
    if (!meta.export_.empty() || !meta.export_ok.empty() || !meta.export_tags.empty())
      packages.push_back(std::move(meta));
  }
  // Runs for packages without Exporter too, so that nothing carries over into the next one.
  pending = PendingPackageExports{};
}

FileExportMetadata build_file_export_metadata(const Node& root) {
  ExportMetadataBuilder builder;
  builder.visit(root);
  // No package statement follows the last package, so its gatherings would be lost without this
  // call.
  builder.flush_current_package();
  return FileExportMetadata{std::move(builder.packages)};
}

} // namespace vandrel::semantic::classes

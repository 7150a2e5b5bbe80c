#include "ide/completion/workspace_merge.hpp"

#include <algorithm>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf8.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/auto_import.hpp"
#include "ide/completion/sources/packages/reachability.hpp"
#include "ide/completion/sources/packages/workspace_search.hpp"
#include "lexer/unicode.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::completion {

namespace {

#define COMPLETION_TARGET "[vandrel::runtime::language::completion] "

using ide::completion::CompletionItem;
using ide::completion::CompletionKind;

bool wm_starts_with_ws(std::string_view s) {
  return !s.empty() && lexer::is_unicode_whitespace(base::decode_utf8(s, 0).cp);
}

bool wm_prefix_char(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '%' || c == ':' || c == '@' || c == '_';
  return lexer::is_unicode_alphanumeric(c);
}

struct WmKindRow {
  CompletionKind kind;
  const char* doc; // "{}" stands for the qualified name
};

std::optional<WmKindRow> wm_kind_row(std::uint8_t kind) {
  switch (kind) {
  case 3: return WmKindRow{CompletionKind::Module, "Package `{}` available in the workspace."};
  case 4: return WmKindRow{CompletionKind::Module, "Class `{}` defined in the workspace."};
  case 5: return WmKindRow{CompletionKind::Module, "Role `{}` defined in the workspace."};
  case 6: return WmKindRow{CompletionKind::Function, "Subroutine `{}` defined in the workspace."};
  case 7: return WmKindRow{CompletionKind::Function, "Method `{}` defined in the workspace."};
  case 0:
  case 1:
  case 2: return WmKindRow{CompletionKind::Variable, "Variable `{}` declared in the workspace."};
  case 9: return WmKindRow{CompletionKind::Constant, "Constant `{}` declared in the workspace."};
  case 10: return WmKindRow{CompletionKind::Module, "Imported module `{}` used in the workspace."};
  case 11: return WmKindRow{CompletionKind::Function, "Exported function `{}` available in the workspace."};
  case 12: return WmKindRow{CompletionKind::Keyword, "Label `{}` declared in the workspace."};
  case 13: return WmKindRow{CompletionKind::Function, "Format `{}` declared in the workspace."};
  default: return std::nullopt;
  }
}

// A symbol's own name: no sigil, no package qualifier.
std::string_view wm_bare_name(std::string_view name) {
  if (!name.empty() && (name[0] == '$' || name[0] == '%' || name[0] == '@')) name.remove_prefix(1);
  const std::size_t last = name.rfind("::");
  return last == std::string_view::npos ? name : name.substr(last + 2);
}

bool wm_folder_contains(std::string_view folder, std::string_view uri) {
  std::string f(folder);
  while (!f.empty() && f.back() == '/') f.pop_back();
  return uri.substr(0, f.size()) == f && (uri.size() == f.size() || uri[f.size()] == '/');
}

} // namespace

// Whether a symbol the index's substring search found can become an item
// of an unqualified prefix, judged before it is copied out of the index: no
// label, no variable (another file's come by their qualified name alone),
// and a name that starts with the typed word, or for a package a part of
// it that does (a typed `Foo::` path is matched whole) (ASCII letters compared without case, as the search does):
// a one-letter word is held somewhere by most of a large workspace's names.
bool merge_may_offer(std::string_view name, std::uint8_t kind, std::string_view prefix) {
  if (kind <= 2 || kind == 12 || !wm_kind_row(kind)) return false;
  // A typed `Foo::` path is matched by the qualified name, narrow already.
  if (prefix.find("::") != std::string_view::npos) return true;
  const auto starts_at = [&](std::size_t at) {
    if (name.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
        return false;
    return true;
  };
  if (starts_at(0)) return true;
  if (kind < 3 || kind > 5) return false;
  for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2))
    if (starts_at(at + 2)) return true;
  return false;
}

std::string workspace_symbol_qualified_name(std::string_view name, std::uint8_t kind,
                                            const std::optional<std::string>& qualified,
                                            const std::optional<std::string>& container) {
  if (kind <= 2) {
    if (!container) return std::string(name);
    char sigil = '$';
    std::string_view bare = name;
    if (!name.empty() && (name[0] == '$' || name[0] == '%' || name[0] == '@')) {
      sigil = name[0];
      bare = name.substr(1);
    }
    std::string out(1, sigil);
    out += *container;
    out += "::";
    out += bare;
    return out;
  }
  if (qualified) return *qualified;
  if (container) return *container + "::" + std::string(name);
  return std::string(name);
}

bool is_module_name_line(std::string_view text, std::size_t cursor) {
  if (cursor > text.size() || (cursor < text.size() && base::is_utf8_continuation(static_cast<unsigned char>(text[cursor]))))
    return false;
  const std::size_t nl = cursor == 0 ? std::string_view::npos : text.rfind('\n', cursor - 1);
  const std::size_t ls = nl == std::string_view::npos ? 0 : nl + 1;
  const std::string_view line = base::trim_start(text.substr(ls, cursor - ls), base::unicode_white_space);
  if (line.substr(0, 3) == "use") {
    const std::string_view rest = line.substr(3);
    if (!rest.empty() && !wm_starts_with_ws(rest)) return false;
    const std::string_view r = base::trim_start(rest, base::unicode_white_space);
    if (r.empty()) return true;
    if (r.find(';') != std::string_view::npos || r.find('(') != std::string_view::npos ||
        r.find("qw") != std::string_view::npos)
      return false;
    return r[0] >= 'A' && r[0] <= 'Z';
  }
  if (line.substr(0, 7) == "require") {
    const std::string_view rest = line.substr(7);
    if (!rest.empty() && !wm_starts_with_ws(rest)) return false;
    const std::string_view r = base::trim_start(rest, base::unicode_white_space);
    if (r.empty()) return true;
    if (r.find(';') != std::string_view::npos) return false;
    const char c = r[0];
    if ((c >= '0' && c <= '9') || std::string_view("\"'./\\`").find(c) != std::string_view::npos) return false;
    return true;
  }
  return false;
}

bool merge_module_context(std::string_view text, std::size_t cursor) {
  cursor = std::min(cursor, text.size());
  std::string_view before = text.substr(0, base::utf8_run_start(text, cursor, wm_prefix_char));
  while (!before.empty() && lexer::is_unicode_whitespace(static_cast<unsigned char>(before.back()))) before.remove_suffix(1);
  return before.ends_with("use") || before.ends_with("require");
}

bool add_runtime_workspace_completions(ide::completion::CompletionItems& items, const workspace::WorkspaceIndex& index,
                                       const WorkspaceMergeInputs& inputs) {
  const std::string_view text = inputs.text;
  const std::size_t cursor = std::min(inputs.cursor, text.size());
  if (is_module_name_line(text, cursor)) return false;
  const std::size_t start = base::utf8_run_start(text, cursor, wm_prefix_char);
  const std::string_view prefix = text.substr(start, cursor - start);
  const bool module_context = merge_module_context(text, cursor);
  std::optional<config::EffectiveIncContext> inc;
  if (module_context && inputs.inc_context) inc = inputs.inc_context();

  std::vector<workspace::WorkspaceSymbol> candidates;
  bool qualified = false;
  if (!prefix.empty() && (prefix[0] == '$' || prefix[0] == '%' || prefix[0] == '@')) {
    const std::string_view rest = prefix.substr(1);
    const std::size_t last = rest.rfind("::");
    if (last != std::string_view::npos) {
      qualified = true;
      const std::string package(rest.substr(0, last));
      const std::string_view member = rest.substr(last + 2);
      for (auto& symbol : index.get_package_members(package)) {
        if (symbol.kind > 2 || symbol.name.empty() || symbol.name[0] != prefix[0]) continue;
        // A `my` variable is no member of its package.
        if (is_lexical_workspace_variable(symbol)) continue;
        if (std::string_view(symbol.name).substr(1, member.size()) != member) continue;
        candidates.push_back(std::move(symbol));
      }
    }
  }
  // A list already full takes nothing more: whether the index holds a
  // candidate at all is the only question, asked without copying any out
  // (nor reading what the document loads or names).
  if (items.size() >= inputs.cap) {
    const bool any_candidate = !candidates.empty() || (!qualified && index.has_source_symbol_holding(prefix));
    if (any_candidate)
      spdlog::debug(COMPLETION_TARGET "Completion: cap reached, stopping workspace scan cap={}", inputs.cap);
    return any_candidate;
  }
  // The engine's search read them from this text already, when it ran.
  std::optional<LoadedFiles> own_loaded;
  std::optional<NamedPackages> own_named;
  const bool read = inputs.searched && inputs.searched->read_reach_of(index, text);
  if (!read) {
    own_loaded.emplace(text, &index);
    own_named.emplace(text);
  }
  const LoadedFiles& loaded = read ? *inputs.searched->loaded : *own_loaded;
  const NamedPackages& named = read ? *inputs.searched->named : *own_named;
  const std::vector<workspace::WorkspaceSymbol>* listed = &candidates;
  // The engine's search, when it holds the candidates: read in place.
  std::vector<const workspace::WorkspaceSymbol*> shared;
  bool from_shared = false;
  if (!qualified) {
    if (const auto* kept = inputs.searched ? inputs.searched->reuse(index, prefix) : nullptr)
      listed = kept;
    else if (inputs.searched && inputs.searched->merge_candidates(index, prefix, shared))
      from_shared = true;
    else if (!inputs.searched || !inputs.searched->narrow(index, prefix, candidates))
      // Weighed in place, and copied out only when the reach test below
      // would not pass it over: only the names that start with the word
      // (or, for a package, one of its parts) are read.
      index.visit_symbols_by_word(
          prefix, false, [&](std::string_view name, std::uint8_t kind) { return merge_may_offer(name, kind, prefix); },
          [&](const workspace::SymbolInPlace& symbol) {
            if (!reachable_from_other_file(symbol, loaded)) return;
            const std::uint8_t kind = symbol.kind();
            const bool module_name = module_context && kind >= 3 && kind <= 5;
            const auto container = symbol.container_name();
            if (kind > 2 && !module_name && (!container || *container != "main") &&
                package_reach(symbol, inputs.current_package, false, loaded, named) == PackageReach::Unreached)
              return;
            candidates.push_back(symbol.copy());
          });
  }

  // `Foo::Util::` lists another package's members as the package-member
  // source does: its `_private` names only when the typed member starts with "_".
  bool hide_private = false;
  {
    std::string_view rest = prefix;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == '%' || rest[0] == '@')) rest.remove_prefix(1);
    const std::size_t last = rest.rfind("::");
    if (last != std::string_view::npos)
      hide_private = !rest.substr(last + 2).starts_with('_') && rest.substr(0, last) != inputs.current_package;
  }

  const std::string own_key = base::uri_key(base::normalize_uri(inputs.document_uri));
  std::unordered_set<std::string> labels;
  for (const auto& item : items) labels.insert(item.label);
  bool capped = false;
  ide::completion::AutoImportPlan head(text);
  // The cap keeps a prefix of the candidates: of what perl reaches from
  // here, nearest first and then in path order, never the index's own order.
  std::vector<ReachedSymbol> reached;
  {
    const auto consider = [&](const workspace::WorkspaceSymbol& symbol) {
      if (labels.contains(symbol.name)) return;
      if (!reachable_from_other_file(symbol, loaded)) return;
      PackageReach reach = PackageReach::Named;
      // A package variable is reached by its qualified name alone; a sub,
      // constant or package of a module the document neither loads nor
      // names is not defined when the line runs.
      const bool module_name = module_context && symbol.kind >= 3 && symbol.kind <= 5;
      if (symbol.kind > 2 && !module_name && (!symbol.container_name || *symbol.container_name != "main")) {
        reach = package_reach(symbol, inputs.current_package, false, loaded, named);
        if (reach == PackageReach::Unreached) return;
      }
      reached.emplace_back(reach, &symbol);
    };
    if (from_shared)
      for (const workspace::WorkspaceSymbol* symbol : shared) consider(*symbol);
    else
      for (const auto& symbol : *listed) consider(symbol);
    sort_reached(reached);
  }
  for (const auto& entry : reached) {
    const workspace::WorkspaceSymbol& symbol = *entry.second;
    if (items.size() >= inputs.cap) {
      spdlog::debug(COMPLETION_TARGET "Completion: cap reached, stopping workspace scan cap={}", inputs.cap);
      capped = true;
      break;
    }
    if (labels.contains(symbol.name)) continue;
    if (hide_private && wm_bare_name(symbol.name).starts_with('_')) continue;
    // The document's own names come from its current text, never from its
    // (possibly older) index entry.
    if (base::uri_key(base::normalize_uri(symbol.uri)) == own_key) continue;
    // Another file's variables are named with their package: only a
    // qualified prefix (`$Foo::`) reaches them.
    if (symbol.kind <= 2 && !qualified) continue;
    const auto row = wm_kind_row(symbol.kind);
    if (!row) continue;
    const bool module_like = symbol.kind >= 3 && symbol.kind <= 5;
    if (module_like) {
      if (module_context && inc && !inc->symbol_uri_reachable(symbol.uri)) {
        spdlog::trace(COMPLETION_TARGET "completion: skipping workspace symbol not reachable via @INC symbol={} uri={}",
                      symbol.name, symbol.uri);
        continue;
      }
    } else if (inputs.document_folder && !wm_folder_contains(*inputs.document_folder, symbol.uri)) {
      spdlog::trace(COMPLETION_TARGET "completion: skipping cross-folder non-module symbol symbol={} uri={} folder={}",
                    symbol.name, symbol.uri, *inputs.document_folder);
      continue;
    }
    const std::string qname =
        workspace_symbol_qualified_name(symbol.name, symbol.kind, symbol.qualified_name, symbol.container_name);
    // A name of another package is reached by its qualified name (with the
    // `use` line that loads its package), so that is what the item shows.
    const bool foreign = !qualified && !module_like && symbol.container_name && *symbol.container_name != "main" &&
                         *symbol.container_name != inputs.current_package;
    const std::string& label = foreign ? qname : symbol.name;
    if (foreign && labels.contains(label)) continue;
    labels.insert(symbol.name);
    labels.insert(label);
    CompletionItem item;
    item.label = label;
    item.kind = row->kind;
    item.detail = qname;
    if (symbol.documentation) {
      item.documentation = symbol.documentation;
    } else {
      std::string doc = row->doc;
      doc.replace(doc.find("{}"), 2, qname);
      item.documentation = std::move(doc);
    }
    if (qualified) {
      item.insert_text = qname;
      item.text_edit_range = std::pair{start, cursor};
    } else if (foreign) {
      item.insert_text = qname;
      // The client filters by the replaced text: the typed word, or a typed `Foo::` path.
      item.filter_text = prefix.find("::") != std::string_view::npos ? qname : symbol.name;
      item.text_edit_range = std::pair{start, cursor};
      if (auto edit = head.edit(*symbol.container_name))
        item.additional_edits.push_back(std::move(*edit));
    } else {
      item.insert_text = symbol.name;
    }
    if (symbol.kind == 6 || symbol.kind == 7) item.declaring_uri = symbol.uri;
    items.push_back(std::move(item));
  }
  return capped;
}

} // namespace vandrel::ide::completion

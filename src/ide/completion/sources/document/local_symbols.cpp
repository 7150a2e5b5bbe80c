// The document's own subroutines and constants, ranked by how close their
// scope is to the cursor, and the names its imports make visible there (as
// the workspace's semantic facts see them).
#include "base/text.hpp"
#include "ide/completion/sources.hpp"

#include "base/uri_key.hpp"
#include "base/white_space.hpp"
#include "ide/completion/ranking/ranking.hpp"
#include "workspace/index/workspace_index.hpp"

#include <limits>

namespace vandrel::ide::completion {

namespace {

// The URI text the index filed the document under (its file id hashes it).
std::string local_symbols_indexed_uri(std::string_view uri) {
  // The file id is a hash of this text, so a different spelling of the same URI would give a
  // different id and find no symbols. Text that does not parse as a URL is used trimmed but
  // otherwise as given.
  const std::string_view trimmed = base::trim(uri, base::unicode_white_space);
  const auto parsed = base::parse_url(trimmed);
  return parsed ? parsed->serialize() : std::string(trimmed);
}

} // namespace

// Walks the whole symbol table by name and offers one item per matching declaration, so a name
// declared in two scopes gives two items that differ in their scope sort key. The provider's
// symbol table pointer is dereferenced without a check and must be set by the caller.
void add_function_completions(CompletionItems& items, const CompletionContext& context,
                              const CompletionProvider& provider) {
  std::string_view match = context.prefix;
  // `&fro` is a reference to the sub, not a call: keep the `&` and add no
  // parentheses.
  const bool ampersand = match.starts_with('&');
  while (match.starts_with('&')) match.remove_prefix(1);
  const auto& table = *provider.symbol_table;
  for (const auto& [name, symbols] : table.symbols) {
    if (!std::string_view(name).starts_with(match)) continue;
    for (const auto& symbol : symbols) {
      const bool sub = symbol.kind == semantic::SymbolKind::Subroutine;
      const bool constant = symbol.kind == semantic::SymbolKind::Constant;
      if (!sub && !constant) continue;
      const std::string scope_key = compute_scope_sort_key(table.scopes, context.scope_id, symbol.scope_id);
      CompletionItem item;
      item.label = name;
      item.kind = sub ? CompletionKind::Function : CompletionKind::Constant;
      item.detail = sub ? "sub" : "constant";
      item.documentation = symbol.documentation;
      // With a sub "frob", the prefix "&fro" inserts "&frob" and the prefix "fro" inserts
      // "frob()". A constant gets no parentheses.
      if (ampersand) item.insert_text = "&" + name;
      else item.insert_text = sub ? name + "()" : name;
      // Subs come before constants ("2" against "3"); within each group the scope key decides
      // first and the name breaks ties.
      item.sort_text = std::string(sub ? "2" : "3") + scope_key + "_" + name;
      // The replaced range begins at the prefix and so covers a typed "&"; without the "&" here an
      // editor that filters by the replaced text would drop the item.
      item.filter_text = ampersand ? "&" + name : name;
      item.text_edit_range = std::pair{context.prefix_start, context.position};
      items.push_back(std::move(item));
    }
  }
}

// Asks the index which names are visible at the cursor and keeps those that came in through an
// import or export. It adds nothing for an empty prefix, for one that starts with a sigil, or when
// there is no index or document URI to ask with.
void add_visible_symbol_completions(CompletionItems& items, const CompletionContext& context,
                                    const workspace::WorkspaceIndex* workspace_index, std::string_view document_uri) {
  const std::string_view prefix = context.prefix;
  if (prefix.empty() || prefix[0] == '$' || prefix[0] == '%' || prefix[0] == '&' || prefix[0] == '@') return;
  if (!workspace_index || document_uri.empty()) return;
  // The index takes 32-bit offsets; a larger position would wrap in the cast below and query the
  // wrong place.
  if (context.position > std::numeric_limits<std::uint32_t>::max()) return;
  const auto file = workspace::hash_uri_to_file_id(local_symbols_indexed_uri(document_uri));
  const auto offset = static_cast<std::uint32_t>(context.position);
  const auto visible = workspace_index->with_semantic_queries_for_uri(
      document_uri, [&](const auto& queries) { return queries.visible_symbols_at(file, offset); });
  using Source = workspace::facts::VisibleSymbolSource;
  for (const auto& symbol : visible) {
    const char* detail_word = nullptr;
    const char* doc_word = nullptr;
    switch (symbol.source) {
    case Source::ExplicitImport: detail_word = "imported", doc_word = "explicit import"; break;
    case Source::DefaultExport: detail_word = "default export", doc_word = "default export"; break;
    case Source::ExportTag: detail_word = "tag export", doc_word = "export tag"; break;
    // Symbols with another source are dropped, so both words are set for whatever goes on to build
    // an item.
    default: continue;
    }
    if (!std::string_view(symbol.name).starts_with(prefix)) continue;
    std::optional<std::string> module;
    // The origin, its module and the module's name may each be absent; the item is still offered
    // then, without the "from" part and the module line.
    if (symbol.import_origin && symbol.import_origin->module && !symbol.import_origin->module->empty())
      module = *symbol.import_origin->module;
    CompletionItem item;
    item.label = symbol.name;
    item.kind = CompletionKind::Function;
    item.detail = module ? std::string(detail_word) + " from " + *module + " - compiler fact, high confidence"
                         : std::string(detail_word) + " - compiler fact, high confidence";
    item.documentation = "Compiler visible-symbol completion.\n\nSource: " + std::string(doc_word) +
                         "\nProvenance: ImportExportInference\nConfidence: High\nFreshness: Fresh" +
                         (module ? "\nModule: `" + *module + "`" : std::string());
    item.insert_text = symbol.name;
    item.sort_text = "2z_visible_" + symbol.name;
    item.filter_text = symbol.name;
    item.text_edit_range = std::pair{context.prefix_start, context.position};
    items.push_back(std::move(item));
  }
}

// Works backwards from the start of the prefix: skips blanks, reads the word before them and
// compares it with the three loop control words. Then it offers matching labels, followed by the
// statement modifiers.
bool add_loop_label_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                const semantic::SymbolTable& table) {
  const std::string_view prefix = context.prefix;
  // A label starts with a letter or underscore, so a prefix such as "$x" or "1" cannot be one.
  if (!prefix.empty() && !(std::isalpha(static_cast<unsigned char>(prefix[0])) || prefix[0] == '_')) return false;
  if (context.prefix_start > text.size()) return false;
  std::string_view before = text.substr(0, context.prefix_start);
  const std::size_t typed = before.size();
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
  // For "next OU" the text before the prefix is "next ", which shrinks from 5 to 4 characters, so
  // the check passes.
  if (before.size() == typed && !prefix.empty()) return false; // the word itself, not one after `next`
  std::size_t word = before.size();
  while (word > 0 && (std::isalnum(static_cast<unsigned char>(before[word - 1])) || before[word - 1] == '_')) --word;
  const std::string_view keyword = before.substr(word);
  if (keyword != "next" && keyword != "last" && keyword != "redo") return false;
  // Rejects variables such as "$next", method calls such as "$it->next" and qualified names such
  // as "Foo::next", where the word is not the loop control keyword.
  if (word > 0 && (before[word - 1] == '$' || before[word - 1] == '@' || before[word - 1] == '%' ||
                   before[word - 1] == '&' || before[word - 1] == '>' || before[word - 1] == ':'))
    return false;
  // Only the labels of the loops around the cursor: perl looks nowhere else
  // (a label of an enclosing sub's caller is a run-time matter and warned of).
  for (const auto& [name, symbols] : table.symbols) {
    if (!std::string_view(name).starts_with(prefix)) continue;
    for (const auto& symbol : symbols) {
      if (symbol.kind != semantic::SymbolKind::Label) continue;
      // The label's location is taken as the span of its loop, with both ends counted as inside.
      if (symbol.location.start > context.position || context.position > symbol.location.end) continue;
      CompletionItem item;
      item.label = name;
      item.kind = CompletionKind::Keyword;
      item.detail = "loop label";
      item.insert_text = name;
      // The "0l_" key places labels ahead of the modifiers, whose keys start with "5_".
      item.sort_text = "0l_" + name;
      item.filter_text = name;
      item.text_edit_range = std::pair{context.prefix_start, context.position};
      items.push_back(std::move(item));
      // Nested loops may carry the same label; one item per name is enough.
      break;
    }
  }
  // `next if ...`: a statement modifier may follow instead.
  for (std::string_view modifier : {"if", "unless", "while", "until", "for", "foreach"}) {
    // An empty prefix keeps all six modifiers, while "un" keeps "unless" and "until".
    if (!modifier.starts_with(prefix)) continue;
    CompletionItem item;
    item.label = std::string(modifier);
    item.kind = CompletionKind::Keyword;
    item.detail = "keyword";
    item.insert_text = item.label;
    item.sort_text = "5_" + item.label;
    item.filter_text = item.label;
    item.text_edit_range = std::pair{context.prefix_start, context.position};
    items.push_back(std::move(item));
  }
  // True even when no item was added: the answer tells where the cursor stands, not whether
  // anything matched.
  return true;
}

} // namespace vandrel::ide::completion

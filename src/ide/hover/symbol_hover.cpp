// Symbol cards and the order in which a parsed document's hover is chosen.
#include "ide/hover/symbol_hover.hpp"

#include "base/utf8.hpp"
#include "ide/hover/hover_cards.hpp"
#include "ide/hover/token_hover.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/navigation/builtin_calls.hpp"
#include "ide/navigation/quiet_text.hpp"
#include "ide/receivers/method_call.hpp"
#include "ide/signature/subroutine_search.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel::ide::hover {

namespace {

namespace k = parser::kinds;
using semantic::Symbol;
using semantic::SymbolKind;

std::string_view symbol_hover_label(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::ScalarVariable: return "Scalar Variable";
  case SymbolKind::ArrayVariable: return "Array Variable";
  case SymbolKind::HashVariable: return "Hash Variable";
  case SymbolKind::Package: return "Package";
  case SymbolKind::Subroutine: return "Subroutine";
  case SymbolKind::Method: return "Method";
  case SymbolKind::Constant: return "Constant";
  case SymbolKind::Label: return "Label";
  case SymbolKind::Format: return "Format";
  default: return "Symbol";
  }
}

// Strips leading sigils in a run, so `@$x` becomes `x`. Callers compare lengths before and after
// to learn whether the word was a variable.
std::string_view symbol_hover_bare(std::string_view word) {
  while (!word.empty() && (word.front() == '$' || word.front() == '@' || word.front() == '%')) word.remove_prefix(1);
  return word;
}

// The part after the last separator: `Foo::Bar::run` gives `run`, and a name without one comes
// back whole.
std::string_view symbol_hover_last_segment(std::string_view name) {
  const auto sep = name.rfind("::");
  return sep == std::string_view::npos ? name : name.substr(sep + 2);
}

// Both ends count, so a cursor just after the last character still touches the symbol.
bool symbol_hover_holds(const base::ByteSpan& span, std::size_t offset) {
  return span.start <= offset && offset <= span.end;
}

// Scans the whole table and keeps the shortest span that holds the offset. The comparison is
// strict, so of equally long spans the first one reached stays. The pointer refers into `table`,
// or is null when nothing holds the offset.
const Symbol* symbol_hover_innermost(const semantic::SymbolTable& table, std::size_t offset) {
  const Symbol* best = nullptr;
  for (const auto& [name, list] : table.symbols)
    for (const Symbol& s : list)
      if (symbol_hover_holds(s.location, offset) && (!best || s.location.len() < best->location.len())) best = &s;
  return best;
}

std::optional<std::string_view> symbol_hover_modifier(const Symbol& symbol) {
  // The prefix `modifier=` is nine bytes long, so `modifier=around` gives `around`. The view
  // points into the symbol's own attribute string and lives only as long as that.
  for (const std::string& attribute : symbol.attributes)
    if (attribute.rfind("modifier=", 0) == 0) return std::string_view(attribute).substr(9);
  return std::nullopt;
}

// The `VariableDeclaration` whose variable starts where `symbol` does.
const parser::Node* symbol_hover_declaration_node(const parser::Node& root, const Symbol& symbol) {
  const parser::Node* found = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    // Subtrees that lie wholly before or after the symbol are pruned, so the walk goes down only
    // where the declaration can be.
    if (node.location.end < symbol.location.start || node.location.start > symbol.location.end) return parser::Walk::Skip;
    if (const auto* decl = node.kind.get_if<k::VariableDeclaration>()) {
      const parser::Node* variable = decl->declared_and_initializer().first;
      // Start positions are compared rather than names, since one name may be declared several
      // times in a file.
      if (variable && variable->location.start == symbol.location.start) {
        found = &node;
        return parser::Walk::Stop;
      }
    }
    return parser::Walk::Continue;
  });
  return found;
}

// The type of this declaration: its own initializer's, or for the only
// file-scope declaration of the name, what the whole-file pass learned.
std::optional<std::string> symbol_hover_type(const Symbol& symbol, const parser::Node& tree,
                                             const HoverAnalysis& analysis) {
  std::optional<semantic::types::PerlType> type;
  const parser::Node* declaration = symbol_hover_declaration_node(tree, symbol);
  const auto* decl = declaration ? declaration->kind.get_if<k::VariableDeclaration>() : nullptr;
  // Holds the inference that its raw pointers may refer to, so it has to stay in scope while `env`
  // and the facts are read.
  const HoverTypes types = hover_types(analysis);
  if (decl && decl->declared_and_initializer().second) {
    // Infers this one declaration with a fresh engine and copies of the facts, leaving the shared
    // analysis untouched. The scratch environment is linked to the file's environment, so the
    // initializer can refer to names known there.
    semantic::types::TypeInferenceEngine engine;
    engine.attribute_facts = *types.attribute_facts;
    engine.method_return_facts = *types.method_return_facts;
    semantic::types::TypeEnvironment scratch;
    scratch.enclosing = types.env;
    type = engine.infer_node(*declaration, scratch);
  } else {
    // Counts the variables sharing this name, whatever their sigil: `$x` and `@x` make two, since
    // the table's key is the bare name. The environment is also asked by bare name, so with more
    // than one candidate its answer could belong to another variable and is not used.
    std::size_t same_name = 0;
    const semantic::SymbolTable& table = analysis.symbols();
    if (const auto it = table.symbols.find(symbol.name); it != table.symbols.end())
      for (const Symbol& other : it->second) same_name += semantic::is_variable(other.kind) ? 1 : 0;
    const auto scope = table.scopes.find(symbol.scope_id);
    // An unknown scope id counts as not file scope, and the type line is then left out.
    const bool file_scope = scope != table.scopes.end() &&
                            scope->second.kind == semantic::ScopeKind::File;
    if (same_name == 1 && file_scope)
      if (const auto* found = types.env->find_variable(symbol.name)) type = *found;
  }
  if (!type) return std::nullopt;
  // A container is never a scalar: `our @ITEMS = (1)` is an array whatever
  // its list's last element is.
  using Tag = semantic::types::PerlType::Tag;
  if (symbol.kind == SymbolKind::ArrayVariable && !type->is(Tag::Array)) return std::nullopt;
  if (symbol.kind == SymbolKind::HashVariable && !type->is(Tag::Hash)) return std::nullopt;
  std::string text = type->text();
  // "Any" tells the reader nothing, so it is treated as no type.
  if (text == "Any") return std::nullopt;
  return text;
}

// Returns the signature line and fills `complexity` only when the definition is found in the tree.
// Otherwise `complexity` stays as passed in, and `symbol_card`, which passes an empty string,
// leaves that section out.
std::string symbol_hover_subroutine_block(const Symbol& symbol, const parser::Node& tree, std::string_view text,
                                          std::string& complexity) {
  const std::string_view keyword = symbol.kind == SymbolKind::Method ? "method" : "sub";
  std::string line(keyword);
  line += ' ';
  line += symbol.name;
  const parser::Node* node = signature::find_subroutine_definition(tree, symbol.name);
  if (!node) return line;
  const auto labels = signature::subroutine_parameter_labels(*node);
  // No labels means no parentheses at all: the line is then just `sub name`.
  if (!labels.empty()) {
    line += '(';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i) line += ", ";
      line += labels[i];
    }
    line += ')';
  }
  // Both ends are clamped to the text, and the count below takes the larger of the two as its end,
  // so the iterator range can neither leave the text nor run backwards.
  const std::size_t start = std::min(node->location.start, text.size());
  const std::size_t end = std::min(node->location.end, text.size());
  // Counts the newlines within the definition plus one: a sub whose span holds 4 newlines has 5
  // lines.
  const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                                     text.begin() + static_cast<std::ptrdiff_t>(std::max(start, end)), '\n'));
  const std::size_t branches = count_branches(*node);
  complexity = "**Complexity**: ";
  // Up to 3 branches is Low, 4 to 8 is Medium, and 9 or more is High.
  complexity += branches < 4 ? "Low" : branches <= 8 ? "Medium" : "High";
  complexity += " | Lines: " + std::to_string(lines) + " | Branches: " + std::to_string(branches);
  return line;
}

// The innermost symbol called `name` whose span holds the offset.
const Symbol* symbol_hover_named_at(const semantic::SymbolTable& table, std::string_view name, std::size_t offset) {
  // Unlike `symbol_hover_innermost`, this looks only at symbols stored under exactly this name, so
  // a generated accessor can be told from its siblings on the same span.
  const auto it = table.symbols.find(std::string(name));
  if (it == table.symbols.end()) return nullptr;
  const Symbol* best = nullptr;
  for (const Symbol& s : it->second)
    if (s.location.start <= offset && offset <= s.location.end && (!best || s.location.len() < best->location.len()))
      best = &s;
  return best;
}


} // namespace

// Builds a complete analysis up front. Null means cancelled, so the caller must check the result.
// The token is looked at only between steps; a step that has begun runs to its end.
std::shared_ptr<const HoverAnalysis> analyze_for_hover(const parser::Node& tree, std::string_view text,
                                                       const base::CancelToken& cancel,
                                                       const semantic::types::FileInference* inference,
                                                       std::shared_ptr<const semantic::model::SemanticAnalyzer> model) {
  const auto cancelled = [&cancel] { return cancel.is_cancelled(); };
  if (cancelled()) return nullptr;
  auto analysis = std::make_shared<HoverAnalysis>();
  // A model handed in is reused; otherwise one is built from the tree and the source.
  analysis->model = model ? std::move(model)
                          : std::make_shared<const semantic::model::SemanticAnalyzer>(
                                semantic::model::SemanticAnalyzer::analyze_with_source(tree, text));
  if (cancelled()) return nullptr;
  // With a ready inference the types and facts are copied from it and the file is not inferred
  // again.
  if (inference) {
    analysis->file_types = inference->env;
    analysis->attribute_facts = inference->attribute_facts;
    analysis->method_return_facts = inference->method_return_facts;
    return analysis;
  }
  semantic::types::TypeInferenceEngine engine;
  (void)engine.infer(tree);
  // The engine is local and done with, so its results are moved out rather than copied.
  analysis->file_types = std::move(engine.env);
  analysis->attribute_facts = std::move(engine.attribute_facts);
  analysis->method_return_facts = std::move(engine.method_return_facts);
  if (cancelled()) return nullptr;
  return analysis;
}

// Gives one view over two sources of types. Pointers into a supplied inference are kept valid by
// `held`. In the fallback `held` is null and the pointers refer into `analysis`, which must then
// outlive the result.
HoverTypes hover_types(const HoverAnalysis& analysis) {
  // `inferred` may be unset or may return null; both lead to the analysis's own fields. It is
  // called anew on each call here, so callers ask for types only when a card needs them.
  if (analysis.inferred)
    if (auto inference = analysis.inferred()) {
      HoverTypes types{std::move(inference)};
      types.env = &types.held->env;
      types.attribute_facts = &types.held->attribute_facts;
      types.method_return_facts = &types.held->method_return_facts;
      return types;
    }
  return {nullptr, &analysis.file_types, &analysis.attribute_facts, &analysis.method_return_facts};
}

const semantic::model::SemanticAnalyzer& KeptParts::model() const {
  // The model is put together on the first request, by copying the table and the class models, and
  // later requests get the same object. The lock keeps two threads from building it at once.
  std::lock_guard lock(mu_);
  if (!model_) {
    auto made = std::make_shared<semantic::model::SemanticAnalyzer>();
    made->symbol_table = table_;
    made->class_models = *classes_;
    model_ = std::move(made);
  }
  return *model_;
}

// The lazy counterpart of `analyze_for_hover`: `inferred` is only stored here and is run by
// `hover_types` when types are wanted. Null means cancelled.
std::shared_ptr<const HoverAnalysis> hover_analysis_from(
    const parser::Node& tree, std::shared_ptr<const void> owner, const semantic::SymbolTable& table,
    std::function<std::shared_ptr<const semantic::types::FileInference>()> inferred, const base::CancelToken& cancel,
    std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models) {
  if (cancel.is_cancelled()) return nullptr;
  // Only a null pointer starts the builder. An empty but present list is taken as it is, which
  // `quiet_text_hover` uses to avoid the work.
  if (!class_models)
    class_models =
        std::make_shared<const std::vector<semantic::classes::ClassModel>>(semantic::classes::ClassModelBuilder().build(tree));
  if (cancel.is_cancelled()) return nullptr;
  auto analysis = std::make_shared<HoverAnalysis>();
  analysis->parts = std::make_shared<const KeptParts>(std::move(owner), table, std::move(class_models));
  analysis->inferred = std::move(inferred);
  return analysis;
}

// Puts the card together from top to bottom, leaving out each optional section that has nothing to
// show. Type and scope come from `analysis`, line numbers from `text`, and the signature and the
// tied class from `tree`, so all of them must describe the same state of the file.
std::string symbol_card(const Symbol& symbol, const parser::Node& tree, std::string_view text,
                        const HoverAnalysis& analysis) {
  std::string complexity;
  std::string signature_line;
  const bool variable = semantic::is_variable(symbol.kind);
  if (symbol.kind == SymbolKind::Subroutine || symbol.kind == SymbolKind::Method) {
    signature_line = symbol_hover_subroutine_block(symbol, tree, text, complexity);
  } else {
    // The table keeps names without sigils, so the kind supplies it: an array named `items` is
    // shown as `@items`.
    signature_line = std::string(semantic::sigil(symbol.kind)) + symbol.name;
  }
  std::string card = "**";
  card += symbol_hover_label(symbol.kind);
  card += "**\n\n`";
  card += signature_line;
  card += '`';
  if (symbol.declaration) card += "\n**Declaration**: `" + *symbol.declaration + "`";
  if (variable) {
    const std::size_t before = std::min(symbol.location.start, text.size());
    card += "\n**Declared at**: line " +
            std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(before), '\n'));
    // Looks for the shortest subroutine span around the declaration, so that with nested subs the
    // inner one is named.
    const Symbol* enclosing = nullptr;
    for (const auto& [name, list] : analysis.symbols().symbols)
      for (const Symbol& s : list)
        if (s.kind == SymbolKind::Subroutine && s.location.start < symbol.location.start &&
            symbol.location.start < s.location.end && (!enclosing || s.location.len() < enclosing->location.len()))
          enclosing = &s;
    card += enclosing ? "\n**Scope**: lexical in subroutine `" + enclosing->name + "`" : "\n**Scope**: file scope";
    if (auto type = symbol_hover_type(symbol, tree, analysis)) card += "\n**Type**: `" + *type + "`";
    if (auto tied = find_tied_class(tree, semantic::sigil(symbol.kind), symbol.name))
      card += "\n**Tied to**: `" + *tied + "`";
  }
  if (!symbol.attributes.empty()) {
    card += "\n**Attributes**: ";
    for (std::size_t i = 0; i < symbol.attributes.size(); ++i) {
      if (i) card += ", ";
      card += symbol.attributes[i];
    }
  }
  if (!complexity.empty()) card += "\n\n" + complexity;
  // A rule of `#` above a sub documents nothing.
  if (symbol.documentation && !symbol.documentation->empty())
    card += "\n\n" + escape_markdown_text(*symbol.documentation);
  return card;
}

namespace {

// `Foo`, `Foo::Bar`: a receiver the receiver ladder resolves as the package
// it names, reading no variable's type.
bool bare_package_name(std::string_view receiver) {
  // The cast to unsigned char is required: passing a negative char to the cctype functions is
  // undefined, and bytes above 127 may be negative.
  const auto word_start = [](char c) { return c == '_' || std::isalpha(static_cast<unsigned char>(c)); };
  const auto word = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); };
  if (receiver.empty() || !word_start(receiver.front())) return false;
  for (std::size_t i = 0; i < receiver.size(); ++i) {
    // A separator counts only with a word character after it. The extra step here and the loop's
    // own pass both colons. For `Foo::`, nothing follows, so the first colon falls to the check
    // below and the name is refused; `$x` already fails on its first character.
    if (receiver.compare(i, 2, "::") == 0 && i + 2 < receiver.size() && word(receiver[i + 2])) {
      ++i;
      continue;
    }
    if (!word(receiver[i])) return false;
  }
  return true;
}

} // namespace

// Tries the sources in a fixed order and returns at the first that answers: XS names, phase
// blocks, method modifiers, the file's own symbols, the method call under the cursor, then the
// plain token. Moving a step changes which card wins where several would answer.
HoverOutcome extract_symbol_hover(const parser::Node& tree, std::string_view text, std::size_t offset,
                                  const HoverAnalysis& analysis, std::string_view uri) {
  // Moves an offset that falls inside a multi-byte character back to its start, so that later
  // steps do not begin in the middle of one.
  offset = base::utf8_floor(text, offset);
  if (auto card = extract_xs_api_hover(uri, text, offset)) return HoverCard{std::move(*card)};
  if (auto phase = find_phase_block_at_offset(tree, offset))
    if (auto card = phase_block_card(*phase)) return HoverCard{std::move(*card)};

  const semantic::SymbolTable& table = analysis.symbols();
  // A modifier answers for its whole span, wherever in it the cursor is, unless a smaller symbol
  // lies there. Ordinary symbols below answer only for their own name.
  if (const Symbol* inner = symbol_hover_innermost(table, offset))
    if (auto modifier = symbol_hover_modifier(*inner))
      return HoverCard{method_modifier_hover(*modifier, inner->name, inner->documentation.value_or(""))};

  const std::string token = get_token_at_position_static(text, offset);
  // `SUPER::m` never names the file's own `m`: it is looked up after the
  // package, below; nor does `foo()->m`, whose class only the receiver
  // ladder may know.
  const auto super_call = receivers::method_call_at(text, offset);
  const bool looked_up_below = super_call && (super_call->is_super() || super_call->receiver.empty());
  // `close FH` is perl's own close even where the package defines `sub
  // close`: the builtin's card, below.
  const bool builtin = !looked_up_below && navigation::BuiltinCalls(text, tree).calls_builtin_at(offset);
  const Symbol* symbol =
      looked_up_below || builtin ? nullptr : semantic::model::SemanticAnalyzer::find_definition_in(table, offset);
  const std::string_view bare = symbol_hover_bare(token);
  // Members a declaration generates (a `has` with `predicate => 1` gives
  // `has_count`) share its span: the one named at the cursor is meant.
  if (symbol && !bare.empty() && bare != symbol_hover_last_segment(symbol->name))
    if (const Symbol* named = symbol_hover_named_at(table, bare, offset)) symbol = named;
  if (symbol) {
    // A symbol answers only for its own name: the cursor on a word inside a
    // subroutine's body is not on the subroutine.
    const bool token_is_variable = bare.size() != token.size();
    const bool same_name = !bare.empty() && bare == symbol_hover_last_segment(symbol->name);
    // An attribute declared with `has` is an accessor whatever kind the
    // table gave it.
    const bool is_attribute = symbol->declaration && *symbol->declaration == "has";
    // Has to come before the test on variable kinds: an attribute stored as a variable but written
    // without a sigil would fail that test.
    if (same_name && is_attribute) return HoverCard{format_moo_accessor_hover(symbol->name, symbol->attributes)};
    // Sigil and kind must agree, so `$run` inside `sub run` does not bring up the subroutine's
    // card.
    if (same_name && token_is_variable == semantic::is_variable(symbol->kind)) {
      // The definition found may lie away from the cursor, where the innermost-symbol check above
      // did not see it, so the modifier is looked for again.
      if (auto modifier = symbol_hover_modifier(*symbol))
        return HoverCard{method_modifier_hover(*modifier, symbol->name, symbol->documentation.value_or(""))};
      return HoverCard{symbol_card(*symbol, tree, text, analysis)};
    }
  }

  if (!token.empty() && token.front() != '$' && token.front() != '%' && token.front() != '@')
    if (const auto call = receivers::method_call_at(text, offset)) {
      // The receiver's class through the same ladder completion and
      // definition use; `SUPER::` searches after the package it is compiled in.
      const std::string current = semantic::package_in_node(tree, offset, "main");
      std::string package;
      // A bare package name (`Foo::Bar->m`) is resolved without a type: the
      // whole file's inference is made only for a receiver that may read it.
      const semantic::types::TypeEnvironment no_types;
      const bool typed = !call->is_super() && !bare_package_name(call->receiver);
      // The empty environment is declared first so that it outlives the pointer kept here. Only
      // `env` is read below; the facts are not used on this path.
      const HoverTypes types = typed ? hover_types(analysis) : HoverTypes{nullptr, &no_types};
      if (call->is_super()) {
        package = current;
      } else if (const auto r = receivers::resolve_call_receiver(*call, text, current, types.env);
                 r.outcome == receivers::ReceiverResolution::Outcome::Resolved) {
        package = r.package;
      } else if (call->receiver == "$class" || call->receiver == "$self" || call->receiver == "$this") {
        package = current;
      }
      // With no package known there is nothing to look the method up in, and control falls to the
      // plain token hover at the end.
      if (!package.empty()) {
        const std::string method(call->bare_method());
        // The file's own model is asked first for ordinary calls. A `SUPER::` call skips it,
        // because the lookup starts from the current package itself and could return the very
        // method being overridden.
        if (!call->is_super())
          if (auto info = analysis.whole_model().resolve_inherited_method_hover(package, method)) {
            std::string card = "**Method**\n\n`" + info->signature + "`\n\n";
            for (std::size_t i = 0; i < info->details.size(); ++i) {
              if (i) card += '\n';
              card += info->details[i];
            }
            return HoverCard{std::move(card)};
          }
        // Not a card but a request: it names the package and the method, and its last field tells
        // whether the search is for a `SUPER::` call.
        return InheritedMethodRequest{std::move(package), method, call->is_super()};
      }
    }
  // The last resort, reached when no symbol and no method call claimed the cursor.
  return extract_token_hover(text, offset, uri);
}

// A shortcut for a cursor outside the statements, in text such as comments, that needs no symbol
// table or type inference. No value means the shortcut does not apply and a full analysis is
// needed; it does not mean there is nothing to show.
std::optional<HoverOutcome> quiet_text_hover(const parser::Node& tree, std::string_view text, std::size_t offset,
                                             std::string_view uri) {
  offset = base::utf8_floor(text, offset);
  const auto* statements = parser::statements_of(tree);
  if (!statements) return std::nullopt;
  for (const parser::Node& statement : *statements) {
    // Stopping here relies on the statements being in source order. A data section that starts at
    // or before the offset rules the shortcut out.
    if (statement.location.start > offset) break;
    if (statement.kind.is<k::DataSection>()) return std::nullopt;
  }
  if (!navigation::outside_statements_in_quiet_text(text, tree, offset)) return std::nullopt;
  // A call written in the comment is looked up on its receiver's class: a
  // variable's needs the file's types, and a class the file may declare
  // (its name written anywhere else in the text) its symbols and models.
  const std::string token = get_token_at_position_static(text, offset);
  if (!token.empty() && token.front() != '$' && token.front() != '%' && token.front() != '@')
    if (const auto call = receivers::method_call_at(text, offset)) {
      if (call->is_super() || !bare_package_name(call->receiver)) return std::nullopt;
      // The receiver must occur exactly once in the text, namely in this call. With `Foo->bar` in
      // a comment and `package Foo;` elsewhere, the second search succeeds and the shortcut gives
      // up. The match is on plain text, so `Foobar` counts as well, which costs only a full
      // analysis.
      const std::size_t first = text.find(call->receiver);
      if (first == std::string_view::npos || text.find(call->receiver, first + 1) != std::string_view::npos)
        return std::nullopt;
    }
  // The file's symbols and models hold nothing the card reads here: the
  // same steps over none of them.
  const semantic::SymbolTable none;
  // The present but empty class list keeps the builder from running, and with no `inferred`
  // function `hover_types` falls back to empty types. `none` is declared before this so that it
  // outlives the analysis made over it.
  const auto empty = hover_analysis_from(tree, nullptr, none, nullptr, {},
                                         std::make_shared<const std::vector<semantic::classes::ClassModel>>());
  return extract_symbol_hover(tree, text, offset, *empty, uri);
}

} // namespace vandrel::ide::hover

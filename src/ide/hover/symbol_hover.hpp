// The hover of a position in a parsed document: phase blocks, method
// modifiers, the card of the symbol the cursor names (its declaration or a
// use resolving to it), methods of `->` calls, else the token hover.
// Reads a `HoverAnalysis` built once per distinct text; any number of
// threads may share one.
#pragma once

#include "base/cancel_token.hpp"
#include "ide/hover/hover_outcome.hpp"
#include "parser/parse.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/types/inference_cache.hpp"
#include "semantic/types/inference_engine.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vandrel::ide::hover {

// The parts of a file a card reads, made elsewhere (the server's
// background build of the tree) and read in place: its symbol table and
// class models, with what keeps them alive. A model of the two, for what
// only a model answers (a method's card along the file's own classes), is
// copied from them once, on first need.
class KeptParts {
 public:
  KeptParts(std::shared_ptr<const void> owner, const semantic::SymbolTable& table,
            std::shared_ptr<const std::vector<semantic::classes::ClassModel>> classes)
      : owner_(std::move(owner)), table_(table), classes_(std::move(classes)) {}
  const semantic::SymbolTable& table() const { return table_; }
  const std::vector<semantic::classes::ClassModel>& classes() const { return *classes_; }
  const semantic::model::SemanticAnalyzer& model() const;

 private:
  std::shared_ptr<const void> owner_;
  const semantic::SymbolTable& table_;
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> classes_;
  mutable std::mutex mu_; // guards `model_` only
  mutable std::shared_ptr<const semantic::model::SemanticAnalyzer> model_;
};

// The file's semantic model (or the parts of it a card reads) and the
// result of one type-inference pass over the whole tree; immutable once
// built. The model is shared: a model built alone for a request that reads
// no types becomes the analysis's own without a copy. Exactly one of
// `model` and `parts` is set.
struct HoverAnalysis {
  std::shared_ptr<const semantic::model::SemanticAnalyzer> model;
  std::shared_ptr<const KeptParts> parts;
  semantic::types::TypeEnvironment file_types;
  semantic::types::MethodFactMap attribute_facts;
  semantic::types::MethodFactMap method_return_facts;
  // When set, the whole-file inference is this function's (made on its
  // first call, safe to call from any thread) and the three fields above
  // stay empty: most cards (a sub, a builtin, a module) read no types, and
  // neither infer nor copy them.
  std::function<std::shared_ptr<const semantic::types::FileInference>()> inferred;

  const semantic::SymbolTable& symbols() const { return model ? model->symbol_table : parts->table(); }
  const std::vector<semantic::classes::ClassModel>& class_models() const {
    return model ? model->class_models : parts->classes();
  }
  // `model`, else the one made of `parts`.
  const semantic::model::SemanticAnalyzer& whole_model() const { return model ? *model : parts->model(); }
};

// The whole-file types a card reads: `inferred`'s when the analysis has
// it (held here), else the analysis's own fields.
struct HoverTypes {
  std::shared_ptr<const semantic::types::FileInference> held;
  const semantic::types::TypeEnvironment* env = nullptr;
  const semantic::types::MethodFactMap* attribute_facts = nullptr;
  const semantic::types::MethodFactMap* method_return_facts = nullptr;
};
HoverTypes hover_types(const HoverAnalysis& analysis);

// Null when `cancel` is set before the work is done. `inference`, when
// given, is the whole-file inference of this very tree, already done;
// `model`, when given, its semantic model, already built (shared).
std::shared_ptr<const HoverAnalysis> analyze_for_hover(
    const parser::Node& tree, std::string_view text, const base::CancelToken& cancel = {},
    const semantic::types::FileInference* inference = nullptr,
    std::shared_ptr<const semantic::model::SemanticAnalyzer> model = nullptr);

// The analysis a hover reads, from the symbol table and whole-file
// inference already made for this very tree: it reads that table in place
// (`owner` keeps it alive) and the tree's class models, all a hover card
// reads of a model, and nothing else (no tokens, hover texts or source), so
// it answers hovers and what reads no more than those (a class walk).
// `class_models`, when given, are the tree's class models already built,
// else they are built here. `inferred` makes (once) or returns that
// inference; it is called only when a card reads types. Null when `cancel`
// is set.
std::shared_ptr<const HoverAnalysis> hover_analysis_from(
    const parser::Node& tree, std::shared_ptr<const void> owner, const semantic::SymbolTable& table,
    std::function<std::shared_ptr<const semantic::types::FileInference>()> inferred,
    const base::CancelToken& cancel = {},
    std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models = nullptr);

HoverOutcome extract_symbol_hover(const parser::Node& tree, std::string_view text, std::size_t offset,
                                  const HoverAnalysis& analysis, std::string_view uri = {});

// `extract_symbol_hover`'s card for a word in a comment or POD between two
// top-level statements, chosen without the file's symbols and class models:
// every symbol and use they record lies in a statement, so none holds such
// a word. None where they may still matter: elsewhere, in the data section
// (whose subs AutoLoader compiles), or on a method call written in the
// comment whose receiver is a variable (read from the file's types) or a
// class whose name the text writes anywhere else (the file may declare it).
std::optional<HoverOutcome> quiet_text_hover(const parser::Node& tree, std::string_view text, std::size_t offset,
                                             std::string_view uri = {});

// The card of one declared symbol of the analysis.
std::string symbol_card(const semantic::Symbol& symbol, const parser::Node& tree, std::string_view text,
                        const HoverAnalysis& analysis);

} // namespace vandrel::ide::hover

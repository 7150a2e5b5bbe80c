// The analyses a completion request needs of a document (the provider with
// its symbol table, class models, type inference and imports; the lexical
// guards' line walk), kept for the last few documents so that requests on an
// unchanged text build nothing. One per document (its current text's);
// bounded in count and in bytes (counted from the text's size): the least
// recently used entry goes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/provider.hpp"

namespace vandrel::parser {
class Node;
}

namespace vandrel::lsp::completion {

struct CompletionAnalysis {
  std::shared_ptr<const parser::Node> tree;
  std::string text; // the guards read this copy
  bool index_full = false;
  bool types_inferred = false;
  std::vector<std::filesystem::path> roots, system_roots;
  bool system_roots_enabled = false;
  std::unique_ptr<const ide::completion::CompletionProvider> provider;
  std::unique_ptr<const ide::completion::lexical::LexicalGuards> guards;
};

struct CompletionAnalysisKey {
  const void* owner = nullptr; // the server
  std::string_view uri;
  const std::shared_ptr<const parser::Node>& tree;
  std::string_view text;
  bool index_full = false;
  bool infer_types = false; // a kept analysis with inferred types serves either way
  const std::vector<std::filesystem::path>& roots;
  const std::vector<std::filesystem::path>& system_roots;
  bool system_roots_enabled = false;
};

// The kept analysis for exactly this key, or a new one made with `build`.
std::shared_ptr<const CompletionAnalysis> completion_analysis(
    const CompletionAnalysisKey& key, const std::function<ide::completion::CompletionProvider()>& build);

} // namespace vandrel::lsp::completion

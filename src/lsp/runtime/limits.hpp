// Process-wide time budgets, result caps and the parse size limit. Created
// once with the defaults and never changed, so readers need no lock.
#pragma once

#include <chrono>
#include <cstdint>

namespace vandrel::lsp {

struct LspLimits {
  std::chrono::seconds references_deadline{2};
  std::chrono::seconds semantic_tokens_deadline{2};
  std::chrono::seconds code_lens_deadline{1};
  std::uint64_t workspace_symbol_cap = 200;
  std::uint64_t references_cap = 500;
  std::uint64_t completion_workspace_symbol_cap = 100;
  std::uint64_t document_symbol_cap = 500;
  std::uint64_t code_lens_cap = 100;
  std::uint64_t inlay_hint_cap = 500;
  std::uint64_t max_parse_document_bytes = 1'048'576;
};

const LspLimits& lsp_limits();

} // namespace vandrel::lsp

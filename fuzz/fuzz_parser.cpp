// libFuzzer target for the parser: parses each input with recovery. The parser
// must come back with a tree for every input, never crash, never overflow the
// stack on deep nesting, keep every node inside the source and every child
// inside its parent.
#include "corpus/utf8_repair.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/span_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Documents reach the parser as valid UTF-8, as in the server.
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);

  const vandrel::parser::ParseOutcome output = vandrel::parser::parse(input);
  // A parse without a tree says why: a fatal error, listed last.
  if (output.fatal && (!output.fatal->is_fatal() || output.errors.empty() || !(output.errors.back() == *output.fatal))) {
    std::fprintf(stderr, "fatal outcome %s is not a listed fatal error\n", output.fatal->display().c_str());
    std::abort();
  }

  // Every node lies within the source (iterative walk: trees can be deep).
  std::vector<const vandrel::parser::Node*> stack{&output.tree};
  while (!stack.empty()) {
    const vandrel::parser::Node* node = stack.back();
    stack.pop_back();
    if (node->location.end > input.size() || node->location.start > node->location.end) {
      std::fprintf(stderr, "node %s spans %zu..%zu in a source of %zu bytes\n",
                   std::string(node->kind.kind_name()).c_str(), node->location.start, node->location.end,
                   input.size());
      std::abort();
    }
    for (const auto* child : node->children()) stack.push_back(child);
  }
  // Spans nest: every child lies inside its parent.
  for (const auto& [parent, child] : vandrel::parser::spans_outside_parent(output.tree)) {
    std::fprintf(stderr, "%s %zu..%zu lies outside its parent %s %zu..%zu\n",
                 std::string(child->kind.kind_name()).c_str(), child->location.start, child->location.end,
                 std::string(parent->kind.kind_name()).c_str(), parent->location.start, parent->location.end);
    std::abort();
  }
  // The dump is part of the contract too (iterative, shown to users).
  const std::string sexp = output.tree.to_sexp();
  if (sexp.empty()) std::abort();
  return 0;
}

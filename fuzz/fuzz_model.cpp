// libFuzzer target for the semantic model and type inference: every input
// is parsed, analysed and inferred. Nothing may crash or overflow the
// stack, every span of the model lies inside the source, and every method
// call's receiver fact is computed.
#include "corpus/utf8_repair.hpp"
#include "parser/parse.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/types/inference_engine.hpp"
#include "semantic/types/receiver_facts.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Takes plain bounds rather than a span, so the message can print the numbers that failed.
// Aborting makes libFuzzer record the input as a crash.
void check(bool ok, const char* what, std::size_t start, std::size_t end, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "%s spans %zu..%zu in a source of %zu bytes\n", what, start, end, size);
  std::abort();
}

void check_span(vandrel::base::ByteSpan s, std::size_t size, const char* what) {
  check(s.start <= s.end && s.end <= size, what, s.start, s.end, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);
  // The outcome stays alive to the end of the function because the walk below keeps raw pointers
  // into its tree.
  const auto outcome = vandrel::parser::parse(input);
  using vandrel::semantic::model::SemanticAnalyzer;
  const SemanticAnalyzer model = SemanticAnalyzer::analyze_with_source(outcome.tree, input);
  for (const auto& t : model.semantic_tokens) check_span(t.location, input.size(), "token");
  for (const auto& [span, info] : model.hover_info) check_span(span, input.size(), "hover entry");
  for (const auto& cm : model.class_models) {
    for (const auto& a : cm.attributes) check_span(a.span, input.size(), "attribute");
    for (const auto& m : cm.methods) check_span(m.span, input.size(), "method");
  }
  const auto models = model.models_by_name();
  for (const auto& [name, cm] : models) {
    (void)SemanticAnalyzer::c3_ancestor_order(name, models);
    (void)SemanticAnalyzer::dfs_ancestor_order(name, models);
    (void)model.resolve_inherited_method_hover(name, "new");
    (void)model.resolve_inherited_method_location(name, "new");
  }
  // Half the size is a valid byte index only when there is a byte: 7 bytes give offset 3, 1 byte
  // gives 0, and an empty input has none.
  if (!input.empty()) {
    (void)model.find_definition(input.size() / 2);
    (void)model.find_all_references(input.size() / 2, true);
  }

  vandrel::semantic::types::TypeInferenceEngine engine;
  (void)engine.infer(outcome.tree);
  // The context points at the engine's environment, so inference has to run first and the engine
  // must outlive the walk.
  const vandrel::semantic::types::ReceiverFactContext context{input, &engine.env};
  // An explicit stack keeps this walk from recursing, so a deeply nested tree cannot exhaust the
  // call stack here. Visiting order does not matter, as each call is checked on its own.
  std::vector<const vandrel::parser::Node*> stack{&outcome.tree};
  while (!stack.empty()) {
    const vandrel::parser::Node* node = stack.back();
    stack.pop_back();
    if (node->kind.is<vandrel::parser::kinds::MethodCall>()) {
      const auto fact = vandrel::semantic::types::receiver_fact_for_method_call(*node, context);
      // A fact may come without a span; computing it is then the whole test.
      if (fact.span) check_span(*fact.span, input.size(), "receiver");
    }
    node->for_each_child([&stack](const vandrel::parser::Node& c) { stack.push_back(&c); });
  }
  return 0;
}

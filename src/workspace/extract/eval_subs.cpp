/*
 * Finds named subroutines in the literal strings that `eval` runs and records each as an entity,
 * an anchor and an occurrence. The tree walk picks out evals with a string operand, a plain text
 * scan pulls the names from the string, and a fact is built for each name. The scan does not parse
 * Perl, which is why the facts carry low confidence.
 */
#include "workspace/extract/eval_subs.hpp"

#include "base/text.hpp"
#include "workspace/extract/text_util.hpp"
#include "workspace/facts/identity.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::workspace::extract {
namespace {

using namespace parser::kinds;
using facts::Confidence;
using facts::Provenance;
using parser::Node;

bool is_word(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void record(std::string_view name, const Node& eval, facts::FileId file, std::vector<EvalSubFact>& out) {
  // The three records share one base id made from the file, the eval's start and the name: the
  // entity takes it as is, the anchor adds 1 and the occurrence adds 2. The links between them
  // depend on these offsets.
  const std::uint64_t s = eval.location.start, e = eval.location.end;
  const facts::EntityId id = facts::eval_sub_entity_id(file, s, name);
  EvalSubFact f;
  f.entity.anchor = id + 1;
  f.entity.name = std::string(name);
  f.entity.id = id;
  f.entity.confidence = Confidence::Low;
  f.entity.provenance = Provenance::DynamicBoundary;
  f.entity.kind = facts::EntityKind::Subroutine;
  f.anchor.id = id + 1;
  f.anchor.file = file;
  f.anchor.start = static_cast<std::uint32_t>(std::min<std::uint64_t>(s, UINT32_MAX));
  // An empty or reversed eval span is widened to one byte, and both ends are capped at the 32-bit
  // maximum.
  f.anchor.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(e > s ? e : s + 1, UINT32_MAX));
  f.anchor.confidence = Confidence::Low;
  f.anchor.provenance = Provenance::DynamicBoundary;
  f.occurrence.entity = id;
  f.occurrence.id = id + 2;
  f.occurrence.anchor = id + 1;
  f.occurrence.confidence = Confidence::Low;
  f.occurrence.provenance = Provenance::DynamicBoundary;
  f.occurrence.kind = facts::OccurrenceKind::DynamicBoundary;
  out.push_back(std::move(f));
}

} // namespace

std::vector<std::string_view> eval_sub_names(std::string_view text) {
  std::vector<std::string_view> names;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find("sub", from);
    if (at == std::string_view::npos) break;
    std::size_t i = at + 3;
    // `sub` must be a whole word followed by a blank, so `mysub x` and `subs` are passed over.
    if ((at > 0 && is_word(text[at - 1])) || i >= text.size() || !is_blank(text[i])) {
      from = at + 3;
      continue;
    }
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && (text[i] == '{' || is_sigil(text[i]))) {
      from = i;
      continue;
    }
    const std::size_t name_start = i;
    while (i < text.size() && is_word(text[i])) ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    // The name must be followed, after optional white space, by `(`, `;` or `{`. In `sub A::b {}`
    // the scan reads `A`, meets `:` and records nothing.
    if (!name.empty() && !is_ascii_digit(name.front()) && i < text.size()) {
      const std::string_view rest = base::trim_start(text.substr(i), base::unicode_white_space);
      if (!rest.empty() && (rest.front() == '(' || rest.front() == ';' || rest.front() == '{')) names.push_back(name);
    }
    from = name.empty() ? name_start + 1 : i;
  }
  return names;
}

void walk_eval_subs(const Node& root, facts::FileId file, std::vector<EvalSubFact>& out) {
  // An `eval` (of an `eval` …) goes on to its innermost operand's children:
  // the operand itself is what the eval runs, read here.
  const auto innermost = [](const Node& eval) -> std::pair<const Node*, const Node*> {
    const Node* last = &eval;
    const Node* operand = eval.kind.get_if<Eval>()->block.get();
    while (operand && operand->kind.get_if<Eval>()) {
      last = operand;
      operand = operand->kind.get_if<Eval>()->block.get();
    }
    return {last, operand};
  };
  const auto children = [&](const Node& n, auto&& push) {
    const Node* of = &n;
    // Nested evals are stepped over here because `innermost` has already read them; `eval eval
    // '...'` is thus recorded once, against the inner eval.
    if (n.kind.get_if<Eval>()) of = innermost(n).second;
    if (of) of->for_each_child(push);
  };
  parser::walk_through(root, children, [&](const Node& n) {
    if (!n.kind.get_if<Eval>()) return;
    const auto [eval, operand] = innermost(n);
    if (const auto* s = operand ? operand->kind.get_if<String>() : nullptr) {
      const auto text = base::trim(base::trim(s->value, '"'), '\'');
      for (const auto name : eval_sub_names(text)) record(name, *eval, file, out);
    }
  });
}

} // namespace vandrel::workspace::extract

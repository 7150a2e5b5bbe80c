// Subroutines declared inside literal string evals (`eval 'sub setup {...}'`),
// which no parse of the file sees: recorded as low-confidence facts at a
// dynamic boundary, anchored to the whole eval expression.
#pragma once

#include "parser/parse.hpp"
#include "workspace/facts/fact_records.hpp"

#include <string_view>
#include <vector>

namespace vandrel::workspace::extract {

struct EvalSubFact {
  facts::EntityFact entity;
  facts::AnchorFact anchor;
  facts::OccurrenceFact occurrence;
  friend bool operator==(const EvalSubFact&, const EvalSubFact&) = default;
};

// Appends one fact per declaration, evals in tree order, each string's
// declarations in text order.
void walk_eval_subs(const parser::Node& root, facts::FileId file, std::vector<EvalSubFact>& out);

// The subroutine names a string declares (no package-qualified names).
std::vector<std::string_view> eval_sub_names(std::string_view text);

} // namespace vandrel::workspace::extract

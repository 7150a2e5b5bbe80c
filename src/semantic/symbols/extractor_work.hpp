// The symbol extractor's work-stack step, shared by the walk and the
// framework synthesis (internal to the symbols and frameworks folders).
#pragma once

#include "semantic/symbols/symbol_extractor.hpp"

#include <vector>

namespace vandrel::semantic {

// One step of the walk's work stack. Plain data, so that the stack grows
// and shrinks by copying bytes: the package a step restores waits on the
// extractor's own stack of saved packages.
struct SymbolExtractor::Work {
  enum class Op : unsigned char { Visit, List, Each, OpenScope, CloseScope, RestorePackage, Catch, PopLoop };
  Op op = Op::Visit;
  const parser::Node* node = nullptr;
  const std::vector<parser::Node>* list = nullptr;
  std::size_t index = 0;
  ScopeKind scope_kind = ScopeKind::Block;
  base::ByteSpan span{};

  static Work visit(const parser::Node& n) { return Work{.op = Op::Visit, .node = &n}; }
  static Work statements(const std::vector<parser::Node>& l, std::size_t i) { return Work{.op = Op::List, .list = &l, .index = i}; }
  // The walk of the nodes of `l` from `i` on, one at a time: a list of a
  // quarter of a million elements never sits on the stack at once.
  static Work each(const std::vector<parser::Node>& l, std::size_t i) { return Work{.op = Op::Each, .list = &l, .index = i}; }
  static Work open(ScopeKind kind, base::ByteSpan s) { return Work{.op = Op::OpenScope, .scope_kind = kind, .span = s}; }
  static Work close() { return Work{.op = Op::CloseScope}; }
  static Work restore() { return Work{.op = Op::RestorePackage}; }
  static Work pop_loop() { return Work{.op = Op::PopLoop}; }
  static Work catch_clause(const parser::Node& try_node, std::size_t i) { return Work{.op = Op::Catch, .node = &try_node, .index = i}; }
};

} // namespace vandrel::semantic

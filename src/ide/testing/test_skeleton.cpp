// The test skeleton generator.
#include "ide/testing/test_skeleton.hpp"

namespace vandrel::ide::testing {

namespace k = parser::kinds;

namespace {

// Lists the subroutines of a syntax tree and writes a starter test script for one of them.
// find_subroutines starts the recursion in collect, which goes down through statement containers
// and appends to one shared vector, so entries come out in source order. generate_test does not
// touch the tree: it needs just a name and a parameter count, which an entry can supply, and the
// framework name the generator holds.
void collect(const parser::Node& node, std::vector<SubroutineInfo>& out);

void collect_child(const parser::Node* node, std::vector<SubroutineInfo>& out) {
  if (node != nullptr) collect(*node, out);
}

// A kind with no branch here ends the descent. An anonymous sub is therefore listed when it stands
// as a statement itself, not when it is the value in a declaration.
void collect(const parser::Node& node, std::vector<SubroutineInfo>& out) {
  const auto& kind = node.kind;
  if (const auto* p = kind.get_if<k::Program>()) {
    for (const auto& s : p->statements) collect(s, out);
  } else if (const auto* b = kind.get_if<k::Block>()) {
    for (const auto& s : b->statements) collect(s, out);
  } else if (const auto* i = kind.get_if<k::If>()) {
    collect_child(i->then_branch.get(), out);
    for (const auto& [condition, body] : i->elsif_branches) collect(body, out);
    collect_child(i->else_branch.get(), out);
  } else if (const auto* w = kind.get_if<k::While>()) {
    collect_child(w->body.get(), out);
    collect_child(w->continue_block.get(), out);
  } else if (const auto* f = kind.get_if<k::For>()) {
    collect_child(f->body.get(), out);
    collect_child(f->continue_block.get(), out);
  } else if (const auto* e = kind.get_if<k::Foreach>()) {
    collect_child(e->body.get(), out);
  } else if (const auto* g = kind.get_if<k::Given>()) {
    collect_child(g->body.get(), out);
  } else if (const auto* wh = kind.get_if<k::When>()) {
    collect_child(wh->body.get(), out);
  } else if (const auto* d = kind.get_if<k::Default>()) {
    collect_child(d->body.get(), out);
  } else if (const auto* pk = kind.get_if<k::Package>()) {
    collect_child(pk->block.get(), out);
  } else if (const auto* c = kind.get_if<k::Class>()) {
    collect_child(c->body.get(), out);
  } else if (const auto* sub = kind.get_if<k::Subroutine>()) {
    // The count stays 0 without a signature. The sub's body is not visited, which keeps nested
    // subs out of the list.
    std::size_t count = 0;
    if (sub->signature)
      if (const auto* sig = sub->signature->kind.get_if<k::Signature>()) count = sig->parameters.size();
    out.push_back({sub->name ? *sub->name : std::string("anonymous"), count});
  }
}

} // namespace

std::string TestGenerator::generate_test(std::string_view name, std::size_t parameter_count) const {
  std::string args;
  // Counts from 1: two parameters give 'arg1', 'arg2', and zero leaves the call's parentheses
  // empty.
  for (std::size_t i = 1; i <= parameter_count; ++i) {
    if (i > 1) args += ", ";
    args += "'arg" + std::to_string(i) + "'";
  }
  const bool test2 = framework_ == "Test2::V0";
  std::string out = test2 ? "use Test2::V0;\n" : "use Test::More;\n";
  out += "\n";
  out += "subtest '" + std::string(name) + "' => sub {\n";
  out += "    my $result = " + std::string(name) + "(" + args + ");\n";
  // The checks differ: the Test2::V0 one needs a true value, the Test::More one accepts anything
  // but undef, such as 0.
  out += test2 ? "    ok($result, 'Function returns value');\n"
               : "    ok(defined $result, 'Function returns defined value');\n";
  out += "};\n\ndone_testing();\n";
  return out;
}

std::vector<SubroutineInfo> TestGenerator::find_subroutines(const parser::Node& root) {
  std::vector<SubroutineInfo> out;
  collect(root, out);
  return out;
}

} // namespace vandrel::ide::testing

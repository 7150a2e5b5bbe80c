#include "workspace/index/statement_decls.hpp"

#include "parser/syntax/node.hpp"

#include <algorithm>
#include <utility>

namespace vandrel::workspace::detail {
namespace {

using namespace parser::kinds;

// Whether the walk of `statement` may leave state behind for the statements
// after it other than a plain `package NAME;` line's package.
bool carries_other_state(const parser::Node& statement) {
  if (statement.kind.get_if<LabeledStatement>()) return true;
  if (const auto* expression = statement.kind.get_if<ExpressionStatement>()) {
    const parser::Node* inner = expression->expression.get();
    return inner && (inner->kind.get_if<Package>() || inner->kind.get_if<LabeledStatement>());
  }
  return false;
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const auto [ai, bi] = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
  return static_cast<std::size_t>(ai - a.begin());
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

} // namespace

bool StatementDecls::update(const parser::Node& root, std::string_view text) {
  walked_ = 0;
  const auto* program = root.kind.get_if<Program>();
  // The walk's wrapper flags hold from their import to the end of the file.
  const bool split = program && text.find("Const::Fast") == std::string_view::npos &&
                     text.find("Readonly") == std::string_view::npos &&
                     std::none_of(program->statements.begin(), program->statements.end(), carries_other_state);
  if (!split) {
    text_.clear();
    packages_.clear();
    statements_.clear();
    return false;
  }

  // The new statements with the package in effect before each.
  std::vector<std::string> packages{"main"};
  std::vector<Statement> next(program->statements.size());
  for (std::size_t i = 0; i < next.size(); ++i) {
    const parser::Node& statement = program->statements[i];
    next[i].start = statement.location.start;
    next[i].end = std::max(statement.location.start, statement.location.end);
    next[i].package = packages.size() - 1;
    if (const auto* package = statement.kind.get_if<Package>(); package && !package->block &&
                                                                 package->name != packages.back())
      packages.push_back(package->name);
  }

  // Statements in the unchanged head keep their place; those in the
  // unchanged tail move by the change in length. Either way the text and
  // the package before them must be the same.
  const std::size_t prefix = common_prefix(text_, text);
  const std::size_t suffix = common_suffix(text_, text, std::min(text_.size(), text.size()) - prefix);
  const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(text_.size());
  const auto same_package = [&](const Statement& old, const Statement& now) {
    return packages_[old.package] == packages[now.package];
  };
  std::size_t head = 0;
  while (head < statements_.size() && head < next.size()) {
    const Statement& old = statements_[head];
    const Statement& now = next[head];
    if (old.start != now.start || old.end != now.end || now.end > prefix || !same_package(old, now)) break;
    ++head;
  }
  std::size_t tail = 0;
  while (tail < statements_.size() - head && tail < next.size() - head) {
    const Statement& old = statements_[statements_.size() - 1 - tail];
    const Statement& now = next[next.size() - 1 - tail];
    if (old.start < text_.size() - suffix || static_cast<std::ptrdiff_t>(old.start) + delta != static_cast<std::ptrdiff_t>(now.start) ||
        static_cast<std::ptrdiff_t>(old.end) + delta != static_cast<std::ptrdiff_t>(now.end) || !same_package(old, now))
      break;
    ++tail;
  }

  for (std::size_t i = 0; i < head; ++i) {
    next[i].decls = std::move(statements_[i].decls);
    next[i].shift = statements_[i].shift;
  }
  for (std::size_t t = 0; t < tail; ++t) {
    Statement& old = statements_[statements_.size() - 1 - t];
    Statement& now = next[next.size() - 1 - t];
    now.decls = std::move(old.decls);
    now.shift = old.shift + delta;
  }
  for (std::size_t i = head; i < next.size() - tail; ++i) {
    next[i].decls = extract_symbol_decls(program->statements[i], packages[next[i].package]);
    ++walked_;
  }
  statements_ = std::move(next);
  packages_ = std::move(packages);
  text_.assign(text);
  return true;
}

} // namespace vandrel::workspace::detail

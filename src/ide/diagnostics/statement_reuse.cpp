// Statement keys: the statement's bytes hashed, then every node below it
// mixed in by kind and relative span (and a heredoc's body, which lies
// outside the span), so a statement that reads the same but parses
// otherwise (a name declared earlier turning a call into a method call)
// gets another key.
#include "ide/diagnostics/statement_reuse.hpp"

#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <functional>

namespace vandrel::ide::diagnostics {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // splitmix64's finaliser over the running value and the next word.
  std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

} // namespace

std::vector<StatementKey> statement_keys(const parser::Node& root, std::string_view text) {
  std::vector<StatementKey> out;
  const auto* program = root.kind.get_if<parser::kinds::Program>();
  if (!program) return out;
  out.reserve(program->statements.size());
  std::vector<const parser::Node*> stack;
  for (const parser::Node& statement : program->statements) {
    const std::size_t base = statement.location.start;
    const std::size_t end = std::min(statement.location.end, text.size());
    std::uint64_t h = std::hash<std::string_view>{}(base <= end ? text.substr(base, end - base) : std::string_view());
    parser::walk(
        statement,
        [&h, base](const parser::Node& node) {
          // Kind and relative span in one word (a parsed text is far below
          // 2^28 bytes), mixed once.
          const std::uint64_t start = node.location.start - base;
          const std::uint64_t end = node.location.end - base;
          h = mix(h, (static_cast<std::uint64_t>(node.kind.index()) << 56) ^ (start << 28) ^ end);
          // A heredoc's body lies past its statement's span.
          if (const auto* heredoc = node.kind.get_if<parser::kinds::Heredoc>())
            h = mix(h, std::hash<std::string_view>{}(heredoc->content));
        },
        stack);
    out.push_back({&statement, h});
  }
  return out;
}

} // namespace vandrel::ide::diagnostics

// The tree's view of a regular-expression body: whether it embeds code, a
// warning for nested quantifiers, and fixed complexity limits checked while
// the body is walked once.
#include "parser/grammar/parser.hpp"
#include "parser/grammar/regex_scan.hpp"

#include <vector>

namespace vandrel::parser {

namespace {

constexpr std::size_t kMaxUnicodeProperties = 50;
constexpr std::size_t kMaxBranchResetBranches = 50;
constexpr std::size_t kMaxLookbehindNesting = 10;
constexpr std::size_t kMaxBranchResetNesting = 10;

enum class GroupKind : std::uint8_t { Plain, Lookbehind, BranchReset };

// One open parenthesis. `branches` starts at 1 because bars separate alternatives: one bar means
// two branches.
struct Group {
  GroupKind kind = GroupKind::Plain;
  std::size_t branches = 1;
};

base::Err<ParseError> limit_error(std::string message, std::size_t position) {
  return base::Err{ParseError::syntax_error(std::move(message), position)};
}

// The limits walk; `start` is the source offset of the body's first byte.
ParseStatus check_body_limits(std::string_view body, std::size_t start) {
  std::vector<Group> groups;
  std::size_t lookbehinds = 0;
  std::size_t branch_resets = 0;
  std::size_t properties = 0;
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = body[i];
    if (c == '\\') {
      if (i + 1 >= n) {
        ++i;
        continue;
      }
      const char e = body[i + 1];
      if (e == 'Q') {
        // The subtraction cannot wrap, since `i + 1 < n` holds here. Without a closing `\E` the
        // rest is quoted text, so the walk ends with success.
        if (n - (i + 2) < 2) break;
        const std::size_t end = body.find("\\E", i + 2);
        if (end == std::string_view::npos) break;
        i = end + 2;
        continue;
      }
      if ((e == 'p' || e == 'P') && i + 2 < n && body[i + 2] == '{') {
        // Tested before counting: the 50th property passes and the 51st fails, reported at its
        // backslash.
        if (properties == kMaxUnicodeProperties)
          return limit_error("Too many Unicode properties in regex (max " + std::to_string(kMaxUnicodeProperties) +
                                 ")",
                             start + i);
        ++properties;
      }
      i += 2;
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      while (j < n && body[j] != ']') j += body[j] == '\\' ? 2 : 1;
      // An escape as the last byte can push `j` past `n`, so the resume point is clamped.
      i = j < n ? j + 1 : n;
      continue;
    }
    if (c == '(') {
      Group g;
      // `step` covers the whole opener, so the bar of `(?|` is never taken for a branch separator.
      // `(?<name>` stays Plain.
      std::size_t step = 1;
      if (i + 1 < n && body[i + 1] == '?') {
        step = 2;
        if (i + 2 < n && body[i + 2] == '<') {
          step = 3;
          if (i + 3 < n && (body[i + 3] == '=' || body[i + 3] == '!')) {
            if (lookbehinds == kMaxLookbehindNesting)
              return limit_error("Regex lookbehind nesting too deep", start + i + 3);
            g.kind = GroupKind::Lookbehind;
            ++lookbehinds;
            step = 4;
          }
        } else if (i + 2 < n && body[i + 2] == '|') {
          if (branch_resets == kMaxBranchResetNesting)
            return limit_error("Regex branch reset nesting too deep", start + i + 2);
          g.kind = GroupKind::BranchReset;
          ++branch_resets;
          step = 3;
        }
      }
      groups.push_back(g);
      i += step;
      continue;
    }
    if (c == ')') {
      // A `)` with no open group is ignored, which also keeps the counters from dropping below
      // zero.
      if (!groups.empty()) {
        if (groups.back().kind == GroupKind::Lookbehind) --lookbehinds;
        if (groups.back().kind == GroupKind::BranchReset) --branch_resets;
        groups.pop_back();
      }
      ++i;
      continue;
    }
    // Only the innermost group counts: `(?|a(b|c)|d)` has two branches, as the bar between b and c
    // belongs to a plain group.
    if (c == '|' && !groups.empty() && groups.back().kind == GroupKind::BranchReset) {
      if (++groups.back().branches > kMaxBranchResetBranches)
        return limit_error("Too many branches in branch reset group (max " +
                               std::to_string(kMaxBranchResetBranches) + ")",
                           start + i);
    }
    ++i;
  }
  return std::monostate{};
}

} // namespace

// A nested quantifier is recorded as an error but the call still succeeds, whereas a broken limit
// fails it. Limits are checked only when neither a nested quantifier nor embedded code was found.
ParseResult<bool> Parser::analyze_regex_body_for_ast(std::string_view body, std::size_t start) {
  const bool has_code = find_code_execution(body, start).has_value();
  if (const auto nested = find_nested_quantifier(body, start)) {
    record_error(ParseError::syntax_error(std::string(kNestedQuantifierMessage), *nested));
    return has_code;
  }
  if (has_code) return true;
  if (auto limits = check_body_limits(body, start); !limits) return base::Err{std::move(limits.error())};
  return false;
}

} // namespace vandrel::parser

// Safety scans over regular-expression bodies: embedded code blocks and
// nested quantifiers. Only ASCII bytes are compared, so multi-byte characters
// pass as ordinary bytes; positions are byte offsets plus the caller's base.
#include "parser/grammar/regex_scan.hpp"

#include <limits>
#include <vector>

namespace vandrel::parser {

namespace {

// Where scanning resumes after the construct at `i`, or nothing when the
// construct ends the scan without a result (an unterminated `\Q`).
struct Skip {
  bool handled = false;        // `i` starts a class or an escape
  std::optional<std::size_t> next; // resume here; empty: stop scanning
};

// A character class from the "[" at `i`: resumes after its "]"; a "]" right
// after "[" or "[^" already ends it; unclosed, it runs to the end.
std::size_t skip_class(std::string_view body, std::size_t i) {
  std::size_t j = i + 1;
  if (j < body.size() && body[j] == '^') ++j;
  while (j < body.size()) {
    if (body[j] == '\\') {
      j += 2;
      continue;
    }
    if (body[j] == ']') return j + 1;
    ++j;
  }
  return body.size();
}

// The rules both scans share for "[" and backslashes.
Skip shared_skip(std::string_view body, std::size_t i) {
  const char c = body[i];
  if (c == '[') return {true, skip_class(body, i)};
  if (c != '\\') return {};
  if (i + 1 < body.size() && body[i + 1] == 'Q') {
    // Fewer than two bytes after the Q: nothing can follow the quoted span.
    if (body.size() - (i + 2) < 2) return {true, std::nullopt};
    const std::size_t end = body.find("\\E", i + 2);
    if (end == std::string_view::npos) return {true, std::nullopt};
    return {true, end + 2};
  }
  return {true, i + 2};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A quantifier at `i`: its length and whether it can repeat its operand
// (an upper bound above one).
struct Quantifier {
  std::size_t length = 0;
  bool repeats = true;
};

std::optional<Quantifier> quantifier_at(std::string_view body, std::size_t i) {
  const char c = body[i];
  if (c == '*' || c == '+') return Quantifier{1, true};
  if (c == '?') return Quantifier{1, false};
  if (c != '{') return std::nullopt;
  // {n}, {n,}, {n,m}, {,m}: digits with at most one comma, at least one digit.
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  std::size_t digits = 0, commas = 0;
  std::size_t low = 0, high = 0;
  bool high_digits = false;
  for (std::size_t j = i + 1; j < body.size(); ++j) {
    const char d = body[j];
    if (is_digit(d)) {
      ++digits;
      std::size_t& bound = commas == 0 ? low : high;
      if (commas == 1) high_digits = true;
      // Saturate: only "at most one" matters.
      bound = bound > 1000 ? bound : bound * 10 + static_cast<std::size_t>(d - '0');
    } else if (d == ',') {
      if (++commas > 1) return std::nullopt;
    } else if (d == '}') {
      if (digits == 0) return std::nullopt;
      const std::size_t max = commas == 0 ? low : high_digits ? high : kUnbounded;
      return Quantifier{j - i + 1, max > 1};
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Where a scan goes on after what `shared_skip` reads at `i` (the next byte
// when it reads nothing there); none when the body ends inside it.
std::optional<std::size_t> skip_step(std::string_view body, std::size_t i) {
  const Skip skip = shared_skip(body, i);
  if (!skip.handled) return i + 1;
  return skip.next;
}

// A code block `(?{ ... })` or `(??{ ... })` at `i`: where its `)` ends
// it (braces counted; the code is perl, no pattern), the body's end when it
// does not close. None when no code block starts at `i`.
std::optional<std::size_t> skip_code_block(std::string_view body, std::size_t i) {
  if (i + 2 >= body.size() || body[i] != '(' || body[i + 1] != '?') return std::nullopt;
  std::size_t open = i + 2;
  if (body[open] == '?') ++open;
  if (open >= body.size() || body[open] != '{') return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t j = open; j < body.size(); ++j) {
    if (body[j] == '\\') {
      ++j;
    } else if (body[j] == '{') {
      ++depth;
    } else if (body[j] == '}' && --depth == 0) {
      return j + 1 < body.size() && body[j + 1] == ')' ? j + 2 : j + 1;
    }
  }
  return body.size();
}

} // namespace

std::optional<CodeExecution> find_code_execution(std::string_view body, std::size_t base) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    if (body[i] == '(') {
      if (i + 2 < n && body[i + 1] == '?') {
        if (body[i + 2] == '{') return CodeExecution{base + i, CodeExecutionKind::CodeBlock};
        if (body[i + 2] == '?' && i + 3 < n && body[i + 3] == '{')
          return CodeExecution{base + i, CodeExecutionKind::PostponedBlock};
      }
      ++i;
      continue;
    }
    const auto next = skip_step(body, i);
    if (!next) return std::nullopt;
    i = *next;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_nested_quantifier(std::string_view body, std::size_t base) {
  struct Group {
    bool has_quantifier = false;
    bool atomic = false;
  };
  enum class Last : std::uint8_t { Other, RiskyGroup, PlainGroup };

  std::vector<Group> groups;
  Last last = Last::Other;
  bool last_atomic = false; // for `Last::PlainGroup`
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    const char c = body[i];
    // Code, not pattern: an atom with nothing of its own to repeat.
    if (const auto after = skip_code_block(body, i)) {
      last = Last::Other;
      i = *after;
      continue;
    }
    if (c == '(') {
      Group g;
      std::size_t step = 1;
      if (i + 1 < n && body[i + 1] == '?') {
        if (i + 2 >= n) {
          step = 2;
        } else {
          const char k = body[i + 2];
          if (k == '!' || k == '#' || k == ':' || k == '<' || k == '=' || k == 'P' || k == '|') {
            step = 3;
          } else if (k == '>') {
            step = 3;
            g.atomic = true;
          } else {
            step = 2;
          }
        }
      }
      groups.push_back(g);
      last = Last::Other;
      i += step;
      continue;
    }
    if (c == ')') {
      if (groups.empty()) {
        last = Last::Other;
      } else {
        const Group g = groups.back();
        groups.pop_back();
        if (!g.has_quantifier || g.atomic) {
          last = Last::PlainGroup;
          last_atomic = g.atomic;
        } else {
          if (!groups.empty()) groups.back().has_quantifier = true;
          last = Last::RiskyGroup;
        }
      }
      ++i;
      continue;
    }
    if (const auto q = quantifier_at(body, i)) {
      const std::size_t after = i + q->length;
      if (after < n && body[after] == '+') { // possessive: never backtracks
        last = Last::Other;
        i = after + 1;
        continue;
      }
      // A quantifier that cannot repeat (`?`, `{0,1}`) runs a risky group at
      // most once, which adds no backtracking of its own.
      if (last == Last::RiskyGroup && q->repeats) return base + i;
      if (!groups.empty() && !(last == Last::PlainGroup && last_atomic)) groups.back().has_quantifier = true;
      last = Last::Other;
      i = after;
      continue;
    }
    const auto next = skip_step(body, i);
    last = Last::Other;
    if (!next) return std::nullopt;
    i = *next;
  }
  return std::nullopt;
}

} // namespace vandrel::parser

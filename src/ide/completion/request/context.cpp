// The description of the cursor: the typed prefix and where it starts, the
// package and scope in force, the byte before the cursor, and whether the
// cursor stands in a string, regex, comment or module name.
#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/completion/request/request.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::completion::request {

namespace {

// Sigils and ':' belong to the set, so `$foo` and `Foo::Bar` are each taken whole. '-' and '>' do
// not, so an arrow ends the run and build_context can look for it separately.
bool cx_prefix_char(char32_t c) {
  if (c < 0x80) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '$' || c == '%' ||
           c == '&' || c == ':' || c == '@' || c == '_';
  }
  return lexer::is_unicode_alphanumeric(c);
}

// Unlike the prefix set, this one takes in '-', '>', brackets and braces, so `$self->{db}` reads
// as one receiver. Parentheses are left out because method_receiver_start balances them itself,
// and an unmatched '(' must end the receiver.
bool cx_receiver_char(char32_t c) {
  if (c < 0x80) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("$%-:>@[]_{}").find(static_cast<char>(c)) != std::string_view::npos;
  }
  return lexer::is_unicode_alphanumeric(c);
}

// Empty text passes, which split_method_prefix relies on when nothing has been typed after the
// arrow yet. A leading digit passes too.
bool cx_identifier_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto ch = base::decode_utf8(s, i);
    if (ch.len == 0) return false;
    const bool ok = ch.cp < 0x80 ? (std::isalnum(static_cast<unsigned char>(ch.cp)) || ch.cp == '_')
                                 : lexer::is_unicode_alphanumeric(ch.cp);
    if (!ok) return false;
    i += ch.len;
  }
  return true;
}

bool cx_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || !base::is_utf8_continuation(static_cast<unsigned char>(text[offset]));
}

// Counts the parent links above a scope, as its depth. The cap ends the loop if the links form a
// cycle, and an unknown id counts as depth 0.
std::size_t cx_ancestors(const semantic::SymbolTable& table, semantic::ScopeId id) {
  std::size_t n = 0;
  auto it = table.scopes.find(id);
  while (it != table.scopes.end() && it->second.parent && n < 10'000) {
    ++n;
    it = table.scopes.find(*it->second.parent);
  }
  return n;
}

// Looks first for the innermost package scope around the position and names it through the package
// symbol that starts at the same offset. Without such a pair it falls back to the last package
// statement before the position.
std::string cx_current_package(const semantic::SymbolTable& table, std::size_t position) {
  const semantic::Scope* best = nullptr;
  for (const auto& [id, scope] : table.scopes) {
    if (scope.kind != semantic::ScopeKind::Package) continue;
    if (scope.location.start > position || position > scope.location.end) continue;
    // The latest start means the innermost scope; the smaller id breaks ties, so the result does
    // not depend on the iteration order of the map.
    if (!best || scope.location.start > best->location.start ||
        (scope.location.start == best->location.start && scope.id < best->id))
      best = &scope;
  }
  std::vector<const semantic::Symbol*> packages;
  // A Moose or Moo package, or a `class`, is recorded as a class; a class a
  // framework synthesizes for a receiver declares no package.
  for (const auto& [name, symbols] : table.symbols)
    for (const auto& symbol : symbols)
      if (symbol.kind == semantic::SymbolKind::Package ||
          (symbol.kind == semantic::SymbolKind::Class &&
           !(symbol.declaration && symbol.declaration->starts_with("framework="))))
        packages.push_back(&symbol);
  // A fixed order for ties: by start, then by name.
  std::sort(packages.begin(), packages.end(), [](const semantic::Symbol* a, const semantic::Symbol* b) {
    if (a->location.start != b->location.start) return a->location.start < b->location.start;
    return a->name < b->name;
  });
  if (best) {
    for (const auto* p : packages)
      if (p->location.start == best->location.start) return p->name;
  }
  // Names the package for code outside a named block. After `package A; package B { }` the walk
  // sets "A", then skips B because a package scope starts where B does, so the answer is "A". With
  // no package before the position it is "main".
  std::string current = "main";
  for (const auto* p : packages) {
    // The list is sorted by start, so no later entry can apply either.
    if (p->location.start > position) break;
    const bool block_form = std::any_of(table.scopes.begin(), table.scopes.end(), [&](const auto& entry) {
      return entry.second.kind == semantic::ScopeKind::Package && entry.second.location.start == p->location.start;
    });
    if (block_form) continue;
    current = p->name;
  }
  return current;
}

// Picks the innermost scope at the position: the latest start wins, then the greater depth, then
// the smaller id. The result is 0 when no scope competes.
std::size_t cx_scope_id(const semantic::SymbolTable& table, std::string_view text, std::size_t position) {
  const semantic::Scope* best = nullptr;
  std::size_t best_depth = 0;
  auto compete = [&](const semantic::Scope& scope) {
    // Rejects an earlier start before the depth is computed, which saves the walk up the parents
    // for a scope that cannot win.
    if (best && scope.location.start < best->location.start) return;
    const std::size_t depth = cx_ancestors(table, scope.id);
    if (!best || scope.location.start > best->location.start ||
        (scope.location.start == best->location.start &&
         (depth > best_depth || (depth == best_depth && scope.id < best->id)))) {
      best = &scope;
      best_depth = depth;
    }
  };
  for (const auto& [id, scope] : table.scopes)
    if (scope.location.start <= position && position <= scope.location.end) compete(scope);
  // At the end of the text a block may still be unclosed, and its scope may end before the cursor.
  // For `sub f { if (1) {` the stack keeps offsets 6 and 15, so scopes starting at or before 15
  // compete as well, whatever their recorded end.
  if (!text.empty() && position == text.size()) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{') open.push_back(i);
      else if (text[i] == '}' && !open.empty()) open.pop_back();
    }
    if (!open.empty()) {
      const std::size_t last = open.back();
      for (const auto& [id, scope] : table.scopes)
        if (scope.location.start <= last) compete(scope);
    }
  }
  return best ? best->id : 0;
}

} // namespace

std::size_t next_char_boundary_after(std::string_view text, std::size_t offset) {
  // Also clamps an offset past the end to the text size.
  if (offset >= text.size()) return text.size();
  const auto ch = base::decode_utf8(text, offset);
  // The minimum of one byte guarantees progress where decoding yields length 0.
  return offset + std::max<std::size_t>(ch.len, 1);
}

// Walks back from the arrow to the first character that cannot belong to the receiver. Inside a
// closed bracket pair everything is passed over, spaces and commas included. In `my $r = $o->m(1,
// 2)->` the ')' opens a level, the '(' closes it, and the walk goes on through `m` and the inner
// arrow to the space before `$o`.
std::size_t method_receiver_start(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == 0) return 0;
  int paren = 0, square = 0, curly = 0;
  std::size_t i = offset;
  while (i > 0) {
    const std::size_t start = base::utf8_prev(text, i);
    const auto ch = base::decode_utf8(text, start);
    const char32_t c = ch.cp;
    if (c == ')') ++paren;
    else if (c == '(' && paren > 0) --paren;
    else if (c == ']') ++square;
    else if (c == '[' && square > 0) --square;
    else if (c == '}') ++curly;
    else if (c == '{' && curly > 0) --curly;
    else if (paren == 0 && square == 0 && curly == 0 && !cx_receiver_char(c)) return i;
    i = start;
  }
  // Nothing stopped the walk, so the receiver begins with the text.
  return 0;
}

// Splits at the last arrow, so `$a->b->co` gives the receiver `$a->b` and the name `co`. An arrow
// without a receiver, or a tail such as `{key`, yields nullopt.
std::optional<MethodPrefix> split_method_prefix(std::string_view prefix) {
  const std::size_t arrow = prefix.rfind("->");
  if (arrow == std::string_view::npos || arrow == 0) return std::nullopt;
  const std::string_view tail = prefix.substr(arrow + 2);
  if (!cx_identifier_text(tail)) return std::nullopt;
  return MethodPrefix{prefix.substr(0, arrow), tail};
}

std::optional<CompletionContext> build_context(const semantic::SymbolTable& table, std::string_view text,
                                               std::size_t position, const lexical::LexicalGuards& guards) {
  // A position inside a multi-byte character is refused, since every slice below cuts the text
  // there.
  if (position > text.size() || !cx_boundary(text, position)) return std::nullopt;
  CompletionContext context;
  context.position = position;
  // A complete arrow just typed: for `$obj->` at position 6 the receiver starts at 0 and the
  // prefix is the whole text.
  if (position >= 2 && text.substr(position - 2, 2) == "->") {
    const std::size_t r = method_receiver_start(text, position - 2);
    context.prefix = std::string(text.substr(r, position - r));
    context.prefix_start = r;
  } else if (position >= 1 && text[position - 1] == '-' && (position == 1 || text[position - 2] != '-')) {
    // A single '-' is read as an arrow being typed. `$obj-` at position 5 gives the prefix
    // `$obj->`, one byte longer than the text it stands for, so its length must not be used to
    // compute the cursor. A preceding '-' is excluded to leave `$i--` alone.
    const std::size_t r = method_receiver_start(text, position - 1);
    context.prefix = std::string(text.substr(r, position - 1 - r));
    context.prefix += "->";
    context.prefix_start = r;
  } else if (position > 0) {
    std::size_t start = base::utf8_run_start(text, position, cx_prefix_char);
    const std::string_view word = text.substr(start, position - start);
    // A method name typed after an arrow keeps its receiver and arrow, so the
    // method context still applies when the client asks again mid-name.
    if (!word.empty() && start >= 2 && text.substr(start - 2, 2) == "->" && cx_identifier_text(word)) {
      // For `$obj->na` the word starts at 6 and the receiver at 0, so the prefix grows to
      // `$obj->na`. If the arrow has no receiver, the prefix stays the bare word.
      const std::size_t r = method_receiver_start(text, start - 2);
      if (r < start - 2) start = r;
    }
    context.prefix = std::string(text.substr(start, position - start));
    context.prefix_start = start;
  }
  // Only an ASCII byte is recorded; a higher byte is just part of a longer character.
  if (position >= 1 && static_cast<unsigned char>(text[position - 1]) < 0x80)
    context.trigger_character = text[position - 1];
  context.in_string = guards.is_in_string(position);
  context.in_regex = guards.is_in_regex(position);
  // The search ends one byte before the cursor, so a newline right after the cursor is not taken
  // for the line start. Position 0 is handled apart because the subtraction would wrap around.
  const std::size_t nl = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  context.in_comment = text.substr(line_start, position - line_start).find('#') != std::string_view::npos;
  context.current_package = cx_current_package(table, position);
  context.scope_id = cx_scope_id(table, text, position);
  return context;
}

// Judges only the line up to the cursor. `use Foo::Ba` holds, `use strict` fails on its lowercase
// initial, and `use Foo qw(` fails because the import list has begun.
bool module_name_rule(std::string_view text, std::size_t position, const lexical::LexicalGuards& guards) {
  const std::size_t nl = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::string_view line = text.substr(line_start, position - line_start);
  line = base::trim_start(line, base::unicode_white_space);
  bool holds = false;
  if (line.substr(0, 4) == "use ") {
    const std::string_view rest = base::trim_start(line.substr(4), base::unicode_white_space);
    holds = rest.empty() || (rest.find(';') == std::string_view::npos && rest.find('(') == std::string_view::npos &&
                             rest.find("qw") == std::string_view::npos && rest[0] >= 'A' && rest[0] <= 'Z');
  } else if (line.substr(0, 8) == "require ") {
    const std::string_view rest = base::trim_start(line.substr(8), base::unicode_white_space);
    if (rest.empty()) {
      holds = true;
    } else if (rest.find(';') != std::string_view::npos) {
      holds = false;
    } else {
      const char c = rest[0];
      // A digit means a version, and the listed characters begin an expression or a path, not a
      // module name. After an opening quote the rest of the line decides.
      if ((c >= '0' && c <= '9') || std::string_view("$%./@\\`").find(c) != std::string_view::npos) holds = false;
      else if (c == '"' || c == '\'') holds = lexical::is_open_quoted_require_module_context(rest.substr(1), c);
      else holds = true;
    }
  }
  // A line that begins inside a string is text, even if it reads like a `use` statement.
  return holds && !guards.is_in_string(line_start);
}

} // namespace vandrel::ide::completion::request

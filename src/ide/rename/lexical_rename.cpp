// The scoped lexical rename; see lexical_rename.hpp. A rename changes the
// declaration and every use bound to it, or nothing: when some occurrence of
// the name in the declaration's reach cannot be placed, no sites are given.
#include "ide/rename/lexical_rename.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"
#include "ide/references/variable_at.hpp"
#include "ide/rename/delete_guard.hpp"
#include "ide/rename/format_body.hpp"
#include "ide/rename/known_values.hpp"
#include "ide/rename/load_reach.hpp"
#include "ide/rename/pattern_subscript.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

namespace vandrel::ide::rename {

namespace {

namespace sk = parser::kinds;
using semantic::SymbolKind;

struct LexicalSite {
  std::size_t start = 0; // where the bare name starts
  SymbolKind kind = SymbolKind::ScalarVariable;
};

// Where a written use stands: in code, in the text of a string, pattern or
// format picture, or where that is unclear.
enum class Context : std::uint8_t { Code, Text, Unclear };

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The delimiter closing a quote opened by `opener`: its bracket's mate, or
// the same character.
char closing_of(char opener) {
  const char32_t bracket = base::closing_bracket(static_cast<unsigned char>(opener));
  return bracket ? static_cast<char>(bracket) : opener;
}

// The variable kind a written use denotes (`$x[0]` is an element of `@x`),
// with the offset of its bare name; none when the spelling is unclear.
// `interpolated`: the use was read from a string's text, where `${x}[0]` is
// `$x` before "[0]" (perl -MO=Deparse keeps the braces to say so).
// `where`: whether the use stands in code, in a string or pattern, or
// where that is unclear (an `s///e`), asked only when a `%` precedes it or
// blanks and a bracket follow the name (perl reads `"$x [0]"` as `$x` and
// text, `$x [0]` in code as an element of `@x`).
template <class Where>
std::optional<LexicalSite> classify_use(std::string_view text, std::size_t start, std::string_view bare,
                                        bool interpolated, Where&& where) {
  if (start >= text.size()) return std::nullopt;
  std::size_t at = start;
  const char sigil = text[at];
  bool last_index = false;
  if (text.substr(at).starts_with("$#")) {
    last_index = true;
    at += 2;
  } else if (sigil == '$' || sigil == '@' || sigil == '%') {
    ++at;
  } else {
    return std::nullopt;
  }
  // Blanks after a `$` and inside the braces (`"$ {x}"`, `"${ x }"`).
  const auto skip_blanks = [&](std::size_t p) {
    while (p < text.size() && is_blank_byte(text[p])) ++p;
    return p;
  };
  if (sigil == '$' && !last_index) at = skip_blanks(at);
  // `${name}` (perl's tokenizer reads the name in braces as the variable):
  // the name's own offset; in code a subscript after the brace, blanks
  // before it or not, makes an element or a slice (`${x}[0]` is `$x[0]`,
  // `@{h}{'k'}` is `@h{'k'}`); a string reads `"${x}[0]"` as `$x` and text.
  if (!last_index && at < text.size() && text[at] == '{') {
    at = skip_blanks(at + 1);
    const std::size_t brace = skip_blanks(at + bare.size());
    if (text.substr(at, bare.size()) != bare || brace >= text.size() || text[brace] != '}') return std::nullopt;
    SymbolKind kind = sigil == '$'   ? SymbolKind::ScalarVariable
                      : sigil == '@' ? SymbolKind::ArrayVariable
                                     : SymbolKind::HashVariable;
    const std::size_t subscript = interpolated ? text.size() : skip_blanks(brace + 1);
    if (subscript < text.size() && text[subscript] == '[') kind = SymbolKind::ArrayVariable;
    else if (subscript < text.size() && text[subscript] == '{') kind = SymbolKind::HashVariable;
    return LexicalSite{at, kind};
  }
  if (text.substr(at, bare.size()) != bare) return std::nullopt;
  const std::size_t after = at + bare.size();
  if (after < text.size() && is_name_byte(text[after])) return std::nullopt;
  if (last_index) return LexicalSite{at, SymbolKind::ArrayVariable};
  // In code perl skips blanks and comments before a subscript: `$x [0]` is
  // an element of `@x` and `$h { $k }` of `%h`. A string or a pattern reads
  // `$x` before text.
  std::size_t subscript = after;
  if (after < text.size() && is_blank_byte(text[after])) {
    const std::size_t p = references::past_code_blanks(text, after);
    if (p < text.size() && (text[p] == '[' || text[p] == '{')) {
      const Context context = where(start);
      if (context == Context::Unclear) return std::nullopt;
      if (context == Context::Code) subscript = p;
    }
  }
  const char next = subscript < text.size() ? text[subscript] : '\0';
  SymbolKind kind = sigil == '$'   ? SymbolKind::ScalarVariable
                    : sigil == '@' ? SymbolKind::ArrayVariable
                                   : SymbolKind::HashVariable;
  // `$x[^...]` and `$x[]...` are a scalar before a character class (code
  // has no such subscript).
  const char second = subscript + 1 < text.size() ? text[subscript + 1] : '\0';
  // `@$x{...}`, `$$x[0]`, `$#$x`: the scalar `$x` dereferenced, whatever
  // follows. A string never interpolates `%`: there `"%$x{k}"` is text and
  // an element of `%x`.
  const char before = start > 0 ? text[start - 1] : '\0';
  // `*$f{HASH}` in code is the slot of the glob `*{$f}`.
  const bool dereferenced =
      sigil == '$' && (before == '$' || before == '@' || (before == '%' && where(start) == Context::Code) ||
                       (before == '#' && start >= 2 && text[start - 2] == '$') ||
                       (before == '*' && references::glob_star_at(text, start - 1) && where(start) == Context::Code));
  if (dereferenced) return LexicalSite{at, kind};
  if (next == '[' && second != '^' && second != ']') kind = SymbolKind::ArrayVariable;
  else if (next == '{') kind = SymbolKind::HashVariable;
  return LexicalSite{at, kind};
}

// The end of what a declaration's own statement covers before the variable
// is in scope: `my $x = $x` reads the outer `$x` on its right side. For a
// signature parameter the parameter itself; for a loop variable its list.
// The innermost statement holds: a `my` in an anonymous sub's body, or in a
// block inside a condition, is in scope after its own statement there.
std::size_t statement_end(const parser::Node& root, std::size_t decl_start, std::size_t decl_end) {
  std::size_t end = decl_end;
  const auto covers = [decl_start](const parser::Node& n) {
    return n.location.start <= decl_start && decl_start < n.location.end;
  };
  parser::walk(root, [&](const parser::Node& node) {
    if (!covers(node)) return parser::Walk::Skip;
    if (const auto* sig = node.kind.get_if<sk::Signature>()) {
      for (const auto& p : sig->parameters)
        if (covers(p)) {
          end = p.location.end;
          return parser::Walk::Continue;
        }
    }
    if (const auto* loop = node.kind.get_if<sk::Foreach>(); loop && loop->variable && covers(*loop->variable)) {
      end = loop->list ? std::max(loop->list->location.end, decl_end) : decl_end;
      return parser::Walk::Continue;
    }
    // A `my` in a loop's list (`for (my $conf = $ENV{X}) { ... $conf ... }`)
    // is in scope in its body, as a condition's is.
    if (const auto* loop = node.kind.get_if<sk::Foreach>(); loop && loop->list && covers(*loop->list)) {
      end = std::max(loop->list->location.end, decl_end);
      return parser::Walk::Continue;
    }
    // A variable declared in a condition (`while (my $x = ...)`, `if ((my
    // $x = ...))`) or a C-style loop's start is in scope in the blocks.
    if (const auto* loop = node.kind.get_if<sk::While>(); loop && covers(*loop->condition)) {
      end = std::max(loop->condition->location.end, decl_end);
      return parser::Walk::Continue;
    }
    if (const auto* branch = node.kind.get_if<sk::If>()) {
      const parser::Node* condition = covers(*branch->condition) ? branch->condition.get() : nullptr;
      for (const auto& [elsif, block] : branch->elsif_branches)
        if (!condition && covers(elsif)) condition = &elsif;
      if (condition) {
        end = std::max(condition->location.end, decl_end);
        return parser::Walk::Continue;
      }
    }
    // Perl reads a C-style loop's parts before its body: a `my` in any of
    // them (`for (...; my $caller = caller($i); $i++)`) is in scope there.
    if (const auto* loop = node.kind.get_if<sk::For>()) {
      for (const parser::Node* part : {loop->init.get(), loop->condition.get(), loop->update.get()})
        if (part && covers(*part)) {
          end = std::max(part->location.end, decl_end);
          return parser::Walk::Continue;
        }
    }
    const auto* statements = parser::statements_of(node);
    if (statements) {
      for (const auto& s : *statements)
        if (covers(s)) end = std::max(s.location.end, decl_end); // deeper statements come later
    }
    return parser::Walk::Continue;
  });
  return end;
}

// Where a `foreach $x (...)` without `my` names its loop variable: the
// table declares it, but perl aliases the lexical already in scope.
// Only the nodes that overlap [from, to) are visited.
std::vector<std::size_t> implicit_loop_variables(const parser::Node& root, std::size_t from = 0,
                                                 std::size_t to = static_cast<std::size_t>(-1)) {
  std::vector<std::size_t> out;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.end < from || node.location.start > to) return parser::Walk::Skip;
    if (const auto* loop = node.kind.get_if<sk::Foreach>(); loop && loop->variable && loop->variable->kind.is<sk::Variable>())
      out.push_back(loop->variable->location.start);
    return parser::Walk::Continue;
  });
  std::sort(out.begin(), out.end());
  return out;
}

bool interpolates_code(std::string_view spelled);
bool hides_characters(std::string_view body);
std::string_view quoted_body(std::string_view v);

// Whether [from, to) of `text` runs code from a string: `eval` or
// `evalbytes` not followed by a block, or `s///ee`. Such code sees the
// lexicals in scope there, written in any string. An eval whose whole
// argument is one string of known code (`eval "require $mod"`, which puts
// only a name in, or `eval 'use POSIX; 1'`) compiles that string alone,
// unless its code runs strings in turn: no other string is code to it. So
// is one in `known_evals` (spans of `text`), whose joined code the caller
// has read (`eval 'undef &' . $namespace . '::' . $name`), or which cannot
// see the variable (an `s///ee` there too).
bool runs_string_code(std::string_view text, std::size_t from, std::size_t to,
                      const std::vector<std::pair<std::size_t, std::size_t>>* known_evals = nullptr) {
  using lexer::TokenType;
  lexer::PerlLexer lexer(text.substr(from, to - from));
  std::optional<lexer::Token> token;
  std::size_t skip_to = 0;
  enum class After : std::uint8_t { None, Eval, EvalParen, KnownString, KnownStringInParen };
  After after = After::None;
  const auto known_code = [](const lexer::Token& t) {
    const std::string_view spelled = t.text;
    const bool single = t.token_type == TokenType::QuoteSingle ||
                        (t.token_type == TokenType::StringLiteral && spelled.starts_with('\''));
    const bool doubled = t.token_type == TokenType::QuoteDouble || t.token_type == TokenType::InterpolatedString ||
                         (t.token_type == TokenType::StringLiteral && spelled.starts_with('"'));
    if (!single && !doubled) return false;
    if (doubled && (interpolates_code(spelled) || hides_characters(spelled))) return false;
    const std::string_view body = quoted_body(spelled);
    // Code naming variables of its own (`'f($x)'`, `"\$x"`) is left to the
    // reader of the eval's string.
    const bool names_variables = single ? body.find_first_of("$@%") != std::string_view::npos
                                        : body.find("\\$") != std::string_view::npos ||
                                              body.find("\\@") != std::string_view::npos ||
                                              body.find('%') != std::string_view::npos;
    return body.size() < spelled.size() && !names_variables && !runs_string_code(body, 0, body.size());
  };
  // What may follow an eval's whole argument.
  const auto ends_argument = [](const lexer::Token& t) {
    const std::string_view v = t.text;
    return t.token_type == TokenType::Semicolon || t.token_type == TokenType::RightParen ||
           t.token_type == TokenType::RightBrace || v == "or" || v == "and" || v == "||" || v == "&&" ||
           v == "//" || v == "," || v == "if" || v == "unless";
  };
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const TokenType type = token->token_type;
    if (type == TokenType::Whitespace || type == TokenType::Newline || type == TokenType::Comment ||
        type == TokenType::Pod || from + token->start < skip_to)
      continue;
    if (known_evals && (token->text == "eval" || token->text == "evalbytes"))
      if (const auto known = std::find_if(known_evals->begin(), known_evals->end(),
                                          [&](const auto& span) { return span.first == from + token->start; });
          known != known_evals->end()) {
        skip_to = known->second;
        after = After::None;
        continue;
      }
    switch (after) {
    case After::Eval:
      if (type == TokenType::LeftBrace) break;
      if (type == TokenType::LeftParen) {
        after = After::EvalParen;
        continue;
      }
      if (!known_code(*token)) return true;
      after = After::KnownString;
      continue;
    case After::EvalParen:
      if (!known_code(*token)) return true;
      after = After::KnownStringInParen;
      continue;
    case After::KnownString:
      if (!ends_argument(*token)) return true;
      break;
    case After::KnownStringInParen:
      if (type != TokenType::RightParen) return true;
      break;
    case After::None:
      break;
    }
    after = (type == TokenType::Keyword || type == TokenType::Identifier) &&
                    (token->text == "eval" || token->text == "evalbytes")
                ? After::Eval
                : After::None;
    if (type == TokenType::Substitution) {
      const std::string_view spelled = text.substr(from + token->start, token->end - token->start);
      std::size_t flags = spelled.size();
      while (flags > 0 && base::is_ascii_alnum(spelled[flags - 1])) --flags;
      const bool known = known_evals && std::any_of(known_evals->begin(), known_evals->end(), [&](const auto& span) {
                           return span.first <= from + token->start && from + token->start < span.second;
                         });
      if (!known && std::count(spelled.begin() + static_cast<std::ptrdiff_t>(flags), spelled.end(), 'e') >= 2)
        return true;
    }
  }
  return after == After::Eval || after == After::EvalParen || after == After::KnownStringInParen;
}

// Whether each offset (ascending, in [from, to)) of a name after a sigil is
// no use perl makes of a variable: it stands outside every token the lexer
// reads from `from` on (blanks), in a comment or POD; or, where nothing in
// [from, to) runs code from a string, in a string that does not
// interpolate (`'$x'`, `q{...}`, `qw(...)`) or the data section, escaped (`"\$x"`), or after a
// `%` in a string or pattern, which never interpolates (`"%s"`), unless
// code runs inside it (`@{[ ... ]}`). `from` is where a token starts (a
// declaration's sigil). The first offset that is not so, or none.
std::optional<std::size_t> first_inside_token(std::string_view text, std::size_t from, std::size_t to,
                                              const std::vector<std::size_t>& offsets,
                                              const std::vector<std::pair<std::size_t, std::size_t>>* known_evals =
                                                  nullptr) {
  using lexer::TokenType;
  lexer::PerlLexer lexer(text.substr(from));
  lexer.emit_heredoc_bodies = true;
  std::optional<lexer::Token> token;
  std::optional<bool> string_code;
  // Whether each heredoc introduced and not yet read interpolates, in the
  // order their bodies follow: `<<'EOC'` and `<<\EOC` do not.
  std::deque<bool> heredocs;
  std::size_t k = 0;
  while (k < offsets.size() && lexer.next_token(token) && token->token_type != TokenType::Eof) {
    bool literal_heredoc = false;
    if (token->token_type == TokenType::HeredocStart) {
      std::string_view spelled = token->text;
      spelled.remove_prefix(std::min<std::size_t>(spelled.size(), 2));
      if (spelled.starts_with('~')) spelled.remove_prefix(1);
      spelled = base::trim_start(spelled, " \t");
      heredocs.push_back(!spelled.starts_with('\'') && !spelled.starts_with('\\'));
    } else if (token->token_type == TokenType::HeredocBody && !heredocs.empty()) {
      literal_heredoc = !heredocs.front();
      heredocs.pop_front();
    }
    while (k < offsets.size() && offsets[k] < from + token->start) ++k;
    for (; k < offsets.size() && offsets[k] < from + token->end; ++k) {
      const TokenType type = token->token_type;
      // No eval compiles the data section but one of text read at run time,
      // which is refused before this.
      if (type == TokenType::Comment || type == TokenType::Pod || type == TokenType::DataBody) continue;
      if (!string_code)
        string_code = runs_string_code(text, from, std::min(std::max(to, from), text.size()), known_evals);
      if (*string_code) return offsets[k];
      if (type == TokenType::QuoteSingle || type == TokenType::QuoteWords || literal_heredoc ||
          type == TokenType::DataBody ||
          (type == TokenType::StringLiteral && token->text.starts_with('\'')))
        continue;
      const bool quoted = type == TokenType::StringLiteral || type == TokenType::InterpolatedString ||
                          type == TokenType::QuoteDouble || type == TokenType::HeredocBody ||
                          type == TokenType::RegexMatch || type == TokenType::QuoteRegex ||
                          type == TokenType::QuoteCommand;
      // The source's span: a heredoc body's token holds no text.
      const std::string_view spelled = text.substr(from + token->start, token->end - token->start);
      const bool code_inside = spelled.find("@{") != std::string_view::npos || spelled.find("${") != std::string_view::npos;
      if (!quoted || code_inside) return offsets[k];
      // The sigil, and the backslashes before it; blanks may stand after
      // the sigil and in the braces (ttree's heredoc `copy = \\.png\$ `
      // then a line `copy = ...`, which is no `$copy`).
      std::size_t sigil = offsets[k] - 1;
      const std::size_t token_start = from + token->start;
      while (sigil > token_start && is_blank_byte(text[sigil])) --sigil;
      if (text[sigil] == '{') --sigil;
      while (sigil > token_start && is_blank_byte(text[sigil])) --sigil;
      std::size_t slashes = 0;
      while (sigil > slashes && text[sigil - 1 - slashes] == '\\') ++slashes;
      if (text[sigil] == '%' || slashes % 2 == 1) continue;
      return offsets[k];
    }
  }
  return std::nullopt;
}

bool all_outside_tokens(std::string_view text, std::size_t from, std::size_t to,
                        const std::vector<std::size_t>& offsets,
                        const std::vector<std::pair<std::size_t, std::size_t>>* known_evals = nullptr) {
  return !first_inside_token(text, from, to, offsets, known_evals);
}

// What an occurrence of a name after a sigil is inside a glob written
// `*{...}`, which the tree keeps as the glob's text while perl runs the
// code in the braces (`*{$k}`, `*{ $k . "_raw" }`) and interpolates a
// double-quoted string there (`*{"${class}::$x"}`): not there (`None`), a
// use of the scalar, the array or the hash, no use (`\$x` in a string, a
// single-quoted string, `$x::`, another package's variable), or a spelling
// too unclear to place (`"$x[0]"` in the string).
enum class InGlob : std::uint8_t { None, Scalar, Array, Hash, NoUse, Unclear };

std::vector<InGlob> in_glob_strings(std::string_view text, std::size_t from, const std::vector<std::size_t>& offsets,
                                    std::size_t name_size) {
  std::vector<InGlob> out(offsets.size(), InGlob::None);
  lexer::PerlLexer lexer(text.substr(from));
  lexer.emit_heredoc_bodies = true;
  std::optional<lexer::Token> token;
  std::size_t k = 0;
  while (k < offsets.size() && lexer.next_token(token) && token->token_type != lexer::TokenType::Eof) {
    const std::size_t start = from + token->start, end = std::min(from + token->end, text.size());
    while (k < offsets.size() && offsets[k] < start) ++k;
    if (token->token_type != lexer::TokenType::Identifier || !token->text.starts_with("*{")) continue;
    for (; k < offsets.size() && offsets[k] < end; ++k) {
      const std::size_t at = offsets[k];
      // Blanks after a `$` and inside its braces (`"$ {x}::$name"`,
      // Text::Template's): the name's closing brace is read past them.
      std::size_t sigil = at - 1;
      while (sigil > start + 2 && is_blank_byte(text[sigil])) --sigil;
      const bool braced = text[sigil] == '{';
      std::size_t close = at + name_size;
      if (braced) {
        --sigil;
        while (sigil > start + 2 && is_blank_byte(text[sigil])) --sigil;
        while (close < end && is_blank_byte(text[close])) ++close;
      }
      const bool blanks = (braced ? sigil + 2 : sigil + 1) != at || close != at + name_size;
      if (sigil < start + 2) continue;
      // Whether the sigil stands in code, a double- or a single-quoted string.
      char quote = '\0';
      for (std::size_t p = start + 2; p < sigil; ++p) {
        const char c = text[p];
        if (c == '\\' && quote != '\0') ++p;
        else if (quote == '\0' && (c == '"' || c == '\'')) quote = c;
        else if (c == quote) quote = '\0';
      }
      std::size_t slashes = 0;
      while (sigil > slashes && text[sigil - 1 - slashes] == '\\') ++slashes;
      const std::size_t after = at + name_size;
      const char written = text[sigil];
      const InGlob slot = written == '$' ? InGlob::Scalar : written == '@' ? InGlob::Array : InGlob::Hash;
      // `$$x`, `@$x`, `%$x` in code: the scalar dereferenced, whatever follows.
      const char before = text[sigil - 1];
      const bool dereferenced =
          written == '$' && !braced && (before == '$' || before == '@' || (quote == '\0' && before == '%'));
      if (quote == '\'') {
        out[k] = InGlob::NoUse;
      } else if (quote == '"' && slashes % 2 == 1) {
        out[k] = InGlob::NoUse;
      } else if (blanks && (quote != '"' || written != '$')) {
        out[k] = written == '@' && quote == '"' && is_blank_byte(text[sigil + 1]) ? InGlob::NoUse : InGlob::Unclear;
      } else if (blanks) {
        // `"$ x"`, `"$ {x}"`, `"${ x }"`: the scalar, text after it.
        const char next = close < end ? text[close] : '\0';
        out[k] = braced ? (next == '}' ? InGlob::Scalar : InGlob::Unclear)
                 : next == '[' || next == '{' || text.substr(close, 2) == "::" ? InGlob::Unclear
                                                                            : InGlob::Scalar;
      } else if ((quote == '"' && written != '$' && written != '@') ||
                 (written != '$' && written != '@' && written != '%')) {
        out[k] = InGlob::Unclear;
      } else if (dereferenced) {
        out[k] = text.substr(after, 2) == "::" ? InGlob::NoUse : InGlob::Scalar;
      } else if (braced) {
        out[k] = after + 1 < end && text[after] == '}' && text[after + 1] != '[' && text[after + 1] != '{'
                     ? slot
                     : InGlob::Unclear;
      } else if (text.substr(after, 2) == "::") {
        out[k] = InGlob::NoUse; // `$x::` names the package variable
      } else if (after < end && (text[after] == '[' || text[after] == '{')) {
        // In code `$x[0]` is an element of `@x` and `$x{k}` of `%x`; so in a
        // double-quoted string, where perl takes a bracket right after the
        // name for a subscript (Tk::DragDrop::SunDrop's `*{"$fields[$i]"}`).
        out[k] = written == '%' ? InGlob::Unclear
                 : text[after] == '['             ? InGlob::Array
                                                  : InGlob::Hash;
      } else {
        out[k] = slot;
      }
    }
  }
  return out;
}

// What an occurrence of a name after a sigil is inside a string that is
// the whole argument of `eval` (`eval "require \$path"`, `eval 'f($x)'`),
// which the tree keeps as text while perl runs it as code in the scope of
// the eval: not there (`None`), a use of the variable of `kind` the code
// makes (a sigil escaped in an interpolating string, any in one that does
// not interpolate), no use (`$x::y`, another kind's sigil), or a spelling
// too unclear to place (an element, braces, a declaration of the name in
// the code, which may hide the outer variable, or a string that
// interpolates: the code is then built at run time, and what it names is
// not known here).
enum class InEval : std::uint8_t { None, Use, NoUse, Unclear };

// The offset of the first unescaped `$` or `@` at or after `from` that
// starts an interpolation in a double-quoted spelling (before a name, a
// brace or another sigil); npos when there is none.
std::size_t next_interpolation(std::string_view spelled, std::size_t from) {
  std::size_t slashes = 0;
  for (std::size_t i = from; i + 1 < spelled.size(); ++i) {
    const char c = spelled[i];
    if (c == '\\') {
      ++slashes;
      continue;
    }
    const bool escaped = slashes % 2 == 1;
    slashes = 0;
    if (escaped || (c != '$' && c != '@')) continue;
    const char next = spelled[i + 1];
    if (is_name_byte(next) || next == '{' || next == '$' || next == ':' || (c == '$' && next == '[')) return i;
  }
  return std::string_view::npos;
}

// Whether a double-quoted spelling interpolates a variable or an
// expression anywhere.
bool interpolates(std::string_view spelled) { return next_interpolation(spelled, 0) != std::string_view::npos; }

// Whether the value interpolated at `i` of a double-quoted spelling stands
// inside a quoted literal of the code perl compiles (`"require '$file'"`,
// `"$m->VERSION(q($v))"`): it is that literal's text then, as a module's
// name after `require` is a name, whatever it holds short of the literal's
// closing quote. Only a plain prefix is read: one holding a backslash, a
// comment, a double quote, a pattern, a heredoc or another quoting
// construct answers no.
bool in_quoted_literal(std::string_view spelled, std::size_t i) {
  std::size_t p = 0;
  if (spelled.starts_with('"')) p = 1;
  else if (spelled.starts_with("qq") && spelled.size() > 2 && !is_name_byte(spelled[2]) && !is_blank_byte(spelled[2]))
    p = 3;
  char opener = 0, closer = 0; // inside a literal: its brackets (one quote mark when not bracketed)
  int depth = 0;
  while (p < i) {
    const char c = spelled[p];
    if (c == '\\') return false;
    if (closer) {
      if (opener && c == opener) ++depth;
      else if (c == closer && --depth == 0) opener = closer = 0;
      ++p;
      continue;
    }
    if (c == '\'') {
      closer = '\'', depth = 1;
      ++p;
      continue;
    }
    if (c == '"' || c == '#' || c == '`' || c == '/' || spelled.substr(p, 2) == "<<") return false;
    const bool word_start = is_name_byte(c) && (p == 0 || (!is_name_byte(spelled[p - 1]) && spelled[p - 1] != '$' &&
                                                          spelled[p - 1] != '@' && spelled[p - 1] != '>' &&
                                                          spelled[p - 1] != ':'));
    if (!word_start) {
      ++p;
      continue;
    }
    std::size_t end = p;
    while (end < i && is_name_byte(spelled[end])) ++end;
    const std::string_view word = spelled.substr(p, end - p);
    std::size_t d = end;
    while (d < i && is_blank_byte(spelled[d])) ++d;
    const char delimiter = d < i ? spelled[d] : '\0';
    const bool quoting = delimiter != '\0' && std::string_view("({[</|!").find(delimiter) != std::string_view::npos;
    if (quoting && (word == "m" || word == "s" || word == "y" || word == "tr" || word == "qq" || word == "qw" ||
                    word == "qr" || word == "qx"))
      return false;
    if (quoting && word == "q") {
      closer = closing_of(delimiter);
      opener = closer != delimiter ? delimiter : 0;
      depth = 1;
      p = d + 1;
      continue;
    }
    p = end;
  }
  return closer != 0;
}

// The code a double-quoted eval string runs with each value it
// interpolates written as a placeholder name, when every value stands
// where a name does: a module's after `require`, `use` or `no`, a
// package's after `package`, a sub's after `sub`, a class's or a method's
// beside `->` or `::`, or a part of a longer name (`"sub TRACE_$name"`).
// None when a value is code of its own (`eval "$code"`, `eval "f($x)"`):
// the code is then made at run time.
std::optional<std::string> code_around_interpolations(std::string_view spelled) {
  std::string code;
  std::size_t copied = 0;
  for (std::size_t i = next_interpolation(spelled, 0); i != std::string_view::npos;) {
    const char next = spelled[i + 1];
    std::size_t end = i + 1;
    if (next == '{') {
      const std::size_t close = spelled.find('}', end);
      end = close == std::string_view::npos ? spelled.size() : close + 1;
    } else {
      while (end < spelled.size() && (is_name_byte(spelled[end]) || spelled.substr(end, 2) == "::"))
        end += spelled.substr(end, 2) == "::" ? 2 : 1;
      // An element's subscripts (`$h{$k}->{'m'}`) are code run while the
      // string is built, part of the value: texi2any's `"require
      // $formats_table{$format}->{'module'};"` puts a module's name after
      // `require`. A bare `[` may be text to perl: left alone.
      while (end < spelled.size()) {
        std::size_t open = end;
        if (spelled.substr(open, 2) == "->" && open + 2 < spelled.size() &&
            (spelled[open + 2] == '{' || spelled[open + 2] == '['))
          open += 2;
        else if (spelled[open] != '{')
          break;
        const char opener = spelled[open], closer = opener == '{' ? '}' : ']';
        std::size_t depth = 0, p = open;
        for (; p < spelled.size(); ++p)
          if (spelled[p] == opener) ++depth;
          else if (spelled[p] == closer && --depth == 0) break;
        if (p >= spelled.size()) break;
        end = p + 1;
      }
    }
    std::string_view before = spelled.substr(0, i);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    const std::string_view after = spelled.substr(end);
    const auto ends_with_word = [&](std::string_view word) {
      return before.ends_with(word) &&
             (before.size() == word.size() || !is_name_byte(before[before.size() - word.size() - 1]));
    };
    // `sub $name {` names a sub; `"sub $src"` compiles the value as its body.
    const auto before_block = [](std::string_view rest) {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n'))
        rest.remove_prefix(1);
      return rest.starts_with('{');
    };
    // A word of `use base qw/...$component.../` (Catalyst::Utils): a class.
    const auto in_parent_list = [&] {
      std::string_view list = before;
      while (!list.empty() && (is_name_byte(list.back()) || list.back() == ':' || list.back() == ' ' ||
                               list.back() == '\t'))
        list.remove_suffix(1);
      if (list.empty() || std::string_view("/({[<|!").find(list.back()) == std::string_view::npos) return false;
      const char opener = list.back();
      const char closer = closing_of(opener);
      if (!after.empty() && after.front() != closer && after.front() != ' ' && after.front() != '\t') return false;
      list.remove_suffix(1);
      while (!list.empty() && (list.back() == ' ' || list.back() == '\t')) list.remove_suffix(1);
      if (!list.ends_with("qw") || (list.size() > 2 && is_name_byte(list[list.size() - 3]))) return false;
      list.remove_suffix(2);
      while (!list.empty() && (list.back() == ' ' || list.back() == '\t')) list.remove_suffix(1);
      for (const std::string_view pragma : {"base", "parent"}) {
        if (!list.ends_with(pragma)) continue;
        std::string_view use = list.substr(0, list.size() - pragma.size());
        if (use.empty() || (use.back() != ' ' && use.back() != '\t')) continue;
        while (!use.empty() && (use.back() == ' ' || use.back() == '\t')) use.remove_suffix(1);
        if (use.ends_with("use") && (use.size() == 3 || !is_name_byte(use[use.size() - 4]))) return true;
      }
      return false;
    };
    const bool a_name = (i > 0 && is_name_byte(spelled[i - 1])) || before.ends_with("::") || before.ends_with("->") ||
                        in_parent_list() ||
                        ends_with_word("require") || ends_with_word("use") || ends_with_word("no") ||
                        ends_with_word("package") || (ends_with_word("sub") && before_block(after)) ||
                        after.starts_with("::") || after.starts_with("->") ||
                        (!after.empty() && is_name_byte(after.front())) || in_quoted_literal(spelled, i);
    if (!a_name) return std::nullopt;
    // Glued to a variable's name (`"\$x$n"`), the value makes the name of
    // another variable, any of those the prefix starts (`$x11`).
    std::size_t word = i;
    while (word > 0 && is_name_byte(spelled[word - 1])) --word;
    if (word < i && word > 0 && std::string_view("$@%&*").find(spelled[word - 1]) != std::string_view::npos)
      return std::nullopt;
    code.append(spelled.substr(copied, i - copied)).append(" Name ");
    copied = end;
    i = next_interpolation(spelled, end);
  }
  return code.append(spelled.substr(copied));
}

bool interpolates_code(std::string_view spelled) { return !code_around_interpolations(spelled); }

bool declares_name(std::string_view code, std::string_view bare) {
  for (const std::string_view word : {"my", "our", "state", "local"}) {
    for (std::size_t at = code.find(word); at != std::string_view::npos; at = code.find(word, at + 1)) {
      if ((at > 0 && is_name_byte(code[at - 1])) ||
          (at + word.size() < code.size() && is_name_byte(code[at + word.size()])))
        continue;
      // The declared variable, or the parenthesised list of them.
      std::size_t from = at + word.size();
      while (from < code.size() && (code[from] == ' ' || code[from] == '\t' || code[from] == '\n')) ++from;
      std::size_t to = from;
      if (from < code.size() && code[from] == '(') {
        to = code.find(')', from);
        if (to == std::string_view::npos) to = code.size();
      } else {
        while (to < code.size() && (code[to] == '\\' || code[to] == '$' || code[to] == '@' || code[to] == '%')) ++to;
        while (to < code.size() && is_name_byte(code[to])) ++to;
      }
      const std::string_view declared = code.substr(from, to - from);
      for (std::size_t n = declared.find(bare); n != std::string_view::npos; n = declared.find(bare, n + 1))
        if ((n == 0 || !is_name_byte(declared[n - 1])) &&
            (n + bare.size() >= declared.size() || !is_name_byte(declared[n + bare.size()])))
          return true;
    }
  }
  return false;
}

// The text between a string literal's delimiters (`'x'`, `q(x)`, `qq{x}`),
// which the tree may keep with its value; escapes are left as written.
std::string_view quoted_body(std::string_view v) {
  std::size_t open = 0;
  if (v.starts_with("qq")) open = 2;
  else if (v.starts_with("q")) open = 1;
  if (open) {
    while (open < v.size() && is_blank_byte(v[open])) ++open;
    if (open >= v.size() || is_name_byte(v[open])) return v;
  } else if (v.empty() || (v[0] != '\'' && v[0] != '"')) {
    return v;
  }
  if (v.size() < open + 2 || v.back() != closing_of(v[open])) return v;
  return v.substr(open + 1, v.size() - open - 2);
}

// Whether a double-quoted body holds an escape that makes characters its
// spelling does not show (`\x24v` is `$v`, `\$\lV` is `$v` too; octal,
// `\N{...}`, `\c`): code read from the spelling would miss what it names.
// Among letters and digits `\n`, `\t`, `\r`, `\f`, `\b`, `\a`, `\e`,
// `\Q` and `\E` are plain, and so are `\u` and `\l` where they start a
// word (`sub \u$_`, Tk::X11Font's), which no sigil or name then joins.
bool hides_characters(std::string_view body) {
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    if (body[i] != '\\') continue;
    const char before = i > 0 ? body[i - 1] : ' ';
    const char e = body[++i];
    if (!base::is_ascii_alnum(e) || std::string_view("ntrfbaeQE").find(e) != std::string_view::npos) continue;
    if ((e == 'u' || e == 'l') && !is_name_byte(before) && std::string_view("$@%#{:\\").find(before) == std::string_view::npos)
      continue;
    return true;
  }
  return false;
}

// The code a string `eval` runs when its argument is made of literals
// alone: strings and heredocs that interpolate nothing, joined with `.`.
// None when any part is made at run time.
std::optional<std::string> literal_code(std::string_view text, const parser::Node& node) {
  if (const auto* b = node.kind.get_if<sk::Binary>(); b && b->op == "." && b->left && b->right) {
    auto left = literal_code(text, *b->left);
    auto right = left ? literal_code(text, *b->right) : std::nullopt;
    if (!right) return std::nullopt;
    return *left + *right;
  }
  if (const auto* h = node.kind.get_if<sk::Heredoc>(); h && !h->command)
    return h->interpolated && (interpolates(h->content) || hides_characters(h->content))
               ? std::nullopt
               : std::optional<std::string>(h->content);
  if (const auto* s = node.kind.get_if<sk::String>()) {
    const std::size_t start = std::min(node.location.start, text.size());
    const std::string_view spelled = text.substr(start, std::min(node.location.end, text.size()) - start);
    if (s->interpolated && (interpolates(spelled) || hides_characters(spelled))) return std::nullopt;
    return std::string(quoted_body(s->value));
  }
  // `substr($z, 0, 0)` is empty whatever `$z` holds (Text::Template's taint
  // check `eval '#' . substr($z, 0, 0)` compiles a comment).
  if (const auto* f = node.kind.get_if<sk::FunctionCall>();
      f && (f->name == "substr" || f->name == "CORE::substr") && (f->args.size() == 3 || f->args.size() == 4))
    if (const auto* length = f->args[2].kind.get_if<sk::Number>(); length && length->value == "0")
      return std::string();
  return std::nullopt;
}

// The parts of a `.` join, in order.
void joined_parts(const parser::Node& node, std::vector<const parser::Node*>& out) {
  if (const auto* b = node.kind.get_if<sk::Binary>(); b && b->op == "." && b->left && b->right) {
    joined_parts(*b->left, out);
    joined_parts(*b->right, out);
    return;
  }
  out.push_back(&node);
}

// Whether `name` stands in `code` as a whole word.
bool names_word(std::string_view code, std::string_view name) {
  for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1))
    if ((at == 0 || !is_name_byte(code[at - 1])) &&
        (at + name.size() >= code.size() || !is_name_byte(code[at + name.size()])))
      return true;
  return false;
}

// Whether the `$name` whose sigil is at `sigil` is only read there: it is
// interpolated in a double-quoted string with no subscript or block that
// could run code (`"$@\n$load_api module required"`).
bool read_in_plain_string(std::string_view text, const parser::Node& root, std::size_t sigil) {
  const parser::Node* inner = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (sigil < node.location.start || sigil >= node.location.end) return parser::Walk::Skip;
    inner = &node;
    return parser::Walk::Continue;
  });
  const auto* s = inner ? inner->kind.get_if<sk::String>() : nullptr;
  if (!s || !s->interpolated) return false;
  const std::size_t start = std::min(inner->location.start, text.size());
  const std::string_view spelled = text.substr(start, std::min(inner->location.end, text.size()) - start);
  const std::string_view body = quoted_body(spelled);
  return body.size() < spelled.size() && body.find_first_of("{[") == std::string_view::npos;
}

bool is_digits(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return base::is_ascii_digit(c); });
}

std::optional<std::vector<std::string>> known_values(std::string_view text, const parser::Node& node,
                                                     const std::string* topic, std::size_t cap);

// Whether `node` only compares known values (`$_ eq '"' || $_ eq '$'`):
// it writes nothing and runs no code of the program's.
bool only_compares(std::string_view text, const parser::Node& node, const std::string* topic) {
  static constexpr std::string_view kOps[] = {"eq", "ne", "lt", "gt", "le", "ge", "==", "!=", "<", ">", "<=", ">=",
                                              "||", "&&", "//", "or", "and"};
  if (const auto* b = node.kind.get_if<sk::Binary>()) {
    return b->left && b->right && std::find(std::begin(kOps), std::end(kOps), b->op) != std::end(kOps) &&
           only_compares(text, *b->left, topic) && only_compares(text, *b->right, topic);
  }
  if (const auto* u = node.kind.get_if<sk::Unary>())
    return u->operand && (u->op == "!" || u->op == "not") && only_compares(text, *u->operand, topic);
  return known_values(text, node, topic, 1).has_value();
}

// How many values a reading of known values keeps before it gives up.
constexpr std::size_t kKnownValuesCap = 2048;

// The values perl can give `node`, each as the string it builds, with `$_`
// standing for `topic` when one is given: literals (a bare word before
// `=>` included), decimal integers, `$_`, either branch of `?:`, `.`
// joins, integer ranges, lists, `chr` of an ASCII code, `sprintf` of known
// arguments, a zero-length `substr`, and `map` of such an expression over
// such a list, where `$_` is each element in turn. Each is pure: nothing
// here runs code of the program's or writes a variable. None when a value
// is uncertain or there are more than `cap`.
std::optional<std::vector<std::string>> known_values(std::string_view text, const parser::Node& node,
                                                     const std::string* topic, std::size_t cap) {
  using Values = std::vector<std::string>;
  const auto one = [](std::string v) { return std::optional<Values>(Values{std::move(v)}); };
  if (const auto* s = node.kind.get_if<sk::String>()) {
    const std::size_t start = std::min(node.location.start, text.size());
    const std::string_view spelled = text.substr(start, std::min(node.location.end, text.size()) - start);
    const std::string_view body = quoted_body(spelled);
    if (body.size() == spelled.size()) {
      // A bare word quoted by `=>` (`-r => readable`): the tree gives no
      // String to a word perl may call.
      std::string_view word = spelled;
      if (word.starts_with('-')) word.remove_prefix(1);
      if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return base::is_ascii_alnum(c) || c == '_'; }))
        return std::nullopt;
      std::size_t after = std::min(node.location.end, text.size());
      while (after < text.size() && is_blank_byte(text[after])) ++after;
      if (text.substr(after, 2) != "=>") return std::nullopt;
      return one(std::string(spelled));
    }
    const char closer = spelled.back();
    const char opener = spelled[spelled.size() - body.size() - 2];
    if (!s->interpolated) return one(single_quoted_value(body, opener, closer));
    auto value = double_quoted_value(body, topic);
    if (!value) return std::nullopt;
    return one(std::move(*value));
  }
  if (const auto* h = node.kind.get_if<sk::Heredoc>()) {
    if (h->command || h->indented) return std::nullopt;
    if (!h->interpolated) return one(h->content);
    auto value = double_quoted_value(h->content, topic);
    if (!value) return std::nullopt;
    return one(std::move(*value));
  }
  if (const auto* n = node.kind.get_if<sk::Number>()) {
    if (!decimal_integer(n->value)) return std::nullopt;
    return one(n->value);
  }
  if (const auto* v = node.kind.get_if<sk::Variable>()) {
    if (!topic || v->sigil != "$" || v->name != "_") return std::nullopt;
    return one(*topic);
  }
  if (const auto* t = node.kind.get_if<sk::Ternary>()) {
    // Either branch may be taken; the condition must change nothing either
    // reads.
    if (!t->condition || !t->then_expr || !t->else_expr || !only_compares(text, *t->condition, topic))
      return std::nullopt;
    auto then_values = known_values(text, *t->then_expr, topic, cap);
    auto else_values = then_values ? known_values(text, *t->else_expr, topic, cap) : std::nullopt;
    if (!else_values || then_values->size() + else_values->size() > cap) return std::nullopt;
    then_values->insert(then_values->end(), else_values->begin(), else_values->end());
    return then_values;
  }
  if (const auto* b = node.kind.get_if<sk::Binary>(); b && b->left && b->right && (b->op == "." || b->op == "..")) {
    const auto left = known_values(text, *b->left, topic, cap);
    const auto right = left ? known_values(text, *b->right, topic, cap) : std::nullopt;
    if (!right) return std::nullopt;
    Values out;
    if (b->op == "..") {
      if (left->size() != 1 || right->size() != 1) return std::nullopt;
      const auto from = decimal_integer(left->front()), to = decimal_integer(right->back());
      if (!from || !to || (*to >= *from && static_cast<std::size_t>(*to - *from) >= cap)) return std::nullopt;
      for (long long i = *from; i <= *to; ++i) out.push_back(std::to_string(i));
      return out;
    }
    if (left->size() * right->size() > cap) return std::nullopt;
    for (const auto& l : *left)
      for (const auto& r : *right) out.push_back(l + r);
    return out;
  }
  if (const auto* list = node.kind.get_if<sk::ArrayLiteral>()) {
    Values out;
    for (const auto& e : list->elements) {
      const auto values = known_values(text, e, topic, cap);
      if (!values || out.size() + values->size() > cap) return std::nullopt;
      out.insert(out.end(), values->begin(), values->end());
    }
    return out;
  }
  if (const auto* f = node.kind.get_if<sk::FunctionCall>()) {
    if (f->name == "chr" && f->args.size() <= 1) {
      const auto codes = f->args.empty() ? (topic ? std::optional<Values>(Values{*topic}) : std::nullopt)
                                         : known_values(text, f->args[0], topic, cap);
      if (!codes) return std::nullopt;
      Values out;
      for (const auto& code : *codes) {
        const auto n = decimal_integer(code);
        if (!n || *n < 0 || *n > 0x7f) return std::nullopt;
        out.emplace_back(1, static_cast<char>(*n));
      }
      return out;
    }
    if (f->name == "sprintf" && !f->args.empty() && f->args.size() <= 4) {
      std::vector<Values> parts;
      std::size_t combinations = 1;
      for (const auto& a : f->args) {
        auto values = known_values(text, a, topic, cap);
        if (!values || values->empty()) return std::nullopt;
        combinations *= values->size();
        if (combinations > cap) return std::nullopt;
        parts.push_back(std::move(*values));
      }
      Values out;
      std::vector<std::size_t> pick(parts.size(), 0);
      for (;;) {
        std::vector<std::string> args;
        for (std::size_t k = 1; k < parts.size(); ++k) args.push_back(parts[k][pick[k]]);
        auto value = perl_sprintf(parts[0][pick[0]], args);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
        std::size_t k = 0;
        while (k < pick.size() && ++pick[k] == parts[k].size()) pick[k++] = 0;
        if (k == pick.size()) break;
      }
      return out;
    }
    if ((f->name == "map" || f->name == "CORE::map") && f->args.size() >= 2) {
      // `map { EXPR } LIST` with a block of one expression, or `map(EXPR, LIST)`.
      const parser::Node* expression = &f->args[0];
      if (const auto* block = expression->kind.get_if<sk::Block>()) {
        const auto* statement =
            block->statements.size() == 1 ? block->statements[0].kind.get_if<sk::ExpressionStatement>() : nullptr;
        if (!statement || !statement->expression) return std::nullopt;
        expression = statement->expression.get();
      }
      Values elements;
      for (std::size_t k = 1; k < f->args.size(); ++k) {
        const auto values = known_values(text, f->args[k], topic, cap);
        if (!values || elements.size() + values->size() > cap) return std::nullopt;
        elements.insert(elements.end(), values->begin(), values->end());
      }
      Values out;
      for (const auto& element : elements) {
        const auto values = known_values(text, *expression, &element, cap);
        if (!values || out.size() + values->size() > cap) return std::nullopt;
        out.insert(out.end(), values->begin(), values->end());
      }
      return out;
    }
  }
  if (auto value = literal_code(text, node); value && node.kind.is<sk::FunctionCall>()) return one(std::move(*value));
  return std::nullopt;
}

// The values `$_` can hold in the declaration at `at` that is the first
// statement of the block of a `map` or `grep`, where nothing of the block
// has run before: the elements of its list, when they are known. None
// otherwise.
std::optional<std::vector<std::string>> first_statement_topic(std::string_view text, const parser::Node& root,
                                                              std::size_t at) {
  const sk::FunctionCall* call = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    if (const auto* f = node.kind.get_if<sk::FunctionCall>();
        f && (f->name == "map" || f->name == "grep") && f->args.size() >= 2)
      if (const auto* block = f->args[0].kind.get_if<sk::Block>())
        call = !block->statements.empty() && block->statements[0].location.start == at &&
                       block->statements[0].kind.is<sk::VariableDeclaration>()
                   ? f
                   : nullptr;
    return parser::Walk::Continue;
  });
  if (!call) return std::nullopt;
  std::vector<std::string> out;
  for (std::size_t k = 1; k < call->args.size(); ++k) {
    const auto values = known_values(text, call->args[k], nullptr, kKnownValuesCap);
    if (!values || out.size() + values->size() > kKnownValuesCap) return std::nullopt;
    out.insert(out.end(), values->begin(), values->end());
  }
  return out;
}

// The values a declaration's initializer can give, read as `known_values`
// does, with `$_` each element of a `map` list it is the first statement of.
std::optional<std::vector<std::string>> initializer_values(std::string_view text, const parser::Node& root,
                                                           const parser::Node& declaration,
                                                           const parser::Node& initializer) {
  const auto topics = first_statement_topic(text, root, declaration.location.start);
  if (!topics) return known_values(text, initializer, nullptr, kKnownValuesCap);
  std::vector<std::string> out;
  for (const auto& topic : *topics) {
    const auto values = known_values(text, initializer, &topic, kKnownValuesCap);
    if (!values || out.size() + values->size() > kKnownValuesCap) return std::nullopt;
    out.insert(out.end(), values->begin(), values->end());
  }
  return out;
}

// Whether `bare` stands after a sigil in `code` (`$x`, `"@x"`, `${ x }`),
// or the code runs a string of its own.
bool reaches_variable(std::string_view code, std::string_view bare);

// The node of `root` whose child is the variable spelled at `sigil`, with
// that child.
std::pair<const parser::Node*, const parser::Node*> parent_of_variable(const parser::Node& root, std::size_t sigil) {
  std::pair<const parser::Node*, const parser::Node*> found{nullptr, nullptr};
  const parser::Node* parent = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (sigil < node.location.start || sigil >= node.location.end) return parser::Walk::Skip;
    if (node.location.start == sigil && node.kind.is<sk::Variable>()) {
      found = {parent, &node};
      return parser::Walk::Stop;
    }
    parent = &node;
    return parser::Walk::Continue;
  });
  return found;
}

// The values a lexical scalar can hold when its declaration gives it one of
// some literals (`my $c = $] >= 5.014 ? q[...] : '...'`, Moo::_Utils's
// `$gd_code`) and no later code can change it: every later spelling of it
// is the lone statement of a block (`sub () { $c }`) or lies in [keep_from,
// keep_to), the eval string that reads it, or is read in a plain string.
// None otherwise.
// A plain `s///` a known scalar goes through (`$code =~ s/ *use *utf8 *;\n//`).
struct Rewrite {
  std::string pattern, replacement;
  bool global;
};

// How `literal_values` found them: the declaration's initializer and the
// rewrites later code applies.
struct LiteralSource {
  const parser::Node* initializer = nullptr;
  std::vector<Rewrite> rewrites;
  // Set by the caller: an initializer of unknown values is taken (no value
  // comes back), for a caller that reads it another way.
  bool any_initializer = false;
};

std::optional<std::vector<std::string>> literal_values(std::string_view text, const parser::Node& root,
                                                       std::string_view name, std::size_t before,
                                                       std::size_t keep_from, std::size_t keep_to,
                                                       bool* digits_grow = nullptr, LiteralSource* source = nullptr) {
  const parser::Node* declared = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start >= before) return parser::Walk::Skip;
    if (const auto* d = node.kind.get_if<sk::VariableDeclaration>(); d && d->declarator == "my" && d->variable) {
      const auto* v = d->variable->kind.get_if<sk::Variable>();
      if (v && v->sigil == "$" && v->name == name) declared = &node;
    }
    return parser::Walk::Continue;
  });
  if (!declared) return std::nullopt;
  // The declaration's block holds the eval too, so the eval reads it.
  std::optional<base::ByteSpan> block;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start > declared->location.start || node.location.end <= declared->location.start)
      return parser::Walk::Skip;
    if (node.kind.is<sk::Block>()) block = node.location;
    return parser::Walk::Continue;
  });
  if (block && block->end <= before) return std::nullopt;
  const auto* d = declared->kind.get_if<sk::VariableDeclaration>();
  if (!d->initializer) return std::nullopt;
  std::vector<std::string> values;
  std::vector<const parser::Node*> todo{d->initializer.get()};
  while (!todo.empty()) {
    const parser::Node* n = todo.back();
    todo.pop_back();
    if (const auto* t = n->kind.get_if<sk::Ternary>()) {
      if (!t->then_expr || !t->else_expr) return std::nullopt;
      todo.push_back(t->then_expr.get());
      todo.push_back(t->else_expr.get());
      continue;
    }
    auto value = literal_code(text, *n);
    if (const auto* number = n->kind.get_if<sk::Number>(); !value && digits_grow && number && is_digits(number->value))
      value = number->value;
    if (!value || values.size() >= 8) {
      values.clear();
      break;
    }
    values.push_back(std::move(*value));
  }
  // Values perl builds from known ones (`qq{"$_"}` in a `map` over
  // `map(chr, 32..126)`, Text::Diff::Table's escapes).
  if (values.empty()) {
    auto built = initializer_values(text, root, *declared, *d->initializer);
    if ((!built || built->empty()) && !(source && source->any_initializer)) return std::nullopt;
    if (built) values = std::move(*built);
  }
  // `s///` on the variable with a plain pattern and replacement (Text::Diff::
  // Table's `$escaper =~ s/ *use *utf8 *;\n//`), and an `eval` of it, which
  // reads it.
  std::vector<Rewrite> rewrites;
  bool read_by_eval = false;
  const auto known_use = [&](std::size_t sigil) {
    const auto [parent, variable] = parent_of_variable(root, sigil);
    if (!parent || !variable) return false;
    if (const auto* e = parent->kind.get_if<sk::Eval>(); e && e->block.get() == variable) {
      read_by_eval = true;
      return true;
    }
    const auto* r = parent->kind.get_if<sk::Substitution>();
    if (!r || r->expr.get() != variable || r->has_embedded_code || r->negated ||
        (!r->modifiers.empty() && r->modifiers != "g"))
      return false;
    rewrites.push_back({r->pattern, r->replacement, r->modifiers == "g"});
    return true;
  };
  const bool all_digits =
      digits_grow && std::all_of(values.begin(), values.end(), [](const std::string& v) { return is_digits(v); });
  // Every later spelling: `$name` or `${name}`.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // Past the block declaring it the name is another variable's.
  const std::size_t scope_end = block ? std::min(block->end, text.size()) : text.size();
  for (std::size_t at = text.find(name, declared->location.end); at != std::string_view::npos && at < scope_end;
       at = text.find(name, at + 1)) {
    if (at + name.size() < text.size() && is_name_byte(text[at + name.size()])) continue;
    if (is_name_byte(text[at - 1]) && text[at - 1] != '$') continue;
    std::size_t sigil = at - 1, end = at + name.size();
    if (text[sigil] == '{' && sigil > 0 && text[sigil - 1] == '$' && end < text.size() && text[end] == '}') {
      --sigil;
      ++end;
    }
    if (text[sigil] != '$' && text[sigil] != '@' && text[sigil] != '%') continue;
    if (keep_from <= sigil && sigil < keep_to) continue;
    if (text[sigil] != '$') continue; // another variable of the name
    std::size_t open = sigil, close = end;
    while (open > 0 && blank(text[open - 1])) --open;
    while (close < text.size() && blank(text[close])) ++close;
    if (open > 0 && text[open - 1] == '{' && close < text.size() && text[close] == '}' && text[sigil] == '$' &&
        !(open >= 2 && (text[open - 2] == '$' || text[open - 2] == '@')))
      continue;
    if (read_in_plain_string(text, root, sigil)) continue;
    if (end == at + name.size() && known_use(sigil)) continue;
    // `$checkint .= 1;` (JSON::backportPP): digits stay digits, of any
    // length; the caller places them where no length can join a name.
    if (all_digits && text[sigil] == '$' && end == at + name.size()) {
      std::size_t p = close;
      if (text.substr(p, 2) == ".=") {
        p += 2;
        while (p < text.size() && blank(text[p])) ++p;
        const std::size_t digits = p;
        while (p < text.size() && base::is_ascii_digit(text[p])) ++p;
        while (p < text.size() && blank(text[p])) ++p;
        if (p > digits && p < text.size() && text[p] == ';' && base::is_ascii_digit(text[digits])) {
          *digits_grow = true;
          continue;
        }
      }
    }
    return std::nullopt;
  }
  // Each text the rewrites can make, in any order and number: perl's
  // order of them is not read here.
  for (std::size_t k = 0; k < values.size() && !rewrites.empty(); ++k) {
    for (const Rewrite& w : rewrites) {
      auto rewritten = plain_substitution(values[k], w.pattern, w.replacement, w.global);
      if (!rewritten) return std::nullopt;
      if (std::find(values.begin(), values.end(), *rewritten) != values.end()) continue;
      if (values.size() >= 64) return std::nullopt;
      values.push_back(std::move(*rewritten));
    }
  }
  // Code an `eval` of it runs could write it.
  if (read_by_eval &&
      std::any_of(values.begin(), values.end(), [&](const std::string& code) { return reaches_variable(code, name); }))
    return std::nullopt;
  if (source) {
    source->initializer = d->initializer.get();
    source->rewrites = std::move(rewrites);
  }
  return values;
}

// Whether `$name[...]` with its sigil at `sigil` and its `[` at `bracket`
// is only read: the whole subscript of a hash element (`$f{$field[$i]}`),
// its own subscript a scalar or a number, which writes nothing.
bool element_read_as_key(std::string_view text, std::size_t sigil, std::size_t bracket) {
  std::size_t p = bracket + 1;
  if (p < text.size() && text[p] == '$') ++p;
  const std::size_t index = p;
  while (p < text.size() && is_name_byte(text[p])) ++p;
  if (p == index || p >= text.size() || text[p] != ']') return false;
  std::size_t close = p + 1;
  while (close < text.size() && is_blank_byte(text[close])) ++close;
  std::size_t open = sigil;
  while (open > 0 && is_blank_byte(text[open - 1])) --open;
  if (open < 2 || text[open - 1] != '{' || close >= text.size() || text[close] != '}') return false;
  // A subscript's brace: `$f{`, `->{`, `]{`, `}{` (`do {$field[0]}` gives
  // the element itself, which a caller may write).
  const char before = text[open - 2];
  if (before == '>' || before == ']' || before == '}') return true;
  std::size_t word = open - 1;
  while (word > 0 && is_name_byte(text[word - 1])) --word;
  return word < open - 1 && word > 0 && text[word - 1] == '$';
}

// Whether the array whose sigil is at `sigil` is the list of a `map` or
// `grep` whose block only reads `$_`, an alias of each element: the block
// names `$_` only as a whole hash subscript (`$me{$_}`), calls nothing
// (no word but a variable's name, no `\`, `=~` or `&`) and holds no string
// but a plain single-quoted one.
bool listed_to_reading_block(std::string_view text, const parser::Node& root, std::size_t sigil) {
  const parser::Node* block = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (block || sigil < node.location.start || sigil >= node.location.end) return parser::Walk::Skip;
    if (const auto* f = node.kind.get_if<sk::FunctionCall>();
        f && (f->name == "map" || f->name == "grep") && f->args.size() == 2 && f->args[0].kind.is<sk::Block>() &&
        f->args[1].location.start == sigil && f->args[1].kind.is<sk::Variable>())
      block = &f->args[0];
    return parser::Walk::Continue;
  });
  if (!block || block->location.end > text.size() || block->location.end - block->location.start < 2) return false;
  const std::size_t end = block->location.end - 1;
  for (std::size_t p = block->location.start + 1; p < end; ++p) {
    const char c = text[p];
    if (c == '\\' || c == '&' || c == '"' || c == '`' || c == '~') return false;
    if (c == '\'') {
      const std::size_t q = text.find_first_of("'\\", p + 1);
      if (q == std::string_view::npos || q >= end || text[q] != '\'') return false;
      p = q;
      continue;
    }
    if (c == '$' && p + 1 < end && text[p + 1] == '_' && (p + 2 >= end || !is_name_byte(text[p + 2]))) {
      if (text[p - 1] != '{' || p + 2 >= end || text[p + 2] != '}') return false;
      ++p;
      continue;
    }
    if (is_name_byte(c) && !base::is_ascii_digit(c)) {
      if (text[p - 1] != '$' && text[p - 1] != '@' && text[p - 1] != '%') return false;
      while (p + 1 < end && is_name_byte(text[p + 1])) ++p;
    }
  }
  return true;
}

// The values `$_` takes at `at` in the block of a `map` or `grep` over a
// lexical array alone (Tk::X11Font's `map { eval "sub \u$_ {...}" }
// @field`), when the block is that one statement, the array's only
// declaration gives it literals (`my @field = qw(...)`) and every other
// spelling of it reads it whole as a hash slice's subscript (`@me{@field}`):
// no code writes it, nor `$_`, an alias of its elements. None otherwise.
std::optional<std::vector<std::string>> topic_values(std::string_view text, const parser::Node& root, std::size_t at) {
  const sk::FunctionCall* call = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    if (const auto* f = node.kind.get_if<sk::FunctionCall>(); f && (f->name == "map" || f->name == "grep"))
      call = f->args.size() == 2 && f->args[0].kind.is<sk::Block>() && f->args[0].location.start <= at &&
                     at < f->args[0].location.end
                 ? f
                 : nullptr;
    return parser::Walk::Continue;
  });
  if (!call || call->args[0].kind.get_if<sk::Block>()->statements.size() != 1) return std::nullopt;
  const auto* list = call->args[1].kind.get_if<sk::Variable>();
  if (!list || list->sigil != "@" || list->name.find(':') != std::string::npos) return std::nullopt;
  const std::string& name = list->name;
  const sk::VariableDeclaration* declaration = nullptr;
  std::size_t declared_at = 0, declared_end = 0, declarations = 0;
  parser::walk(root, [&](const parser::Node& node) {
    const auto* d = node.kind.get_if<sk::VariableDeclaration>();
    const auto* v = d && d->variable ? d->variable->kind.get_if<sk::Variable>() : nullptr;
    if (v && v->name == name && v->sigil == "@") {
      ++declarations;
      if (d->declarator == "my")
        declaration = d, declared_at = d->variable->location.start, declared_end = d->variable->location.end;
    }
    return parser::Walk::Continue;
  });
  if (declarations != 1 || !declaration || !declaration->initializer || declared_at >= at) return std::nullopt;
  std::vector<std::string> values;
  std::vector<const parser::Node*> todo{declaration->initializer.get()};
  while (!todo.empty()) {
    const parser::Node* n = todo.back();
    todo.pop_back();
    if (const auto* a = n->kind.get_if<sk::ArrayLiteral>()) {
      for (const auto& e : a->elements) todo.push_back(&e);
      continue;
    }
    auto value = n->kind.is<sk::String>() ? literal_code(text, *n) : std::nullopt;
    if (!value || values.size() >= 32) return std::nullopt;
    values.push_back(std::move(*value));
  }
  for (const SigilledName& spelled : sigilled_names(text, {declared_end, text.size()}, name)) {
    const char sigil = text[spelled.sigil];
    const std::size_t after = spelled.at + name.size();
    const char next = after < text.size() ? text[after] : '\0';
    if (spelled.braced || spelled.spaced || sigil == '#' || (sigil == '@' && next == '['))
      return std::nullopt; // a slice or the last index: may be written
    // `$f{$field[$i]}`: an element read as a hash key.
    if (sigil == '$' && next == '[') {
      if (!element_read_as_key(text, spelled.sigil, after)) return std::nullopt;
      continue;
    }
    if (sigil != '@' || next == '{') continue; // `$field`, `%field`, `@field{...}`: other variables
    if (spelled.sigil == call->args[1].location.start) continue;
    // `@h{@field}`, `@{$h}{@field}`: read whole as a subscript.
    std::size_t open = spelled.sigil;
    while (open > 0 && is_blank_byte(text[open - 1])) --open;
    std::size_t close = after;
    while (close < text.size() && is_blank_byte(text[close])) ++close;
    std::size_t word = open > 0 ? open - 1 : 0;
    while (word > 0 && is_name_byte(text[word - 1])) --word;
    if (open > 0 && text[open - 1] == '{' && close < text.size() && text[close] == '}' &&
        ((word > 0 && word < open - 1 && text[word - 1] == '@') || (open >= 2 && text[open - 2] == '}')))
      continue;
    // `map { $me{$_} ||= '*' } @field`: a block that reads `$_` only as a key.
    if (listed_to_reading_block(text, root, spelled.sigil)) continue;
    return std::nullopt;
  }
  return values;
}

// Whether an eval string that interpolates lexicals of known values only
// (`eval "sub _f () { $gd_code }; 1"`) runs code that spells `bare`
// nowhere and runs no string of its own, whichever values they hold. False
// when any interpolation is something else.
std::optional<std::string> literal_assigned_just_before(std::string_view text, const parser::Node& root, std::size_t at,
                                                        std::string_view name);

bool known_values_code_avoids(std::string_view text, const parser::Node& root, const parser::Node& string,
                              std::string_view bare, std::size_t eval_at) {
  const std::size_t start = std::min(string.location.start, text.size());
  const std::string_view spelled = text.substr(start, std::min(string.location.end, text.size()) - start);
  const std::string_view body = quoted_body(spelled);
  if (body.size() == spelled.size()) return false;
  // The interpolations: [from, to) in `body` and their variable's values;
  // one variable spelled twice (`sub \u$_ { shift->elem('$_', ...) }`)
  // holds the same value in both.
  struct Part {
    std::size_t from, to, variable;
  };
  std::vector<Part> parts;
  std::vector<std::pair<std::string, std::vector<std::string>>> variables;
  std::size_t combinations = 1;
  for (std::size_t i = next_interpolation(body, 0); i != std::string_view::npos;
       i = next_interpolation(body, parts.back().to)) {
    if (body[i] != '$') return false;
    std::size_t from = i + 1, to = from;
    const bool braced = from < body.size() && body[from] == '{';
    if (braced) ++from;
    to = from;
    while (to < body.size() && is_name_byte(body[to])) ++to;
    if (to == from || base::is_ascii_digit(body[from])) return false;
    const std::string_view name = body.substr(from, to - from);
    if (braced) {
      if (to >= body.size() || body[to] != '}') return false;
      ++to;
    } else if (to < body.size() && (body[to] == '[' || body[to] == '{' || body.substr(to, 2) == "->" ||
                                    body.substr(to, 2) == "::")) {
      return false;
    }
    std::size_t variable = 0;
    while (variable < variables.size() && variables[variable].first != name) ++variable;
    if (variable == variables.size()) {
      bool digits_grow = false;
      auto values = name == "_" ? topic_values(text, root, start)
                                : literal_values(text, root, name, start, start, start + spelled.size(), &digits_grow);
      // A literal the statement just before gives it (SpamAssassin's empty
      // `$blank = substr($blank, 0, 0)` before `eval "1 || $blank"`).
      if ((!values || values->empty()) && name != "_")
        if (auto value = literal_assigned_just_before(text, root, eval_at, name))
          values = std::vector<std::string>{std::move(*value)}, digits_grow = false;
      if (!values || values->empty()) return false;
      // Digits of any length: a number alone, never part of a name.
      if (digits_grow && ((i > 0 && (is_name_byte(body[i - 1]) || body[i - 1] == '$' || body[i - 1] == '@' ||
                                     body[i - 1] == '%' || body[i - 1] == '&' || body[i - 1] == '*' ||
                                     body[i - 1] == '\\' || body[i - 1] == '.' || body[i - 1] == ':')) ||
                          (to < body.size() && (is_name_byte(body[to]) || body[to] == '.'))))
        return false;
      combinations *= values->size();
      if (combinations > 64) return false;
      variables.emplace_back(std::string(name), std::move(*values));
    }
    parts.push_back({i, to, variable});
  }
  if (parts.empty()) return false;
  std::vector<std::size_t> pick(variables.size(), 0);
  for (;;) {
    std::string code;
    std::size_t from = 0;
    for (const Part& part : parts) {
      code += body.substr(from, part.from - from);
      code += variables[part.variable].second[pick[part.variable]];
      from = part.to;
    }
    code += body.substr(from);
    if (names_word(code, bare) || runs_string_code(code, 0, code.size())) return false;
    std::size_t k = 0;
    while (k < pick.size() && ++pick[k] == variables[k].second.size()) pick[k++] = 0;
    if (k == pick.size()) break;
  }
  return true;
}

// Whether `v` is a word (letters, digits, `_`); `upper` is set when it
// holds an upper-case letter: no keyword of perl's that quotes, declares or
// runs a string (`q`, `my`, `eval`, `do`) is such a word.
bool plain_word(std::string_view v, bool& upper) {
  upper = false;
  for (const char c : v) {
    if (!base::is_ascii_alnum(c) && c != '_') return false;
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  return true;
}

// The innermost `foreach my $name (...)` whose body holds `at`.
const sk::Foreach* loop_of(const parser::Node& root, std::string_view name, std::size_t at) {
  const sk::Foreach* loop = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    if (const auto* f = node.kind.get_if<sk::Foreach>(); f && f->body && f->variable && f->list) {
      const auto* d = f->variable->kind.get_if<sk::VariableDeclaration>();
      const auto* v = d && d->declarator == "my" && d->variable ? d->variable->kind.get_if<sk::Variable>() : nullptr;
      if (v && v->sigil == "$" && v->name == name && f->body->location.start <= at && at < f->body->location.end)
        loop = f;
    }
    return parser::Walk::Continue;
  });
  return loop;
}

// Whether the scalar spelled at `sigil` is only read as the lone argument of
// a built-in that copies it (`uc($name)`).
bool read_by_case_builtin(std::string_view text, std::size_t sigil, std::size_t end) {
  std::size_t open = sigil;
  while (open > 0 && is_blank_byte(text[open - 1])) --open;
  std::size_t close = end;
  while (close < text.size() && is_blank_byte(text[close])) ++close;
  if (open == 0 || text[open - 1] != '(' || close >= text.size() || text[close] != ')') return false;
  std::size_t word_end = open - 1;
  while (word_end > 0 && is_blank_byte(text[word_end - 1])) --word_end;
  std::size_t word = word_end;
  while (word > 0 && is_name_byte(text[word - 1])) --word;
  const std::string_view called = text.substr(word, word_end - word);
  return (word == 0 || (text[word - 1] != '$' && text[word - 1] != '@' && text[word - 1] != '&' &&
                        text[word - 1] != '>' && text[word - 1] != ':')) &&
         (called == "uc" || called == "lc" || called == "ucfirst" || called == "lcfirst");
}

// The words a `foreach my $name` loop variable takes at `at` in its body,
// when its list is word literals and lexical arrays given word literals
// (JSON::backportPP's `for my $name (@xs_compati_bit_properties, ...)` over
// `qw(...)` lists) that nothing else spells, and the body spells `$name`
// only in [keep_from, keep_to) or as `uc($name)`: no code writes the
// elements it aliases. Whether each holds an upper-case letter comes back;
// none when the values are not known words.
std::optional<bool> loop_word_values(std::string_view text, const parser::Node& root, std::string_view name,
                                     std::size_t at, std::size_t keep_from, std::size_t keep_to) {
  const sk::Foreach* loop = loop_of(root, name, at);
  if (!loop) return std::nullopt;
  bool all_upper = true;
  std::size_t values = 0;
  const auto word = [&](const parser::Node& n) {
    const auto v = n.kind.is<sk::String>() ? literal_code(text, n) : std::nullopt;
    bool upper = false;
    if (!v || !plain_word(*v, upper)) return false;
    all_upper = all_upper && upper;
    ++values;
    return true;
  };
  std::vector<const parser::Node*> items;
  if (const auto* list = loop->list->kind.get_if<sk::ArrayLiteral>())
    for (const auto& e : list->elements) items.push_back(&e);
  else
    items.push_back(loop->list.get());
  for (const parser::Node* item : items) {
    if (const auto* v = item->kind.get_if<sk::Variable>(); v && v->sigil == "@" && v->name.find(':') == std::string::npos) {
      // The array's one `my` with a list of words, spelled nowhere else.
      const sk::VariableDeclaration* declaration = nullptr;
      std::size_t declared_end = 0, declarations = 0;
      parser::walk(root, [&](const parser::Node& node) {
        const auto* d = node.kind.get_if<sk::VariableDeclaration>();
        const auto* dv = d && d->variable ? d->variable->kind.get_if<sk::Variable>() : nullptr;
        if (dv && dv->name == v->name && dv->sigil == "@") {
          ++declarations;
          if (d->declarator == "my") declaration = d, declared_end = d->variable->location.end;
        }
        return parser::Walk::Continue;
      });
      if (declarations != 1 || !declaration || !declaration->initializer || declared_end > item->location.start)
        return std::nullopt;
      if (const auto* list = declaration->initializer->kind.get_if<sk::ArrayLiteral>()) {
        for (const auto& e : list->elements)
          if (!word(e)) return std::nullopt;
      } else if (!word(*declaration->initializer)) {
        return std::nullopt;
      }
      for (const SigilledName& spelled : sigilled_names(text, {declared_end, text.size()}, v->name)) {
        const std::size_t after = spelled.at + v->name.size();
        const char next = after < text.size() ? text[after] : '\0';
        const char sigil = text[spelled.sigil];
        if (spelled.braced || spelled.spaced || sigil == '#' || (sigil == '$' && next == '[')) return std::nullopt;
        if (sigil == '@' && next != '{' && spelled.sigil != item->location.start) return std::nullopt;
      }
      continue;
    }
    if (!word(*item)) return std::nullopt;
  }
  if (values == 0) return std::nullopt;
  for (const SigilledName& spelled : sigilled_names(text, {loop->body->location.start, loop->body->location.end}, name)) {
    const std::size_t after = spelled.at + name.size();
    const char next = after < text.size() ? text[after] : '\0';
    if (text[spelled.sigil] != '$' || next == '[' || next == '{') continue; // another variable
    if (keep_from <= spelled.sigil && spelled.sigil < keep_to) continue;
    if (spelled.braced || spelled.spaced || !read_by_case_builtin(text, spelled.sigil, after)) return std::nullopt;
  }
  return all_upper;
}

// Whether the value of `node` at `at` is always a word, and whether it then
// always holds an upper-case letter: word literals, `.` joins and `uc` of
// them, and loop variables over words (`'P_' . uc($name)`).
std::optional<bool> word_shape(std::string_view text, const parser::Node& root, const parser::Node& node,
                               std::size_t at, std::size_t keep_from, std::size_t keep_to) {
  if (const auto v = literal_code(text, node)) {
    bool upper = false;
    if (!plain_word(*v, upper)) return std::nullopt;
    return upper;
  }
  if (const auto* b = node.kind.get_if<sk::Binary>(); b && b->op == "." && b->left && b->right) {
    const auto left = word_shape(text, root, *b->left, at, keep_from, keep_to);
    const auto right = left ? word_shape(text, root, *b->right, at, keep_from, keep_to) : std::nullopt;
    if (!right) return std::nullopt;
    return *left || *right;
  }
  if (const auto* f = node.kind.get_if<sk::FunctionCall>(); f && f->args.size() == 1) {
    const auto inner = word_shape(text, root, f->args[0], at, keep_from, keep_to);
    if (!inner) return std::nullopt;
    if (f->name == "uc" || f->name == "ucfirst") return *inner;
    if (f->name == "lc" || f->name == "lcfirst") return false;
    return std::nullopt;
  }
  if (const auto* v = node.kind.get_if<sk::Variable>(); v && v->sigil == "$")
    return loop_word_values(text, root, v->name, at, keep_from, keep_to);
  return std::nullopt;
}

// Whether the lexical scalar `$name` read at `at` always holds a word with
// an upper-case letter: its `my` in the block around `at` gives it such a
// word (JSON::backportPP's `my $property_id = 'P_' . uc($name)`), and every
// later spelling of it lies in [keep_from, keep_to), the eval string.
bool holds_upper_word(std::string_view text, const parser::Node& root, std::string_view name, std::size_t at,
                      std::size_t keep_from, std::size_t keep_to) {
  const parser::Node* declared = nullptr;
  const parser::Node* block = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start >= at) return parser::Walk::Skip;
    if (const auto* d = node.kind.get_if<sk::VariableDeclaration>(); d && d->declarator == "my" && d->variable)
      if (const auto* v = d->variable->kind.get_if<sk::Variable>(); v && v->sigil == "$" && v->name == name)
        declared = &node;
    return parser::Walk::Continue;
  });
  if (!declared) return false;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start > declared->location.start || node.location.end <= declared->location.start)
      return parser::Walk::Skip;
    if (node.kind.is<sk::Block>()) block = &node;
    return parser::Walk::Continue;
  });
  const std::size_t scope_end = block ? block->location.end : text.size();
  if (at >= scope_end) return false;
  const auto* d = declared->kind.get_if<sk::VariableDeclaration>();
  if (!d->initializer) return false;
  const auto shape = word_shape(text, root, *d->initializer, d->initializer->location.start, keep_from, keep_to);
  if (!shape || !*shape) return false;
  for (const SigilledName& spelled : sigilled_names(text, {declared->location.end, scope_end}, name)) {
    const std::size_t after = spelled.at + name.size();
    const char next = after < text.size() ? text[after] : '\0';
    if (text[spelled.sigil] != '$' || next == '[' || next == '{') continue; // another variable
    if (spelled.sigil < keep_from || spelled.sigil >= keep_to) return false;
  }
  return true;
}

// Whether an eval string whose values stand as names or as words with an
// upper-case letter in a list or subscript (`->[$property_id]`, a constant
// sub called there) runs code that spells `bare` nowhere and runs no string
// of its own.
bool word_values_code_avoids(std::string_view text, const parser::Node& root, const parser::Node& string,
                             std::string_view bare) {
  const std::size_t start = std::min(string.location.start, text.size());
  const std::string_view spelled = text.substr(start, std::min(string.location.end, text.size()) - start);
  std::string code;
  std::size_t copied = 0;
  bool replaced = false;
  for (std::size_t i = next_interpolation(spelled, 0); i != std::string_view::npos;) {
    std::size_t end = i + 1;
    while (end < spelled.size() && is_name_byte(spelled[end])) ++end;
    const std::string_view name = spelled.substr(i + 1, end - i - 1);
    std::size_t before = i;
    while (before > 0 && is_blank_byte(spelled[before - 1])) --before;
    std::size_t next = end;
    while (next < spelled.size() && is_blank_byte(spelled[next])) ++next;
    const bool listed = spelled[i] == '$' && !name.empty() && !base::is_ascii_digit(name.front()) && before > 0 &&
                        std::string_view("[(,=").find(spelled[before - 1]) != std::string_view::npos &&
                        next < spelled.size() && std::string_view("])},;").find(spelled[next]) != std::string_view::npos;
    if (listed && holds_upper_word(text, root, name, start + i, start, start + spelled.size())) {
      code.append(spelled.substr(copied, i - copied)).append("WORD");
      copied = end;
      replaced = true;
    }
    i = next_interpolation(spelled, end);
  }
  if (!replaced) return false;
  code.append(spelled.substr(copied));
  const auto around = code_around_interpolations(code);
  return around && !names_word(*around, bare) && !runs_string_code(*around, 0, around->size());
}

// Whether `bare` stands after a sigil in `code` (`$x`, `"@x"`, `${ x }`),
// or the code runs a string of its own: what code perl compiles must
// spell to reach a lexical; a method or sub of the name (`->does(`) is no
// such spelling.
bool reaches_variable(std::string_view code, std::string_view bare) {
  return !sigilled_names(code, {0, code.size()}, bare).empty() || runs_string_code(code, 0, code.size());
}

// The values a `foreach` loop variable takes at `at`, in its body, when its
// list is literals alone (`for my $dbm ('DB_File', 'GDBM_File')`): each an
// alias of a constant, which no code can change. None when another
// declaration of the name stands in the body.
std::optional<std::vector<std::string>> loop_literal_values(std::string_view text, const parser::Node& root,
                                                            std::string_view name, std::size_t at) {
  const sk::Foreach* loop = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    if (const auto* f = node.kind.get_if<sk::Foreach>(); f && f->body && f->variable) {
      const auto* d = f->variable->kind.get_if<sk::VariableDeclaration>();
      const auto* v = d && d->declarator == "my" && d->variable ? d->variable->kind.get_if<sk::Variable>() : nullptr;
      if (v && v->sigil == "$" && v->name == name && f->body->location.start <= at && at < f->body->location.end)
        loop = f;
    }
    return parser::Walk::Continue;
  });
  if (!loop || !loop->list) return std::nullopt;
  bool redeclared = false;
  parser::walk(*loop->body, [&](const parser::Node& node) {
    if (const auto* d = node.kind.get_if<sk::VariableDeclaration>(); d && d->variable)
      if (const auto* v = d->variable->kind.get_if<sk::Variable>(); v && v->name == name) redeclared = true;
    if (node.kind.is<sk::VariableListDeclaration>() || node.kind.is<sk::Foreach>()) redeclared = true;
    return redeclared ? parser::Walk::Stop : parser::Walk::Continue;
  });
  if (redeclared) return std::nullopt;
  std::vector<std::string> values;
  std::vector<const parser::Node*> todo{loop->list.get()};
  while (!todo.empty()) {
    const parser::Node* n = todo.back();
    todo.pop_back();
    if (const auto* list = n->kind.get_if<sk::ArrayLiteral>()) {
      for (const auto& e : list->elements) todo.push_back(&e);
      continue;
    }
    auto value = n->kind.is<sk::String>() ? literal_code(text, *n) : std::nullopt;
    if (!value || values.size() >= 16) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return values;
}

// The parts of `join SEPARATOR, LIST` with a literal separator, the
// separator between each two (Net::DNS's `eval join '', qw(r e q u i r e),
// ...`): false when the node is no such join.
bool join_list_parts(std::string_view text, const parser::Node& node, std::vector<const parser::Node*>& out) {
  const auto* f = node.kind.get_if<sk::FunctionCall>();
  if (!f || (f->name != "join" && f->name != "CORE::join") || f->args.size() < 2 || !literal_code(text, f->args[0]))
    return false;
  const bool separated = !literal_code(text, f->args[0])->empty();
  std::vector<const parser::Node*> items;
  for (std::size_t i = 1; i < f->args.size(); ++i) {
    if (const auto* list = f->args[i].kind.get_if<sk::ArrayLiteral>()) {
      for (const auto& element : list->elements) items.push_back(&element);
      continue;
    }
    items.push_back(&f->args[i]);
  }
  for (const parser::Node* item : items) {
    // An array or hash joins as many values as it holds, code of any shape.
    if (const auto* v = item->kind.get_if<sk::Variable>(); v && v->sigil != "$") {
      out.clear();
      return false;
    }
    if (separated && !out.empty()) out.push_back(&f->args[0]);
    out.push_back(item);
  }
  return !out.empty();
}

// Whether a value joined between the code texts `before` and `after` stands
// only as a name there: a class before `->`, a module after `require`.
bool stands_as_name(std::string_view before, std::string_view after) {
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
  const auto ends_with_word = [&](std::string_view word) {
    return before.ends_with(word) &&
           (before.size() == word.size() || !is_name_byte(before[before.size() - word.size() - 1]));
  };
  return before.ends_with("->") || before.ends_with("::") || ends_with_word("require") || ends_with_word("use") ||
         ends_with_word("no") || ends_with_word("package") || after.starts_with("->") || after.starts_with("::");
}

// A `foreach my $key (keys %hash)` loop (or `sort keys`) whose body holds
// a place: the loop, its variable and the hash.
struct KeysLoop {
  const parser::Node* node = nullptr;
  std::string key, hash;
};

std::optional<KeysLoop> keys_loop_around(const parser::Node& root, std::size_t at) {
  std::optional<KeysLoop> found;
  parser::walk(root, [&](const parser::Node& node) {
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    const auto* f = node.kind.get_if<sk::Foreach>();
    if (!f || !f->body || !f->variable || !f->list || f->continue_block || at < f->body->location.start ||
        at >= f->body->location.end)
      return parser::Walk::Continue;
    found.reset();
    const auto* d = f->variable->kind.get_if<sk::VariableDeclaration>();
    const auto* v = d && d->declarator == "my" && d->variable ? d->variable->kind.get_if<sk::Variable>() : nullptr;
    const parser::Node* list = f->list.get();
    if (const auto* a = list->kind.get_if<sk::ArrayLiteral>(); a && a->elements.size() == 1) list = &a->elements[0];
    if (const auto* sorted = list->kind.get_if<sk::FunctionCall>(); sorted && sorted->name == "sort" && sorted->args.size() == 1)
      list = &sorted->args[0];
    const auto* keys = list->kind.get_if<sk::FunctionCall>();
    const auto* h = keys && keys->name == "keys" && keys->args.size() == 1 ? keys->args[0].kind.get_if<sk::Variable>()
                                                                          : nullptr;
    if (v && v->sigil == "$" && h && h->sigil == "%" && h->name.find(':') == std::string::npos)
      found = KeysLoop{&node, v->name, h->name};
    return parser::Walk::Continue;
  });
  return found;
}

// The end of the element `$name{...}` whose sigil is at `sigil`, when its
// subscript is a plain scalar or word (`$h{$k}`, `$h{k}`); npos otherwise.
std::size_t plain_element_end(std::string_view text, std::size_t sigil, std::string_view name) {
  std::size_t p = sigil + 1 + name.size();
  if (p >= text.size() || text[p] != '{') return std::string_view::npos;
  ++p;
  while (p < text.size() && is_blank_byte(text[p])) ++p;
  if (p < text.size() && text[p] == '$') ++p;
  const std::size_t word = p;
  while (p < text.size() && is_name_byte(text[p])) ++p;
  while (p < text.size() && is_blank_byte(text[p])) ++p;
  if (p == word || p >= text.size() || text[p] != '}') return std::string_view::npos;
  return p + 1;
}

// Whether the statement list holding `later` holds `earlier` before it;
// `adjacent`: right before it.
bool earlier_sibling(const parser::Node& root, const parser::Node& earlier, const parser::Node& later, bool adjacent) {
  bool found = false;
  parser::walk(root, [&](const parser::Node& node) {
    if (found || later.location.start < node.location.start || later.location.start >= node.location.end)
      return parser::Walk::Skip;
    if (const auto* statements = parser::statements_of(node))
      for (std::size_t i = 0; i < statements->size(); ++i)
        if (&(*statements)[i] == &later)
          for (std::size_t j = adjacent && i > 0 ? i - 1 : 0; j < i; ++j)
            found = found || &(*statements)[j] == &earlier;
    return parser::Walk::Continue;
  });
  return found;
}

// Whether `node` runs no code but what its own text shows: no call of a sub
// or method, no `do`, `tie`, `require` or `use` of a module (pragmas aside).
bool calls_nothing(const parser::Node& node) {
  bool calls = false;
  parser::walk(node, [&](const parser::Node& n) {
    if (const auto* u = n.kind.get_if<sk::Use>()) calls = calls || (u->module != "strict" && u->module != "warnings");
    else if (const auto* no = n.kind.get_if<sk::No>()) calls = calls || (no->module != "strict" && no->module != "warnings");
    else if (const auto* b = n.kind.get_if<sk::Binary>()) calls = calls || b->op == "->" || b->op == "x=";
    else
      calls = calls || !(n.kind.is<sk::Block>() || n.kind.is<sk::ExpressionStatement>() ||
                         n.kind.is<sk::VariableDeclaration>() || n.kind.is<sk::Variable>() ||
                         n.kind.is<sk::Assignment>() || n.kind.is<sk::Eval>() || n.kind.is<sk::String>() ||
                         n.kind.is<sk::Heredoc>() || n.kind.is<sk::Number>() || n.kind.is<sk::Typeglob>());
    return calls ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return !calls;
}

// Whether compiling and running `code` runs nothing: it parses, and each of
// its statements is an anonymous sub or a literal, with no phase block and
// no `use` or `no` inside (File::Find::Rule's `eval 'sub () { ... }'`).
bool code_runs_nothing(std::string_view code) {
  const auto parsed = parser::parse(code);
  if (!parsed.clean()) return false;
  const auto* statements = parser::statements_of(parsed.tree);
  if (!statements) return false;
  for (const auto& statement : *statements) {
    const auto* e = statement.kind.get_if<sk::ExpressionStatement>();
    const parser::Node* expression = e ? e->expression.get() : nullptr;
    const auto* sub = expression ? expression->kind.get_if<sk::Subroutine>() : nullptr;
    if (!(sub && !sub->name) && !(expression && (expression->kind.is<sk::Number>() || expression->kind.is<sk::String>())))
      return false;
  }
  bool compiles_code = false;
  parser::walk(parsed.tree, [&](const parser::Node& n) {
    compiles_code = compiles_code || n.kind.is<sk::PhaseBlock>() || n.kind.is<sk::Use>() || n.kind.is<sk::No>();
    return compiles_code ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return !compiles_code;
}

// The (key, value) pairs the hash of `loop` can hold in its body, when one
// list assignment of literals gives them (`%X_tests = (-r => readable,
// ...)`, or its `my`), a statement before the loop in its statement list,
// and nothing else in the file can change them: every other spelling of
// the name is `keys %name`, in a `use vars` list or an `our` without a
// value, or a plain element `$name{$k}` read in [keep_from, keep_to) or as
// the whole name of a glob (`*{ $name{$k} }`). A package hash must be given
// them by the statement just before the loop, whose body calls nothing:
// no other file's code runs between. `package` tells which it is. Listed
// pairs are all kept (a key given twice holds its last value, one of them).
// The body calling nothing, no sub made there runs the eval later either.
std::optional<std::vector<std::pair<std::string, std::string>>>
constant_hash_pairs(std::string_view text, const parser::Node& root, const KeysLoop& loop, std::size_t keep_from,
                    std::size_t keep_to, bool& package) {
  const std::string& name = loop.hash;
  const parser::Node* assigned = nullptr; // the statement
  const parser::Node* list = nullptr;
  std::size_t assigned_at = 0, writes = 0;
  std::vector<std::pair<std::size_t, std::size_t>> declared_plainly; // `use vars`, `our %name;`
  const parser::Node* statement = nullptr;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.kind.is<sk::ExpressionStatement>() || node.kind.is<sk::VariableDeclaration>()) statement = &node;
    if (const auto* u = node.kind.get_if<sk::Use>(); u && u->module == "vars")
      declared_plainly.emplace_back(node.location.start, node.location.end);
    if (const auto* d = node.kind.get_if<sk::VariableDeclaration>(); d && d->variable)
      if (const auto* v = d->variable->kind.get_if<sk::Variable>(); v && v->sigil == "%" && v->name == name) {
        if (!d->initializer && d->declarator == "our") {
          declared_plainly.emplace_back(node.location.start, node.location.end);
        } else {
          ++writes;
          package = d->declarator == "our";
          if (d->declarator == "my" || d->declarator == "our")
            assigned = &node, list = d->initializer.get(), assigned_at = d->variable->location.start;
        }
      }
    if (const auto* a = node.kind.get_if<sk::Assignment>(); a && a->lhs)
      if (const auto* v = a->lhs->kind.get_if<sk::Variable>(); v && v->sigil == "%" && v->name == name) {
        ++writes;
        package = true;
        if (a->op == "=" && statement && statement->kind.is<sk::ExpressionStatement>() &&
            statement->kind.get_if<sk::ExpressionStatement>()->expression.get() == &node)
          assigned = statement, list = a->rhs.get(), assigned_at = a->lhs->location.start;
      }
    return parser::Walk::Continue;
  });
  if (writes != 1 || !assigned || !list || !earlier_sibling(root, *assigned, *loop.node, package)) return std::nullopt;
  if (package && !calls_nothing(*loop.node->kind.get_if<sk::Foreach>()->body)) return std::nullopt;

  // The pairs, each one known string.
  std::vector<const parser::Node*> items;
  if (const auto* h = list->kind.get_if<sk::HashLiteral>()) {
    for (const auto& [key, value] : h->pairs) items.push_back(&key), items.push_back(&value);
  } else if (const auto* a = list->kind.get_if<sk::ArrayLiteral>()) {
    for (const auto& e : a->elements) items.push_back(&e);
  } else {
    return std::nullopt;
  }
  if (items.empty() || items.size() % 2 != 0) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < items.size(); i += 2) {
    const auto key = known_values(text, *items[i], nullptr, 1);
    const auto value = key ? known_values(text, *items[i + 1], nullptr, 1) : std::nullopt;
    if (!value || key->size() != 1 || value->size() != 1) return std::nullopt;
    pairs.emplace_back(key->front(), value->front());
  }
  // Every spelling of the name, with a sigil or without (`*name`, a string).
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    if ((at > 0 && is_name_byte(text[at - 1])) ||
        (at + name.size() < text.size() && is_name_byte(text[at + name.size()])))
      continue;
    if (at == 0) return std::nullopt;
    const std::size_t sigil = at - 1;
    const char written = text[sigil];
    const char next = at + name.size() < text.size() ? text[at + name.size()] : '\0';
    if (next == ':') return std::nullopt;
    if (written == '@' && next != '{') continue;                       // the array
    if (written == '#' && sigil > 0 && text[sigil - 1] == '$') continue; // its last index
    if (written == '$' && next != '{') continue;                       // the scalar
    if (written == '%') {
      if (sigil == assigned_at) continue;
      if (std::any_of(declared_plainly.begin(), declared_plainly.end(),
                      [&](const auto& span) { return span.first <= sigil && sigil < span.second; }))
        continue;
      std::size_t p = sigil;
      while (p > 0 && (is_blank_byte(text[p - 1]) || text[p - 1] == '(')) --p;
      if (p >= 4 && text.substr(p - 4, 4) == "keys" && (p == 4 || !is_name_byte(text[p - 5]))) continue;
      return std::nullopt;
    }
    if (written != '$') return std::nullopt;
    const std::size_t end = plain_element_end(text, sigil, name);
    if (end == std::string_view::npos) return std::nullopt;
    if (keep_from <= sigil && sigil < keep_to) continue;
    // `*{ $name{$k} }`: its value read as a glob's name.
    std::size_t open = sigil, close = end;
    while (open > 0 && is_blank_byte(text[open - 1])) --open;
    while (close < text.size() && is_blank_byte(text[close])) ++close;
    if (open >= 2 && text[open - 1] == '{' && text[open - 2] == '*' && close < text.size() && text[close] == '}') continue;
    return std::nullopt;
  }
  return pairs;
}

// Whether the loop variable `key` of `loop` is only read in its body: as
// the whole subscript of an element (`$h{$key}`), or in [keep_from, keep_to).
bool loop_key_only_read(std::string_view text, const KeysLoop& loop, std::size_t keep_from, std::size_t keep_to) {
  const auto& body = *loop.node->kind.get_if<sk::Foreach>()->body;
  for (const SigilledName& spelled : sigilled_names(text, {body.location.start, body.location.end}, loop.key)) {
    const std::size_t after = spelled.at + loop.key.size();
    const char next = after < text.size() ? text[after] : '\0';
    const char sigil = text[spelled.sigil];
    if (!spelled.braced && !spelled.spaced && (sigil == '@' || sigil == '%' || (sigil == '$' && (next == '[' || next == '{'))))
      continue; // another variable of the name
    if (keep_from <= spelled.sigil && spelled.sigil < keep_to) continue;
    if (spelled.braced || spelled.spaced || sigil != '$' || next != '}' || spelled.sigil == 0 ||
        text[spelled.sigil - 1] != '{' || spelled.sigil < 2 || !is_name_byte(text[spelled.sigil - 2]))
      return false;
  }
  return true;
}

// Whether a string `eval` whose argument joins literals with values (each
// a lexical scalar of known values, or one standing only as a name in the
// code: a class before `->`, a module after `require`, texi2any's
// `'sub{' . $module . '->converter(@_)}'`) runs code that reaches no
// variable `bare` and no string of its own, whichever values they hold.
bool joined_code_avoids(std::string_view text, const parser::Node& root, const parser::Node& node,
                        std::string_view bare) {
  std::vector<const parser::Node*> parts;
  if (!join_list_parts(text, node, parts)) joined_parts(node, parts);
  std::vector<std::optional<std::string>> literal;
  for (const parser::Node* part : parts) literal.push_back(literal_code(text, *part));
  // Literals joined with strings whose values stand as names (`" $class;
  // $class->_index"` after `qw(r e q u i r e)`): read as one double-quoted
  // string, the literals' sigils and backslashes escaped, so that a value's
  // place is judged by the code around it in the other parts too.
  bool readable = true;
  for (std::size_t i = 0; i < parts.size() && readable; ++i) {
    const auto* string = parts[i]->kind.get_if<sk::String>();
    readable = literal[i] || (string && string->interpolated);
  }
  if (readable) {
    std::string spelled;
    bool interpolated = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (literal[i]) {
        for (const char c : *literal[i]) {
          if (c == '\\' || c == '$' || c == '@') spelled += '\\';
          spelled += c;
        }
        continue;
      }
      const std::size_t start = std::min(parts[i]->location.start, text.size());
      const std::string_view part = text.substr(start, std::min(parts[i]->location.end, text.size()) - start);
      const std::string_view body = quoted_body(part);
      if (body.size() == part.size()) return false;
      spelled += body;
      interpolated = true;
    }
    if (interpolated) {
      const auto code = code_around_interpolations(spelled);
      return code && !reaches_variable(*code, bare);
    }
  }
  // Each part's possible texts; a name stands as a placeholder word. A
  // `foreach my $k (keys %h)` loop's variable and `$h{$k}` take one pair of
  // the hash at a time (File::Find::Rule's `code => "' . $test . ' \$_"`,
  // `rule => "'.$X_tests{$test}.'"`): `paired` is 1 for the key, 2 for the value.
  std::vector<std::vector<std::string>> choices;
  std::vector<int> paired(parts.size(), 0);
  std::optional<KeysLoop> keys_loop;
  std::optional<std::vector<std::pair<std::string, std::string>>> pairs;
  bool package_hash = false;
  std::size_t combinations = 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (literal[i]) {
      choices.push_back({*literal[i]});
      continue;
    }
    const auto* key_variable = parts[i]->kind.get_if<sk::Variable>();
    const parser::Node* element_key = nullptr;
    if (const auto* b = parts[i]->kind.get_if<sk::Binary>(); b && b->op == "{}" && b->left && b->right)
      if (const auto* h = b->left->kind.get_if<sk::Variable>(); h && h->sigil == "$") {
        element_key = b->right.get();
        key_variable = element_key->kind.get_if<sk::Variable>();
      }
    if (key_variable && key_variable->sigil == "$") {
      if (!keys_loop) keys_loop = keys_loop_around(root, node.location.start);
      const auto* h = element_key ? parts[i]->kind.get_if<sk::Binary>()->left->kind.get_if<sk::Variable>() : nullptr;
      if (keys_loop && key_variable->name == keys_loop->key && (!h || h->name == keys_loop->hash)) {
        if (!pairs) {
          pairs = constant_hash_pairs(text, root, *keys_loop, node.location.start, node.location.end, package_hash);
          if (!pairs || !loop_key_only_read(text, *keys_loop, node.location.start, node.location.end)) return false;
        }
        paired[i] = h ? 2 : 1;
        choices.push_back({""});
        continue;
      }
      if (element_key) return false;
    }
    const auto* v = parts[i]->kind.get_if<sk::Variable>();
    const std::size_t at = parts[i]->location.start;
    auto values = v && v->sigil == "$" ? literal_values(text, root, v->name, at, node.location.start, node.location.end)
                                       : std::nullopt;
    if (!values && v && v->sigil == "$") values = loop_literal_values(text, root, v->name, at);
    if (values && !values->empty()) {
      combinations *= values->size();
      if (combinations > 64) return false;
      choices.push_back(std::move(*values));
      continue;
    }
    if ((i > 0 && !literal[i - 1]) || (i + 1 < parts.size() && !literal[i + 1])) return false;
    if (!stands_as_name(i > 0 ? *literal[i - 1] : "", i + 1 < parts.size() ? *literal[i + 1] : "")) return false;
    choices.push_back({" Name "});
  }
  if (pairs && combinations * pairs->size() > 64) return false;
  const std::size_t rounds = pairs ? pairs->size() : 1;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::vector<std::size_t> pick(parts.size(), 0);
    for (;;) {
      std::string code;
      for (std::size_t k = 0; k < parts.size(); ++k)
        code += paired[k] == 1   ? (*pairs)[round].first
                : paired[k] == 2 ? (*pairs)[round].second
                                 : choices[k][pick[k]];
      if (reaches_variable(code, bare)) return false;
      // The code must not write the hash it is made from, nor, for a
      // package's, run anything that could.
      if (pairs && (names_word(code, keys_loop->hash) || (package_hash && !code_runs_nothing(code)))) return false;
      std::size_t k = 0;
      while (k < pick.size() && ++pick[k] == choices[k].size()) pick[k++] = 0;
      if (k == pick.size()) break;
    }
  }
  return true;
}

// Whether the `eval` at `at` is what perl runs first in `node`: the node
// itself, or so in the right side of an assignment to a scalar, the
// operand of `!` or `not`, the left side of `||`, `&&`, `//`, `or` or
// `and`, or the first statement of an `eval` block (SpamAssassin's `not
// eval { eval "1 || $blank" || 1 }`).
bool runs_first(const parser::Node& node, std::size_t at) {
  if (node.location.start == at && node.kind.is<sk::Eval>()) return true;
  if (const auto* a = node.kind.get_if<sk::Assignment>(); a && a->op == "=" && a->lhs && a->rhs) {
    const auto* v = a->lhs->kind.get_if<sk::Variable>();
    return v && v->sigil == "$" && runs_first(*a->rhs, at);
  }
  if (const auto* u = node.kind.get_if<sk::Unary>(); u && u->operand && (u->op == "!" || u->op == "not"))
    return runs_first(*u->operand, at);
  if (const auto* b = node.kind.get_if<sk::Binary>();
      b && b->left && (b->op == "||" || b->op == "&&" || b->op == "//" || b->op == "or" || b->op == "and"))
    return runs_first(*b->left, at);
  if (const auto* e = node.kind.get_if<sk::Eval>(); e && e->block)
    if (const auto* block = e->block->kind.get_if<sk::Block>(); block && !block->statements.empty())
      if (const auto* first = block->statements[0].kind.get_if<sk::ExpressionStatement>(); first && first->expression)
        return runs_first(*first->expression, at);
  return false;
}

// Whether statement `s` runs nothing that could give the scalar `$name` a
// value: a `my` of another scalar given a scalar or a plain literal
// (`my $XS_VERSION = $VERSION;`, threads.pm between its `$VERSION`'s
// literal and `$VERSION = eval $VERSION`).
bool leaves_scalar_alone(const parser::Node& s, std::string_view name) {
  const auto* d = s.kind.get_if<sk::VariableDeclaration>();
  if (!d || d->declarator != "my" || !d->variable || !d->initializer) return false;
  const auto* declared = d->variable->kind.get_if<sk::Variable>();
  if (!declared || declared->sigil != "$" || declared->name == name) return false;
  const parser::Node& value = *d->initializer;
  if (const auto* from = value.kind.get_if<sk::Variable>()) return from->sigil == "$";
  if (const auto* string = value.kind.get_if<sk::String>()) return !string->interpolated;
  return value.kind.is<sk::Number>();
}

// The literal the statement just before gives the scalar `$name` that the
// statement holding `eval` at `at` reads (`our $VERSION = '1.967015';
// $VERSION = eval $VERSION;`): nothing runs between the two, so the eval
// compiles that literal. The eval's statement is the eval alone or an
// assignment of it; a few statements that leave the scalar alone may
// stand between. None otherwise.
std::optional<std::string> literal_assigned_just_before(std::string_view text, const parser::Node& root, std::size_t at,
                                                        std::string_view name) {
  std::optional<std::string> value;
  parser::walk(root, [&](const parser::Node& node) {
    if (value || at < node.location.start || at >= node.location.end) return parser::Walk::Skip;
    const auto* statements = parser::statements_of(node);
    if (!statements) return parser::Walk::Continue;
    for (std::size_t i = 1; i < statements->size(); ++i) {
      const parser::Node& s = (*statements)[i];
      if (at < s.location.start || at >= s.location.end) continue;
      const auto* e = s.kind.get_if<sk::ExpressionStatement>();
      const auto* declared = s.kind.get_if<sk::VariableDeclaration>();
      const auto* scalar = declared && declared->declarator == "my" && declared->variable
                               ? declared->variable->kind.get_if<sk::Variable>()
                               : nullptr;
      const parser::Node* first = e                                                        ? e->expression.get()
                                  : scalar && scalar->sigil == "$" && declared->initializer ? declared->initializer.get()
                                                                                           : nullptr;
      if (!first || !runs_first(*first, at)) break;
      // The statement before: `my`/`our $name = LITERAL` or `$name = LITERAL`.
      std::size_t j = i - 1;
      for (int between = 0; j > 0 && between < 4 && leaves_scalar_alone((*statements)[j], name); ++between) --j;
      const parser::Node& before = (*statements)[j];
      const parser::Node* variable = nullptr;
      const parser::Node* literal = nullptr;
      if (const auto* d = before.kind.get_if<sk::VariableDeclaration>();
          d && (d->declarator == "my" || d->declarator == "our") && d->initializer)
        variable = d->variable.get(), literal = d->initializer.get();
      else if (const auto* b = before.kind.get_if<sk::ExpressionStatement>(); b && b->expression)
        if (const auto* a = b->expression->kind.get_if<sk::Assignment>(); a && a->op == "=")
          variable = a->lhs.get(), literal = a->rhs.get();
      const auto* v = variable ? variable->kind.get_if<sk::Variable>() : nullptr;
      if (v && v->sigil == "$" && v->name == name && literal) value = literal_code(text, *literal);
      break;
    }
    return parser::Walk::Continue;
  });
  return value;
}

// Whether an eval of a lone lexical scalar (`eval $load_api`) runs code
// that spells `bare` nowhere and runs no string of its own: the scalar's
// declaration gives it one of some literals and no later code changes it
// (Bio::DB::WebDBSeqI's `$mp == 1 ? 'use Apache::SubProcess' : ...`), or the
// statement just before the eval's gives it a literal.
bool known_variable_code_avoids(std::string_view text, const parser::Node& root, const parser::Node& argument,
                                std::string_view bare, std::size_t eval_at) {
  const auto* v = argument.kind.get_if<sk::Variable>();
  if (!v || v->sigil != "$") return false;
  const std::size_t start = std::min(argument.location.start, text.size());
  auto values =
      literal_values(text, root, v->name, start, start, std::min(argument.location.end, text.size()));
  if (!values || values->empty())
    if (auto value = literal_assigned_just_before(text, root, eval_at, v->name))
      values = std::vector<std::string>{std::move(*value)};
  if (!values || values->empty()) {
    // Known code around values that stand as names, joined where it is
    // declared and never changed (Bio::Root::IO's `my $var_name = '%' .
    // ref($self) . '::variant'; eval $var_name`).
    LiteralSource source;
    source.any_initializer = true;
    return literal_values(text, root, v->name, start, start, std::min(argument.location.end, text.size()), nullptr,
                          &source) &&
           source.initializer && source.rewrites.empty() && !literal_code(text, *source.initializer) &&
           joined_code_avoids(text, root, *source.initializer, bare);
  }
  return std::none_of(values->begin(), values->end(), [&](const std::string& code) {
    return reaches_variable(code, bare);
  });
}

InEval code_use(std::string_view text, std::size_t at, std::size_t name_size, SymbolKind kind, std::size_t block_start,
                std::size_t block_end);

std::vector<InEval> in_eval_strings(std::string_view text, const parser::Node& root,
                                    const std::vector<std::size_t>& offsets, std::string_view bare, SymbolKind kind) {
  std::vector<InEval> out(offsets.size(), InEval::None);
  if (offsets.empty()) return out;
  parser::walk(root, [&](const parser::Node& node) {
    const auto* eval = node.kind.get_if<sk::Eval>();
    const parser::Node* code = eval && eval->block ? eval->block.get() : nullptr;
    const auto* string = code ? code->kind.get_if<sk::String>() : nullptr;
    if (!string) return parser::Walk::Continue;
    const std::size_t start = code->location.start, end = std::min(code->location.end, text.size());
    const std::string_view spelled = text.substr(start, end - start);
    // Interpolated values that stand only as names (`0x$red`, `->$m`) leave
    // the code around them known: an escaped `\$red` in it is the variable.
    const bool unclear = declares_name(spelled, bare) ||
                         (string->interpolated && interpolates(spelled) && interpolates_code(spelled));
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const std::size_t at = offsets[k];
      if (at <= start || at >= end) continue;
      std::size_t sigil = at - 1;
      const bool braced = text[sigil] == '{';
      if (braced) --sigil;
      std::size_t slashes = 0;
      while (sigil > slashes && text[sigil - 1 - slashes] == '\\') ++slashes;
      if (string->interpolated && slashes % 2 == 0) continue; // interpolated when the string is built: not here
      const std::size_t after = at + bare.size();
      const char written = text[sigil];
      if (text.substr(after, 2) == "::") out[k] = InEval::NoUse;
      // A single-quoted string is the code as written: an element or slice
      // there (Tie::File's `eval 'binmode($fh, $opts{discipline})'`) is
      // read as code is.
      else if (!unclear && !string->interpolated && spelled.size() >= 2 && spelled.front() == '\'' &&
               spelled.back() == '\'')
        out[k] = code_use(text, at, bare.size(), kind, start + 1, end - 1);
      else if (unclear || braced || (after < end && (text[after] == '[' || text[after] == '{')) ||
               // A value glued on (`\$h$k`) makes another name of it.
               (string->interpolated && after < end && (text[after] == '$' || text[after] == '@')))
        out[k] = InEval::Unclear;
      else if (semantic::kind_for_sigil(std::string_view(&written, 1)) == kind) out[k] = InEval::Use;
      else out[k] = InEval::NoUse;
    }
    return parser::Walk::Skip;
  });
  return out;
}

// What an occurrence of a name after a sigil is inside a string or pattern
// perl interpolates (`"..."`, `qq{...}`, `m/.../`, `qr{...}`), read from the
// lexer's tokens from `from` on: the table does not record every spelling
// there (`/^${x}$/`, `"${x}_suffix"` inside `${\ ...}`). A plain or braced
// `$x` is the scalar and `@x` the array, each a use when it is the
// variable of `kind` (`/${x}[0]/` and `"@{x}[1]"` are the variable before
// text); an escaped sigil, a `%` (never interpolated) or `$x::` is none; an
// element or slice written plainly (`$x[0]`, `@x{...}`), a last index or a
// dereference is too unclear to place. Substitutions, heredoc bodies
// and single-quote delimiters are left to the other readers. Where code
// runs from a string in [from, to) any string may be code, so what stands
// as text here (an escaped sigil, a `%`) is left to them too; a variable
// interpolated is still a use, its value the string's and its name not.
// The span of the innermost statement of `root` holding `at` (the whole
// text when none does): a lexer started there reads the tokens around `at`
// as perl does, where one started far before may take a `/` for a division.
std::pair<std::size_t, std::size_t> statement_around(const parser::Node& root, std::size_t at) {
  std::pair<std::size_t, std::size_t> best{0, std::numeric_limits<std::size_t>::max()};
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start > at || at >= node.location.end) return parser::Walk::Skip;
    if (const auto* statements = parser::statements_of(node))
      for (const auto& s : *statements)
        if (s.location.start <= at && at < s.location.end && s.location.start >= best.first)
          best = {s.location.start, s.location.end};
    return parser::Walk::Continue;
  });
  return best;
}

// What an occurrence of a name after a sigil at `at` is in code the tree
// keeps as text (a string's code block, an `s///e` replacement, a format's
// argument line), read between `block_start` and `block_end` as code reads
// it: `\$x` is a reference to `$x`, `$x[0]` an element of `@x`, `$x{k}` of
// `%x`, `$#x` the last index of `@x`; a string inside the block is not read.
InEval code_use(std::string_view text, std::size_t at, std::size_t name_size, SymbolKind kind, std::size_t block_start,
                std::size_t block_end) {
  char quote = '\0';
  for (std::size_t p = block_start; p < at; ++p) {
    const char c = text[p];
    if (c == '\\') ++p;
    else if (quote == '\0' && (c == '"' || c == '\'')) quote = c;
    else if (c == quote) quote = '\0';
  }
  if (quote != '\0') return InEval::Unclear;
  std::size_t sigil = at - 1;
  const bool braced = text[sigil] == '{';
  if (braced) --sigil;
  // `${x[0]}` and `${x{k}}` are `$x[0]` and `$x{k}` to perl, in code as in
  // a string (GNU parallel's `${out[$#out]} =~ s/\n$//s`).
  if (braced && sigil >= block_start && text[sigil] == '$' &&
      (sigil == 0 || (text[sigil - 1] != '$' && text[sigil - 1] != '\\')) &&
      at + name_size < block_end && (text[at + name_size] == '[' || text[at + name_size] == '{'))
    return (text[at + name_size] == '[' ? SymbolKind::ArrayVariable : SymbolKind::HashVariable) == kind
               ? InEval::Use
               : InEval::NoUse;
  if (braced && (at + name_size >= block_end || text[at + name_size] != '}')) return InEval::Unclear;
  const char written = text[sigil], before = text[sigil - 1];
  const std::size_t after = at + name_size + (braced ? 1 : 0);
  char next = after < block_end ? text[after] : '\0';
  // `$x [0]` in code is an element of `@x` as well: perl skips the blanks.
  if (is_blank_byte(next)) {
    std::size_t p = after;
    while (p < block_end && is_blank_byte(text[p])) ++p;
    if (p < block_end && (text[p] == '[' || text[p] == '{')) next = text[p];
  }
  std::optional<SymbolKind> used;
  if (written == '#') {
    if (before == '$' && !(sigil >= 2 && text[sigil - 2] == '$')) used = SymbolKind::ArrayVariable; // `$#x`
  } else if (written == '$' && !braced && (before == '$' || before == '@' || before == '%')) {
    used = SymbolKind::ScalarVariable; // `$$x`, `@$x`, `%$x`
  } else if (!braced && text.substr(after, 2) == "::") {
    return InEval::NoUse; // `$x::y`, a package variable
  } else if (braced && (next == '[' || next == '{')) {
    return InEval::Unclear;
  } else if ((written == '$' || written == '@') && next == '[') {
    used = SymbolKind::ArrayVariable;
  } else if ((written == '$' || written == '@') && next == '{') {
    used = SymbolKind::HashVariable;
  } else {
    used = semantic::kind_for_sigil(std::string_view(&written, 1));
  }
  if (!used) return InEval::Unclear;
  return *used == kind ? InEval::Use : InEval::NoUse;
}

// What an occurrence of a name after a sigil is inside a format's body,
// which the tree keeps as text (format_body.hpp): in a picture or comment
// line, text perl prints or skips; in the argument code, a use as code
// reads it. Occurrences outside every format are `None`.
// `${ x }`, `$ {x}`, `@{ x }` and `%{ x }` in code: perl reads a lone name in
// the braces (blanks around it, or after the sigil) as the variable, `$x`,
// `@x` and `%x` (perl -MO=Deparse prints them so, a sub `x` or not), and a
// subscript after the braces, blanks before it or not, makes an element or
// a slice: `${ a }[0]` is `$a[0]`, `@{ h }{'k'}` is `@h{'k'}`. The tree
// keeps them as a dereference of a bare word. `$#{ x }` is left unclear.
std::vector<InEval> in_braced_names(std::string_view text, const parser::Node& root,
                                    const std::vector<std::size_t>& offsets, std::string_view bare, SymbolKind kind) {
  std::vector<InEval> out(offsets.size(), InEval::None);
  parser::walk(root, [&](const parser::Node& node) {
    const auto first = std::lower_bound(offsets.begin(), offsets.end(), node.location.start);
    if (first == offsets.end() || *first >= node.location.end) return parser::Walk::Skip;
    const auto* unary = node.kind.get_if<sk::Unary>();
    if (!unary || !unary->operand) return parser::Walk::Continue;
    const auto* name = unary->operand->kind.get_if<sk::Identifier>();
    if (!name || name->name != bare) return parser::Walk::Continue;
    const std::size_t at = unary->operand->location.start;
    const auto k = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
    if (k == offsets.size() || offsets[k] != at) return parser::Walk::Continue;
    const std::string_view op = unary->op;
    if (op != "${}" && op != "@{}" && op != "%{}") {
      if (op == "$#{}") out[k] = InEval::Unclear;
      return parser::Walk::Continue;
    }
    const std::size_t end = std::min(node.location.end, text.size());
    if (end == 0 || text[end - 1] != '}') {
      out[k] = InEval::Unclear;
      return parser::Walk::Continue;
    }
    std::size_t next = end;
    while (next < text.size() && is_blank_byte(text[next])) ++next;
    const char subscript = next < text.size() ? text[next] : '\0';
    SymbolKind written = op == "${}" ? SymbolKind::ScalarVariable : op == "@{}" ? SymbolKind::ArrayVariable
                                                                                : SymbolKind::HashVariable;
    if (subscript == '[') written = SymbolKind::ArrayVariable;
    else if (subscript == '{') written = SymbolKind::HashVariable;
    out[k] = written == kind ? InEval::Use : InEval::NoUse;
    return parser::Walk::Continue;
  });
  return out;
}

std::vector<InEval> in_format_bodies(std::string_view text, const parser::Node& root,
                                     const std::vector<std::size_t>& offsets, std::size_t name_size,
                                     SymbolKind kind) {
  std::vector<InEval> out(offsets.size(), InEval::None);
  parser::walk(root, [&](const parser::Node& node) {
    const auto* format = node.kind.get_if<sk::Format>();
    if (!format) return parser::Walk::Continue;
    const std::size_t end = std::min(node.location.end, text.size());
    const auto first = std::lower_bound(offsets.begin(), offsets.end(), node.location.start);
    if (first == offsets.end() || *first >= end) return parser::Walk::Skip;
    // The body token starts right after the `=`.
    const std::size_t after_name = format->name_span ? format->name_span->end : node.location.start + 6;
    const std::size_t equals = text.find('=', after_name);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t body = equals < end ? format_body_start(text, equals + 1, end).value_or(kNone) : kNone;
    const auto spans = body == kNone ? std::vector<std::pair<std::size_t, std::size_t>>{}
                                     : format_argument_spans(text.substr(body, end - body));
    for (auto k = static_cast<std::size_t>(first - offsets.begin()); k < offsets.size() && offsets[k] < end; ++k) {
      if (body == kNone) {
        out[k] = InEval::Unclear;
        continue;
      }
      if (offsets[k] < body) continue; // the head: `format NAME =`
      out[k] = InEval::NoUse;
      for (const auto& [from, to] : spans)
        if (body + from <= offsets[k] && offsets[k] < body + to)
          out[k] = code_use(text, offsets[k], name_size, kind, body + from, body + to);
    }
    return parser::Walk::Skip;
  });
  return out;
}

std::vector<InEval> in_interpolating_strings(std::string_view text, const parser::Node& root, std::size_t from,
                                             std::size_t to, const std::vector<std::size_t>& offsets,
                                             std::size_t name_size, SymbolKind kind) {
  using lexer::TokenType;
  std::vector<InEval> out(offsets.size(), InEval::None);
  if (offsets.empty()) return out;
  const InEval text_verdict =
      runs_string_code(text, from, std::min(std::max(to, from), text.size())) ? InEval::None : InEval::NoUse;
  // `pattern_end`: where the pattern part of the token ends (its start for
  // a string), which decides how perl reads a bracket after a variable.
  const auto verdict = [&](std::size_t at, std::size_t start, std::size_t end, std::size_t pattern_end) {
    // Blanks may stand inside the braces and after a `$` (`"${ x }"`,
    // `"$ {x}"`, `"$ x"`: all `$x`).
    std::size_t sigil = at - 1;
    while (sigil > start && is_blank_byte(text[sigil])) --sigil;
    const bool braced = text[sigil] == '{';
    std::size_t close = at + name_size;
    if (braced) {
      --sigil;
      while (sigil > start && is_blank_byte(text[sigil])) --sigil;
      while (close < end && is_blank_byte(text[close])) ++close;
    }
    if (sigil <= start) return InEval::None;
    const bool blank_after_sigil = is_blank_byte(text[sigil + 1]);
    const bool blanks = blank_after_sigil || close != at + name_size || (braced ? sigil + 2 : sigil + 1) != at;
    // `"${x[0]}"` and `"${x{k}}"` are elements of `@x` and `%x`, in a
    // pattern too (perl -MO=Deparse prints `"$x[0]"`, `/$h{'k'}/`).
    const char subscript = at + name_size < end ? text[at + name_size] : '\0';
    if (braced && !blanks && text[sigil] == '$' && (subscript == '[' || subscript == '{') &&
        !(sigil > start && (text[sigil - 1] == '\\' || text[sigil - 1] == '$' || text[sigil - 1] == '@')))
      return (subscript == '[' ? SymbolKind::ArrayVariable : SymbolKind::HashVariable) == kind ? InEval::Use
                                                                                                : InEval::NoUse;
    if (braced && (close >= end || text[close] != '}')) return InEval::Unclear;
    std::size_t slashes = 0;
    while (sigil > start + slashes && text[sigil - 1 - slashes] == '\\') ++slashes;
    const char written = text[sigil], before = text[sigil - 1];
    const std::size_t after = braced ? close + 1 : at + name_size;
    const char next = after < end ? text[after] : '\0';
    if (slashes % 2 == 1 || written == '%') return text_verdict;
    if (blanks && written == '#') return InEval::Unclear;
    // A blank after the sigil: `"@ x"` is text, and so is `$ x` in a
    // pattern, where the `$` is an end of line before it.
    if (blank_after_sigil && (written != '$' || at < pattern_end)) return text_verdict;
    if (written == '#' && before != '$') return text_verdict; // `<!--#include`
    if (written == '#') {
      // `$#x` and `$#{x}`: the last index of `@x`, in a string and in a
      // pattern alike (`/(\S+){$#x}/`); `\$#x` is text.
      std::size_t dollar_slashes = 0;
      while (sigil - 1 > start + dollar_slashes && text[sigil - 2 - dollar_slashes] == '\\') ++dollar_slashes;
      if (dollar_slashes % 2 == 1) return text_verdict;
      if (text[sigil - 2] == '$' || text[sigil - 2] == '@' || (!braced && text.substr(after, 2) == "::") ||
          next == '[' || next == '{')
        return InEval::Unclear; // `$$#x`, `$#x::y`, `$#x[0]`
      return kind == SymbolKind::ArrayVariable ? InEval::Use : InEval::NoUse;
    }
    if (written != '$' && written != '@') return InEval::Unclear;
    // `$$x`, `@$x`; an escaped `\@` or `\$` before is a character of the
    // text (SpamAssassin's `/.*\@${hostRE}/` reads `$hostRE`).
    std::size_t before_slashes = 0;
    while (sigil - 1 > start + before_slashes && text[sigil - 2 - before_slashes] == '\\') ++before_slashes;
    if ((before == '$' || before == '@') && before_slashes % 2 == 0) return InEval::Unclear;
    if (!braced && text.substr(after, 2) == "::") return InEval::NoUse; // `$x::y`, a package variable
    if (!braced && (next == '[' || next == '{')) {
      // A string reads a subscript there; a pattern weighs it against a
      // character class or a quantifier, as perl's tokenizer does.
      const auto subscript =
          at < pattern_end ? pattern_bracket_is_subscript(text.substr(after, end - after)) : std::optional<bool>(true);
      if (!subscript) return InEval::Unclear;
      if (*subscript)
        return (next == '[' ? SymbolKind::ArrayVariable : SymbolKind::HashVariable) == kind ? InEval::Use
                                                                                            : InEval::NoUse;
    }
    const SymbolKind used = written == '$' ? SymbolKind::ScalarVariable : SymbolKind::ArrayVariable;
    return used == kind ? InEval::Use : InEval::NoUse;
  };
  const auto code_verdict = [&](std::size_t at, std::size_t block_start, std::size_t block_end) {
    return code_use(text, at, name_size, kind, block_start, block_end);
  };
  for (std::size_t k = 0; k < offsets.size();) {
    const auto [statement, statement_end] = statement_around(root, offsets[k]);
    const std::size_t lexed_from = std::max(from, statement);
    lexer::PerlLexer lexer(text.substr(lexed_from));
    lexer.emit_heredoc_bodies = true;
    std::optional<lexer::Token> token;
    const std::size_t first = k;
    while (k < offsets.size() && offsets[k] < statement_end && lexer.next_token(token) &&
           token->token_type != TokenType::Eof) {
      const std::size_t start = lexed_from + token->start, end = std::min(lexed_from + token->end, text.size());
      while (k < offsets.size() && offsets[k] < start) ++k;
      const TokenType type = token->token_type;
      const std::string_view spelled = text.substr(start, end - start);
      const bool interpolating = type == TokenType::InterpolatedString || type == TokenType::QuoteDouble ||
                                 (type == TokenType::StringLiteral && spelled.starts_with('"')) ||
                                 (type == TokenType::RegexMatch && !spelled.starts_with("m'")) ||
                                 (type == TokenType::QuoteRegex && !spelled.starts_with("qr'"));
      // The code of an `s///e` (`s/x/$escapes[ord($1)]/ge`); the rest of a
      // substitution is a pattern and a string.
      std::optional<std::pair<std::size_t, std::size_t>> code;
      if (type == TokenType::Substitution) {
        code = substitution_code_span(spelled);
        if (code) code = std::pair{start + code->first, start + code->second};
      }
      const bool substitution = type == TokenType::Substitution && !spelled.starts_with("s'");
      const std::size_t pattern_end = substitution                                                    ? start + substitution_pattern_end(spelled)
                                      : type == TokenType::RegexMatch || type == TokenType::QuoteRegex ? end
                                                                                                       : start;
      // A variable in code the table passed over (inside `->${ \( ... ) }`).
      if (type == TokenType::Identifier && !spelled.starts_with("*")) {
        for (; k < offsets.size() && offsets[k] < end; ++k) {
          const std::size_t lead = spelled.starts_with("$#") || spelled.starts_with("${") ? 2 : 1;
          if (offsets[k] == start + lead && end == offsets[k] + name_size)
            out[k] = code_verdict(offsets[k], start, statement_end);
          // `${x[0]}`: the word alone after the cast's brace.
          else if (offsets[k] == start && end == start + name_size && start >= 2 && text[start - 1] == '{' &&
                   text[start - 2] == '$')
            out[k] = code_verdict(offsets[k], start - 2, statement_end);
        }
        continue;
      }
      if (!interpolating && !substitution) {
        while (k < offsets.size() && offsets[k] < end) ++k;
        continue;
      }
      // Code blocks in the string (`${\ $x->m}`, `@{[ f($x) ]}`): what is
      // written there is code, read by no rule here.
      std::vector<std::pair<std::size_t, std::size_t>> blocks;
      for (std::size_t p = start; p + 1 < end; ++p) {
        if (text[p] == '\\') {
          ++p;
          continue;
        }
        if ((text[p] != '$' && text[p] != '@') || text[p + 1] != '{') continue;
        std::size_t n = p + 2;
        while (n < end && is_blank_byte(text[n])) ++n;
        std::size_t q = n;
        while (q < end && is_name_byte(text[q])) ++q;
        std::size_t r = q;
        while (r < end && is_blank_byte(text[r])) ++r;
        // `${name}` (`${ name }`), and `${name[0]}` or `${name{k}}`, an element.
        if (q > n && r < end && (text[r] == '}' || (text[p] == '$' && (text[q] == '[' || text[q] == '{')))) continue;
        std::size_t depth = 0, close = end;
        for (std::size_t r = p + 1; r < end; ++r) {
          if (text[r] == '\\') ++r;
          else if (text[r] == '{') ++depth;
          else if (text[r] == '}' && --depth == 0) {
            close = r;
            break;
          }
        }
        blocks.emplace_back(p, close);
        p = close;
      }
      for (; k < offsets.size() && offsets[k] < end; ++k) {
        const std::size_t at = offsets[k];
        const auto block =
            std::find_if(blocks.begin(), blocks.end(), [at](const auto& b) { return b.first < at && at < b.second; });
        if (code && code->first < at && at < code->second) out[k] = code_verdict(at, code->first, code->second);
        else if (block != blocks.end()) out[k] = code_verdict(at, block->first + 2, block->second);
        else out[k] = verdict(at, start, end, pattern_end);
      }
    }
    if (k == first) ++k; // the lexer never reached it
  }
  return out;
}

// Whether `at` stands in code or in quoted text, from the tree: a string,
// a heredoc's body, a pattern (the operand bound by `=~` is code), a
// transliteration, a `<...>` glob or a format's body are text; the
// replacement of an `s///e` is code, its pattern text: unclear there.
Context context_at(const parser::Node& root, std::size_t at) {
  Context found = Context::Code;
  const auto outside = [at](const parser::OptionalChild& operand) {
    return !operand || at < operand->location.start || at >= operand->location.end;
  };
  parser::walk(root, [&](const parser::Node& node) {
    if (const auto* h = node.kind.get_if<sk::Heredoc>(); h && h->body_span) {
      if (h->body_span->start <= at && at < h->body_span->end) found = Context::Text;
      return found == Context::Code ? parser::Walk::Continue : parser::Walk::Stop;
    }
    // Every node is visited: a heredoc's body lies after the statement
    // holding its start.
    if (at < node.location.start || at >= node.location.end) return parser::Walk::Continue;
    if (node.kind.is<sk::String>() || node.kind.is<sk::Regex>() || node.kind.is<sk::Readline>() ||
        node.kind.is<sk::Glob>() || node.kind.is<sk::Format>())
      found = Context::Text;
    else if (const auto* m = node.kind.get_if<sk::Match>(); m && outside(m->expr))
      found = Context::Text;
    else if (const auto* t = node.kind.get_if<sk::Transliteration>(); t && outside(t->expr))
      found = Context::Text;
    else if (const auto* r = node.kind.get_if<sk::Substitution>(); r && outside(r->expr))
      found = r->modifiers.find('e') == std::string::npos ? Context::Text : Context::Unclear;
    return found == Context::Code ? parser::Walk::Continue : parser::Walk::Stop;
  });
  return found;
}

struct Declared {
  const semantic::Symbol* target = nullptr;
  SymbolKind kind = SymbolKind::ScalarVariable;
  std::string_view bare;
  std::size_t sigil_size = 0;
};

std::optional<Declared> find_declared(std::string_view text, const semantic::SymbolTable& table,
                                      std::size_t declaration_start, std::string_view variable) {
  std::size_t n = 0;
  while (n < variable.size() && (variable[n] == '$' || variable[n] == '@' || variable[n] == '%')) ++n;
  const std::string_view sigil = variable.substr(0, n), bare = variable.substr(n);
  const auto kind = semantic::kind_for_sigil(sigil);
  if (!kind || bare.empty() || !std::all_of(bare.begin(), bare.end(), is_name_byte)) return std::nullopt;
  if (declaration_start + variable.size() > text.size() || text.substr(declaration_start, variable.size()) != variable)
    return std::nullopt;
  const auto declared = table.symbols.find(bare);
  if (declared == table.symbols.end()) return std::nullopt;
  const semantic::Symbol* target = nullptr;
  for (const auto& s : declared->second)
    if (s.location.start == declaration_start && lexical_kind(text, s) == *kind) target = &s;
  if (!target || (target->declaration && *target->declaration == "our")) return std::nullopt;
  return Declared{target, *kind, bare, n};
}

} // namespace

bool is_wrapped_lexical(const semantic::Symbol& s) {
  return s.kind == SymbolKind::Constant && s.declaration && (*s.declaration == "const" || *s.declaration == "Readonly") &&
         s.qualified_name.find("::") == std::string::npos;
}

std::optional<SymbolKind> lexical_kind(std::string_view text, const semantic::Symbol& s) {
  if (!is_wrapped_lexical(s)) return s.kind;
  if (s.location.start >= text.size()) return std::nullopt;
  return semantic::kind_for_sigil(text.substr(s.location.start, 1));
}

bool is_implicit_loop_variable(const parser::Node& root, std::size_t start) {
  const auto loops = implicit_loop_variables(root, start, start);
  return std::binary_search(loops.begin(), loops.end(), start);
}

std::size_t declaration_statement_end(const parser::Node& root, std::size_t decl_start, std::size_t decl_end) {
  return statement_end(root, decl_start, decl_end);
}

namespace {

// The end of the `if`, `unless`, `while` or C-style `for` whose condition
// (or first clause) declares the variable at `decl_start`: perl's scope for
// it, which the table widens to the block around the statement.
std::optional<std::size_t> condition_statement_end(const parser::Node& root, std::size_t decl_start) {
  std::optional<std::size_t> end;
  const auto covers = [decl_start](const parser::Node& n) {
    return n.location.start <= decl_start && decl_start < n.location.end;
  };
  parser::walk(root, [&](const parser::Node& node) {
    if (!covers(node)) return parser::Walk::Skip;
    if (const auto* loop = node.kind.get_if<sk::While>(); loop && covers(*loop->condition)) {
      end = std::max(node.location.end, loop->continue_block ? loop->continue_block->location.end : 0);
    } else if (const auto* branch = node.kind.get_if<sk::If>()) {
      bool in_condition = covers(*branch->condition);
      for (const auto& [elsif, block] : branch->elsif_branches) in_condition = in_condition || covers(elsif);
      if (in_condition) end = node.location.end;
    } else if (const auto* loop = node.kind.get_if<sk::For>();
               loop && ((loop->init && covers(*loop->init)) || (loop->condition && covers(*loop->condition)) ||
                        (loop->update && covers(*loop->update)))) {
      end = node.location.end;
    }
    return parser::Walk::Continue; // the innermost holds
  });
  return end;
}

// Where a declaration's uses can stand: its scope, or the statement whose
// condition declares it.
std::size_t reach_end_of(const parser::Node& root, const semantic::SymbolTable& table, const semantic::Symbol& s,
                         std::size_t text_size) {
  std::size_t end = text_size;
  if (const auto scope = table.scopes.find(s.scope_id);
      scope != table.scopes.end() && scope->second.location.end > scope->second.location.start)
    end = std::min(scope->second.location.end, text_size);
  if (const auto statement = condition_statement_end(root, s.location.start)) end = std::min(end, *statement);
  return end;
}

} // namespace

std::optional<LexicalReach> lexical_reach(std::string_view text, const parser::Node& root,
                                          const semantic::SymbolTable& table, std::size_t declaration_start,
                                          std::string_view variable) {
  const auto d = find_declared(text, table, declaration_start, variable);
  if (!d) return std::nullopt;
  return LexicalReach{d->target->location.start, reach_end_of(root, table, *d->target, text.size())};
}

namespace {

// Each occurrence of `unrecorded` a string reader gives a verdict on: a use
// goes to `on_use`, text is dropped, the rest stay unrecorded; false where
// the reader cannot tell. Only the readers of plain strings and of globs'
// strings read a spelling with blanks (`spaced`, sorted); another's verdict
// on one is taken as unclear.
template <typename OnUse>
bool place_verdicts(std::vector<std::size_t>& unrecorded, const std::vector<std::size_t>& spaced,
                    const std::vector<InEval>& verdicts, bool reads_blanks, OnUse&& on_use,
                    std::optional<std::size_t>* unplaced = nullptr) {
  std::vector<std::size_t> rest;
  for (std::size_t k = 0; k < unrecorded.size(); ++k) {
    const std::size_t at = unrecorded[k];
    const bool unclear = verdicts[k] == InEval::Unclear ||
                         (!reads_blanks && verdicts[k] != InEval::None &&
                          std::binary_search(spaced.begin(), spaced.end(), at));
    if (unclear) {
      if (unplaced) *unplaced = at;
      return false;
    }
    switch (verdicts[k]) {
    case InEval::None: rest.push_back(at); break;
    case InEval::NoUse: break;
    case InEval::Unclear: return false;
    case InEval::Use: on_use(at); break;
    }
  }
  unrecorded = std::move(rest);
  return true;
}

std::optional<std::vector<std::size_t>> lexical_sites(std::string_view text, const parser::Node& root,
                                                      const semantic::SymbolTable& table, std::size_t declaration_start,
                                                      std::string_view variable, std::optional<std::size_t>* string_eval,
                                                      int depth, bool module_file = false);

// The uses of `variable` in the body of a heredoc a string `eval` runs in
// its scope, when perl compiles that body as written (`<<'EOC'`, or one
// with nothing to interpolate or unescape, not indented): the body is
// parsed at its own offsets after a declaration of the variable, and its
// uses placed as code around a lexical is (a `my` of the name in the body
// takes over, `$x{k}` is no use of `@x`). None when the body is not such
// text, does not parse, or holds an occurrence that cannot be placed.
// The uses of `variable` in `content`, code perl compiles as written that
// stands at `body` of `text`: parsed there after a declaration of the
// variable, and placed as a lexical's uses are.
std::optional<std::vector<std::size_t>> body_code_uses(std::string_view text, std::size_t body, std::string_view content,
                                                       std::string_view variable, int depth) {
  if (body > text.size() || text.size() - body < content.size() || text.substr(body, content.size()) != content)
    return std::nullopt;
  const std::string declaration = "my " + std::string(variable) + ";";
  if (body < declaration.size() + 1) return std::nullopt;
  std::string code(text.size(), ' ');
  const std::size_t declared_at = body - declaration.size() - 1;
  code.replace(declared_at, declaration.size(), declaration);
  code[body - 1] = '\n';
  code.replace(body, content.size(), content);
  const auto parsed = parser::parse(code);
  if (!parsed.clean()) return std::nullopt;
  const auto table = semantic::extract_symbols(code, parsed.tree);
  std::optional<std::size_t> inner_eval;
  auto sites = lexical_sites(code, parsed.tree, table, declared_at + 3, variable, &inner_eval, depth + 1);
  if (!sites) return std::nullopt;
  // The declaration made up here is none of the document's.
  std::erase_if(*sites, [&](std::size_t at) { return at < body; });
  if (std::any_of(sites->begin(), sites->end(), [&](std::size_t at) { return at >= body + content.size(); }))
    return std::nullopt;
  return sites;
}

std::optional<std::vector<std::size_t>> eval_heredoc_uses(std::string_view text, const parser::Node& argument,
                                                          std::string_view variable, int depth) {
  const auto* h = argument.kind.get_if<sk::Heredoc>();
  if (!h || h->command || h->indented || !h->body_span || depth >= 4) return std::nullopt;
  // An interpolating body's backslashes are undone before perl compiles it.
  if (h->interpolated && h->content.find('\\') != std::string::npos) return std::nullopt;
  return body_code_uses(text, h->body_span->start, h->content, variable, depth);
}

// The code of a single-quoted literal (`'...'`, `q{...}`) as it stands in
// `text`, when perl compiles it as written: no backslash before a
// backslash or a delimiter, which perl takes out first.
std::optional<std::pair<std::size_t, std::size_t>> single_quoted_code(std::string_view text, const parser::Node& literal) {
  const auto* string = literal.kind.get_if<sk::String>();
  if (!string || string->interpolated) return std::nullopt;
  const std::size_t start = literal.location.start, end = std::min(literal.location.end, text.size());
  if (start >= end || text.substr(start, 2) == "qq" || (text[start] != '\'' && text[start] != 'q')) return std::nullopt;
  const std::string_view spelled = text.substr(start, end - start);
  const std::string_view body = quoted_body(spelled);
  if (body.size() == spelled.size()) return std::nullopt;
  const std::size_t from = start + static_cast<std::size_t>(body.data() - spelled.data());
  const char opener = text[from - 1], closer = spelled.back();
  for (std::size_t p = 0; p + 1 < body.size(); ++p)
    if (body[p] == '\\' && (body[p + 1] == '\\' || body[p + 1] == opener || body[p + 1] == closer)) return std::nullopt;
  return std::pair{from, from + body.size()};
}

// The uses of `variable` in `code`, a text a string `eval` compiles in its
// scope, as offsets in `code`: the text is parsed after a declaration of
// the variable. None where it does not parse or a use cannot be placed.
std::optional<std::vector<std::size_t>> code_uses(std::string_view code, std::string_view variable, int depth) {
  const std::string declaration = "my " + std::string(variable) + ";\n";
  const std::string whole = declaration + std::string(code);
  const auto parsed = parser::parse(whole);
  if (!parsed.clean()) return std::nullopt;
  const auto table = semantic::extract_symbols(whole, parsed.tree);
  std::optional<std::size_t> inner_eval;
  auto sites = lexical_sites(whole, parsed.tree, table, 3, variable, &inner_eval, depth + 1);
  if (!sites) return std::nullopt;
  std::vector<std::size_t> out;
  for (const std::size_t at : *sites)
    if (at >= declaration.size()) out.push_back(at - declaration.size());
  return out;
}

// The uses of `variable` in the code an `eval` of a lone lexical scalar
// runs (Text::Diff::Table's `eval $escaper`) when the scalar's declaration
// gives it a heredoc perl compiles as written and later code only reads it
// in evals within `in_reach` or rewrites it with a plain `s///`: the uses
// are placed in the heredoc's body (`body`, the span read). Each text the
// rewrites make must hold the same uses, moved by what a match took out or
// put in; a rewrite may match on no line holding a use (each match needs a
// character no name holds and stays on its line), so it does the same
// whatever the name becomes. None otherwise.
template <class InReach>
std::optional<std::vector<std::size_t>> eval_variable_uses(std::string_view text, const parser::Node& root,
                                                           const parser::Node& argument, std::string_view variable,
                                                           std::string_view bare, int depth, const InReach& in_reach,
                                                           std::pair<std::size_t, std::size_t>& body) {
  const auto* v = argument.kind.get_if<sk::Variable>();
  if (!v || v->sigil != "$" || depth >= 4) return std::nullopt;
  const std::size_t start = std::min(argument.location.start, text.size());
  LiteralSource source;
  const auto values = literal_values(text, root, v->name, start, start, std::min(argument.location.end, text.size()),
                                     nullptr, &source);
  if (!values || !source.initializer) return std::nullopt;
  const auto* h = source.initializer->kind.get_if<sk::Heredoc>();
  if (!h || !h->body_span) return std::nullopt;
  const auto uses = eval_heredoc_uses(text, *source.initializer, variable, depth);
  if (!uses) return std::nullopt;
  const std::size_t from = h->body_span->start;
  // The scalar goes nowhere else: every later spelling of it is an eval of
  // it where the variable is in sight, or the operand of a rewrite.
  const std::string_view name = v->name;
  for (std::size_t at = text.find(name, source.initializer->location.end); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    if (at < 1 || is_name_byte(text[at - 1]) || (at + name.size() < text.size() && is_name_byte(text[at + name.size()])))
      continue;
    std::size_t sigil = at - 1;
    if (text[sigil] == '{' && sigil > 0) --sigil;
    if (text[sigil] != '$' || (sigil > 0 && text[sigil - 1] == '\\')) continue;
    if (at >= from && at < from + h->content.size()) continue; // the heredoc's own text
    const auto [parent, node] = parent_of_variable(root, sigil);
    if (!parent || !node) return std::nullopt;
    if (const auto* e = parent->kind.get_if<sk::Eval>(); e && e->block.get() == node) {
      if (!in_reach(parent->location.start)) return std::nullopt;
      continue;
    }
    if (const auto* r = parent->kind.get_if<sk::Substitution>(); r && r->expr.get() == node) continue;
    return std::nullopt;
  }
  body = {from, from + h->content.size()};
  // Each text the rewrites can make, with its uses; the heredoc's first.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> texts;
  std::vector<std::size_t> relative;
  for (const std::size_t at : *uses) relative.push_back(at - from);
  texts.emplace_back(h->content, std::move(relative));
  for (std::size_t k = 0; k < texts.size(); ++k) {
    for (const Rewrite& w : source.rewrites) {
      const std::string code = texts[k].first;
      const std::vector<std::size_t> sites = texts[k].second;
      const auto mark = plain_pattern_line_mark(w.pattern);
      if (!mark) return std::nullopt;
      // The lines the rename changes: a match there could read the new name.
      for (const std::size_t at : sites) {
        const std::size_t begin = code.rfind('\n', at);
        const std::size_t line = begin == std::string::npos ? 0 : begin + 1;
        const std::size_t end = std::min(code.find('\n', at), code.size());
        if (std::string_view(code).substr(line, end - line).find(*mark) != std::string_view::npos) return std::nullopt;
      }
      const auto spans = plain_matches(code, w.pattern, w.global);
      auto rewritten = plain_substitution(code, w.pattern, w.replacement, w.global);
      if (!spans || !rewritten) return std::nullopt;
      std::vector<std::size_t> moved;
      for (const std::size_t at : sites) {
        std::size_t taken = 0, put = 0;
        for (const auto& [s, e] : *spans) {
          if (e <= at) {
            taken += e - s;
            put += w.replacement.size();
          } else if (s < at + bare.size()) {
            return std::nullopt;
          }
        }
        moved.push_back(at - taken + put);
      }
      if (const auto seen = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == *rewritten; });
          seen != texts.end()) {
        if (seen->second != moved) return std::nullopt;
        continue;
      }
      if (texts.size() >= 16) return std::nullopt;
      const auto found = code_uses(*rewritten, variable, depth);
      if (!found || *found != moved) return std::nullopt;
      texts.emplace_back(std::move(*rewritten), std::move(moved));
    }
  }
  return uses;
}

// The uses of `variable` in the code a string `eval` runs when its argument
// joins literals with values standing only as names (texi2any's
// `'$formats_table{$format}->{\'converter\'} = sub{' . $formats_table{$format}->{'module'} . '->converter(@_)};'`):
// that code is parsed with each literal's text at its own offsets, an
// escaping backslash a blank there and each name a bare word. The literals'
// spans come back in `bodies`. None where the code cannot be read so.
std::optional<std::vector<std::size_t>> eval_joined_uses(std::string_view text, const parser::Node& argument,
                                                         std::string_view variable, int depth,
                                                         std::vector<std::pair<std::size_t, std::size_t>>& bodies) {
  std::vector<const parser::Node*> parts;
  joined_parts(argument, parts);
  if (parts.size() < 2 || depth >= 4 || argument.location.end > text.size()) return std::nullopt;
  std::string code(text.size(), ' ');
  std::vector<std::optional<std::string>> literal;
  for (const parser::Node* part : parts) literal.push_back(literal_code(text, *part));
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const parser::Node& part = *parts[i];
    if (!literal[i]) {
      if ((i > 0 && !literal[i - 1]) || (i + 1 < parts.size() && !literal[i + 1]) ||
          !stands_as_name(i > 0 ? *literal[i - 1] : "", i + 1 < parts.size() ? *literal[i + 1] : "") ||
          part.location.end <= part.location.start)
        return std::nullopt;
      code[part.location.start] = 'N';
      continue;
    }
    const auto* string = part.kind.get_if<sk::String>();
    if (!string) return std::nullopt;
    const std::string_view spelled = text.substr(part.location.start, part.location.end - part.location.start);
    const std::string_view body = quoted_body(spelled);
    if (body.size() == spelled.size()) return std::nullopt;
    const std::size_t from = part.location.start + static_cast<std::size_t>(body.data() - spelled.data());
    const char closer = spelled.back();
    std::string placed(body);
    for (std::size_t k = 0; k < placed.size(); ++k) {
      if (placed[k] != '\\') continue;
      // A double-quoted literal interpolates nothing here, yet undoes its escapes.
      if (string->interpolated || k + 1 >= placed.size()) return std::nullopt;
      if (placed[k + 1] == '\\' || placed[k + 1] == closer || placed[k + 1] == spelled[spelled.size() - body.size() - 2]) {
        placed[k] = ' ';
        ++k;
      }
    }
    code.replace(from, placed.size(), placed);
    spans.emplace_back(from, from + placed.size());
  }
  const std::string declaration = "my " + std::string(variable) + ";";
  if (spans.empty() || spans.front().first <= declaration.size() || parts.front()->location.start <= declaration.size())
    return std::nullopt;
  code.replace(0, declaration.size(), declaration);
  code[declaration.size()] = '\n';
  const auto parsed = parser::parse(code);
  if (!parsed.clean()) return std::nullopt;
  const auto table = semantic::extract_symbols(code, parsed.tree);
  std::optional<std::size_t> inner_eval;
  auto sites = lexical_sites(code, parsed.tree, table, 3, variable, &inner_eval, depth + 1);
  if (!sites) return std::nullopt;
  std::erase_if(*sites, [&](std::size_t at) { return at < declaration.size(); });
  for (const std::size_t at : *sites)
    if (std::none_of(spans.begin(), spans.end(), [at](const auto& b) { return b.first <= at && at < b.second; }))
      return std::nullopt;
  bodies.insert(bodies.end(), spans.begin(), spans.end());
  return sites;
}

std::optional<std::vector<std::size_t>> lexical_sites(std::string_view text, const parser::Node& root,
                                                      const semantic::SymbolTable& table, std::size_t declaration_start,
                                                      std::string_view variable, std::optional<std::size_t>* string_eval,
                                                      int depth, bool module_file) {
  const auto d = find_declared(text, table, declaration_start, variable);
  if (!d) return std::nullopt;
  const semantic::Symbol* target = d->target;
  const SymbolKind kind = d->kind;
  const std::string_view bare = d->bare;
  const auto declared = table.symbols.find(bare);

  const auto reach = lexical_reach(text, root, table, declaration_start, variable);
  const std::size_t reach_start = reach->start, reach_end = reach->end;
  const std::size_t in_scope_from = statement_end(root, target->location.start, target->location.end);

  // Later declarations of the same variable in the target's reach, each with
  // its own reach: a use inside one of those, after it, is bound to it.
  // `hidden_from`: the end of its own statement (`my $x = $x` reads the
  // outer `$x` on its right side).
  struct Later {
    std::size_t at, hidden_from, reach_begin, reach_end;
  };
  std::vector<Later> later;
  const auto loops = implicit_loop_variables(root, reach_start, reach_end);
  const auto is_loop_variable = [&](std::size_t at) { return std::binary_search(loops.begin(), loops.end(), at); };
  std::vector<std::size_t> loop_uses; // `foreach $x` in reach: uses of the target where nothing hides it
  for (const auto& s : declared->second) {
    if (&s == target || lexical_kind(text, s) != kind || s.location.start <= target->location.start ||
        s.location.start >= reach_end)
      continue;
    if (is_loop_variable(s.location.start)) {
      loop_uses.push_back(s.location.start);
      continue;
    }
    Later l{s.location.start, statement_end(root, s.location.start, s.location.end), 0,
            reach_end_of(root, table, s, text.size())};
    if (const auto scope = table.scopes.find(s.scope_id);
        scope != table.scopes.end() && scope->second.location.end > scope->second.location.start)
      l.reach_begin = scope->second.location.start;
    later.push_back(l);
  }
  const auto hidden_at = [&](std::size_t at) {
    return std::any_of(later.begin(), later.end(),
                       [at](const Later& l) { return l.hidden_from <= at && l.reach_begin <= at && at < l.reach_end; });
  };

  // A string `eval` of text made at run time (`eval $conv`) compiles in the
  // variable's scope: that text may name it (Image::ExifTool's conversions,
  // kept in other files, name `@val` and `$val[0]`), and no rename sees it.
  // Text joined from literals alone (`eval "use " . 'POSIX'`, a heredoc
  // that interpolates nothing) is known: where it never spells the name it
  // reaches no variable of it.
  // A heredoc perl compiles as written is read as code: its uses are placed
  // in it, every other occurrence there is none.
  std::optional<std::size_t> runtime_eval;
  std::vector<std::pair<std::size_t, std::size_t>> read_bodies;
  std::vector<std::pair<std::size_t, std::size_t>> known_evals; // joined code read above, naming no such variable
  std::vector<std::size_t> body_uses;
  // In a module file, an eval in a named sub that never names a file-level
  // lexical and that nothing run while the file loads calls cannot see it:
  // the file's scope is gone once `require` returns. Its strings are text.
  std::optional<LoadReach> load;
  const auto in_reach = [&](const parser::Node& node) {
    if (module_file && depth == 0) {
      if (!load) load.emplace(text, root);
      if (load->at_file_level(target->location.start) && load->eval_out_of_reach(node.location.start, bare)) {
        known_evals.emplace_back(node.location.start, node.location.end);
        return;
      }
    }
    runtime_eval = node.location.start;
  };
  parser::walk(root, [&](const parser::Node& node) {
    if (runtime_eval || node.location.end <= in_scope_from || node.location.start >= reach_end)
      return parser::Walk::Skip;
    // `s///ee` compiles the value of its replacement: text made at run time.
    if (const auto* sub = node.kind.get_if<sk::Substitution>();
        sub && std::count(sub->modifiers.begin(), sub->modifiers.end(), 'e') >= 2 &&
        node.location.start >= in_scope_from && !hidden_at(node.location.start))
      in_reach(node);
    if (const auto* e = node.kind.get_if<sk::Eval>();
        e && e->block && !e->block->kind.is<sk::Block>() && node.location.start >= in_scope_from &&
        !hidden_at(node.location.start)) {
      if (const auto* string = e->block->kind.get_if<sk::String>()) {
        const std::size_t start = std::min(e->block->location.start, text.size());
        const std::string_view spelled = text.substr(start, std::min(e->block->location.end, text.size()) - start);
        if (string->interpolated && hides_characters(spelled))
          in_reach(node);
        else if (string->interpolated && interpolates_code(spelled) &&
            !known_values_code_avoids(text, root, *e->block, bare, node.location.start) && !word_values_code_avoids(text, root, *e->block, bare))
          in_reach(node);
      } else if (const auto* h = e->block->kind.get_if<sk::Heredoc>();
                 h && !h->command && h->interpolated && interpolates(h->content)) {
        // A heredoc whose values stand as names (EUtilParameters' `sub
        // $method { ... }` for each accessor): known code around them.
        const auto code = code_around_interpolations(h->content);
        if (!code || names_word(*code, bare) || runs_string_code(*code, 0, code->size()))
          in_reach(node);
      } else if (!literal_code(text, *e->block) && joined_code_avoids(text, root, *e->block, bare)) {
        // Known code around names and known values, which names no variable of the name.
        known_evals.emplace_back(node.location.start, node.location.end);
      } else if (std::vector<std::pair<std::size_t, std::size_t>> spans;
                 !literal_code(text, *e->block) && e->block->location.start >= reach->start &&
                 e->block->location.end <= reach->end) {
        // Known code around names that names the variable: its uses there are renamed.
        if (const auto uses = eval_joined_uses(text, *e->block, variable, depth, spans)) {
          read_bodies.insert(read_bodies.end(), spans.begin(), spans.end());
          body_uses.insert(body_uses.end(), uses->begin(), uses->end());
        } else if (known_variable_code_avoids(text, root, *e->block, bare, node.location.start)) {
          // A lexical holding one of some literals, none naming it.
        } else if (std::pair<std::size_t, std::size_t> held{0, 0};
                   const auto held_uses = eval_variable_uses(
                       text, root, *e->block, variable, bare, depth,
                       [&](std::size_t at) {
                         return at >= in_scope_from && at >= reach->start && at < reach->end && !hidden_at(at);
                       },
                       held)) {
          if (held.first < reach->start || held.second > reach->end) {
            in_reach(node);
          } else {
            // The scalar's heredoc, its uses placed where it is written.
            read_bodies.push_back(held);
            body_uses.insert(body_uses.end(), held_uses->begin(), held_uses->end());
          }
        } else {
          in_reach(node);
        }
      } else if (known_variable_code_avoids(text, root, *e->block, bare, node.location.start)) {
        // A lexical holding one of some literals, none naming it.
      } else if (const auto code = literal_code(text, *e->block); !code || names_word(*code, bare)) {
        const auto* h = e->block->kind.get_if<sk::Heredoc>();
        auto uses = code && h ? eval_heredoc_uses(text, *e->block, variable, depth) : std::nullopt;
        // The body lies in the reach, where the caller looks for capture.
        if (uses && h->body_span->start >= reach->start && h->body_span->end <= reach->end) {
          read_bodies.emplace_back(h->body_span->start, h->body_span->start + h->content.size());
          body_uses.insert(body_uses.end(), uses->begin(), uses->end());
        } else {
          in_reach(node);
        }
      }
    }
    return parser::Walk::Continue;
  });
  if (runtime_eval) {
    if (string_eval) *string_eval = runtime_eval;
    return std::nullopt;
  }

  // Whether an offset stands in a string or a heredoc's body (which lies
  // outside its statement's span: the whole tree is walked, for the rare
  // use with blanks before a bracket).
  const auto in_string = [&root](std::size_t at) { return context_at(root, at); };
  std::vector<std::size_t> renamed{declaration_start + d->sigil_size};
  // Every recorded variable site of the name in the reach: only occurrences
  // there are looked up (a common name's sites fill a large file).
  std::vector<std::pair<std::size_t, std::size_t>> recorded;
  const auto record = [&](base::ByteSpan site) {
    if (site.end > reach_start && site.start < reach_end) recorded.emplace_back(site.start, site.end);
  };
  for (const auto& s : declared->second)
    if (s.kind == SymbolKind::ScalarVariable || s.kind == SymbolKind::ArrayVariable ||
        s.kind == SymbolKind::HashVariable || is_wrapped_lexical(s))
      record(s.location);
  const auto add_uses = [&](std::string_view key, bool rename) -> bool {
    const auto it = table.references.find(key);
    if (it == table.references.end()) return true;
    for (const auto& r : it->second) {
      // A method or sub of the same name (`$self->tree`) is no use of it.
      if (r.kind != SymbolKind::ScalarVariable && r.kind != SymbolKind::ArrayVariable &&
          r.kind != SymbolKind::HashVariable)
        continue;
      record(r.location);
      if (!rename || r.location.start < reach_start || r.location.start >= reach_end) continue;
      // Filed under the bare name, a braced spelling comes from a string's
      // text; code's `${x}` is filed under `{x}`.
      const auto site = classify_use(text, r.location.start, bare, key == bare, in_string);
      if (!site) return false;
      if (site->kind != kind) continue;
      // A later declaration's own (`my $f = sub { my $f = __SUB__; $f->() }`).
      if (hidden_at(r.location.start)) continue;
      // The later declaration's name itself, filed as a read too when it is
      // assigned in place (`my $mode ||= 1`): it names the new variable.
      if (std::any_of(later.begin(), later.end(), [&](const Later& l) { return l.at == r.location.start; })) continue;
      // Inside its own statement the name is still an outer variable's.
      if (r.location.start < in_scope_from) continue;
      renamed.push_back(site->start);
    }
    return true;
  };
  for (const std::size_t at : loop_uses) {
    if (hidden_at(at) || at < in_scope_from) continue;
    const auto site = classify_use(text, at, bare, false, in_string);
    if (!site) return std::nullopt;
    renamed.push_back(site->start);
  }
  if (!add_uses(bare, true)) return std::nullopt;
  // `${x}` in code, which the table files under its braced spelling.
  if (!add_uses("{" + std::string(bare) + "}", true)) return std::nullopt;
  if (!add_uses("#" + std::string(bare), kind == SymbolKind::ArrayVariable)) return std::nullopt;
  std::sort(recorded.begin(), recorded.end());
  const auto is_recorded = [&recorded](std::size_t pos) {
    auto it =
        std::upper_bound(recorded.begin(), recorded.end(), std::pair{pos, std::numeric_limits<std::size_t>::max()});
    // Sites never nest; a few before `pos` are enough to look at.
    for (int n = 0; n < 4 && it != recorded.begin(); ++n) {
      --it;
      if (it->first <= pos && pos < it->second) return true;
    }
    return false;
  };

  // Every occurrence of the name after a sigil in the declaration's reach
  // must be a recorded site; anything else (`${x}`, a pattern the table
  // does not see, code in a string an `eval` runs) may be a use this rename
  // would miss. Comments and POD hold none.
  std::vector<std::size_t> unrecorded;
  // `$x::y` (`@x::y`, `$#x::y`, `"$x::"`) names a package variable in code,
  // strings and eval'd code alike: never the lexical.
  // Nor is another variable of the name, wherever it stands (code, a
  // string, the text an `eval` compiles: `$conv = '\$val'`): `$x` before
  // anything but a subscript or a blank is the scalar, never `@x` or `%x`;
  // `@x`, `%x` and `$#x` are never the scalar.
  const auto another_variable = [&](const SigilledName& name) {
    if (name.braced) return false;
    const char sigil = text[name.sigil];
    if (kind == SymbolKind::ScalarVariable)
      return sigil == '@' || sigil == '%' || (sigil == '#' && name.sigil >= 1 && text[name.sigil - 1] == '$');
    const std::size_t after = name.at + bare.size();
    const char next = after < text.size() ? text[after] : ';';
    return sigil == '$' && next != '[' && next != '{' && !is_blank_byte(next);
  };
  const auto in_read_body = [&](std::size_t at) {
    return std::any_of(read_bodies.begin(), read_bodies.end(),
                       [at](const auto& b) { return b.first <= at && at < b.second; });
  };
  std::vector<std::size_t> spaced; // those written with blanks after the sigil or in the braces
  for (const SigilledName& name : sigilled_names(text, *reach, bare))
    if (!is_recorded(name.at) && !in_read_body(name.at) &&
        (name.braced || text.substr(name.at + bare.size(), 2) != "::") && !another_variable(name)) {
      unrecorded.push_back(name.at);
      if (name.spaced) spaced.push_back(name.at);
    }
  renamed.insert(renamed.end(), body_uses.begin(), body_uses.end());
  // A use a string reader finds is renamed, but one inside its own
  // declaration's statement, which is an outer variable's.
  const auto place = [&](const std::vector<InEval>& verdicts, bool reads_blanks = false) {
    return place_verdicts(unrecorded, spaced, verdicts, reads_blanks, [&](std::size_t at) {
      if (at >= in_scope_from && !hidden_at(at)) renamed.push_back(at);
    });
  };
  if (!unrecorded.empty() && !place(in_braced_names(text, root, unrecorded, bare, kind), true)) return std::nullopt;
  // Uses in a format's argument lines are placed here, its pictures are text.
  if (!unrecorded.empty() && !place(in_format_bodies(text, root, unrecorded, bare.size(), kind))) return std::nullopt;
  // Uses in a glob's string (`*{"${class}::$name"}`) are placed here.
  if (!unrecorded.empty()) {
    std::vector<InEval> verdicts;
    for (const InGlob g : in_glob_strings(text, reach->start, unrecorded, bare.size())) {
      if (g == InGlob::Scalar || g == InGlob::Array || g == InGlob::Hash)
        verdicts.push_back((g == InGlob::Scalar  ? SymbolKind::ScalarVariable
                            : g == InGlob::Array ? SymbolKind::ArrayVariable
                                                 : SymbolKind::HashVariable) == kind
                               ? InEval::Use
                               : InEval::NoUse);
      else
        verdicts.push_back(g == InGlob::None ? InEval::None : g == InGlob::NoUse ? InEval::NoUse : InEval::Unclear);
    }
    if (!place(verdicts, true)) return std::nullopt;
  }
  // Uses in the code a string `eval` runs are placed here.
  if (!unrecorded.empty() && !place(in_eval_strings(text, root, unrecorded, bare, kind))) return std::nullopt;
  // Uses in strings and patterns the table passed over.
  if (!unrecorded.empty() &&
      !place(in_interpolating_strings(text, root, reach->start, reach->end, unrecorded, bare.size(), kind), true))
    return std::nullopt;
  if (!unrecorded.empty() && !all_outside_tokens(text, reach->start, reach->end, unrecorded, &known_evals))
    return std::nullopt;

  std::sort(renamed.begin(), renamed.end());
  renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
  return renamed;
}

} // namespace

std::optional<EvalBodyUses> eval_heredoc_variable_uses(std::string_view text, const parser::Node& root,
                                                       std::string_view variable) {
  const std::string_view bare = variable.substr(std::min<std::size_t>(1, variable.size()));
  EvalBodyUses out;
  bool placed = true;
  parser::walk(root, [&](const parser::Node& node) {
    if (!placed) return parser::Walk::Skip;
    const auto* e = node.kind.get_if<sk::Eval>();
    const auto* h = e && e->block ? e->block->kind.get_if<sk::Heredoc>() : nullptr;
    // `eval q{...}` and `eval '...'` too (AnyEvent's signal code).
    const auto literal = e && e->block && !h ? single_quoted_code(text, *e->block) : std::nullopt;
    if (!literal && (!h || !h->body_span)) return parser::Walk::Continue;
    const std::size_t start = literal ? literal->first : std::min(h->body_span->start, text.size());
    const std::size_t end = literal ? literal->second
                                    : std::min(std::max(h->body_span->end, start + h->content.size()), text.size());
    if (sigilled_names(text, {start, end}, bare).empty()) return parser::Walk::Continue;
    // Its own declaration of the name, a package statement or a qualified
    // spelling would make some of its uses another variable's.
    const std::string_view body = text.substr(start, end - start);
    if (declares_name(body, bare) || names_word(body, "package") || body.find("::" + std::string(bare)) != body.npos) {
      placed = false;
      return parser::Walk::Skip;
    }
    const auto uses = literal ? body_code_uses(text, start, body, variable, 0) : eval_heredoc_uses(text, *e->block, variable, 0);
    if (!uses) {
      placed = false;
      return parser::Walk::Skip;
    }
    out.bodies.emplace_back(start, end);
    for (const std::size_t at : *uses) out.uses.emplace_back(node.location.start, at);
    return parser::Walk::Continue;
  });
  if (!placed) return std::nullopt;
  return out;
}

std::optional<std::vector<std::size_t>> scoped_lexical_rename_sites(std::string_view text, const parser::Node& root,
                                                                    const semantic::SymbolTable& table,
                                                                    std::size_t declaration_start,
                                                                    std::string_view variable,
                                                                    std::optional<std::size_t>* string_eval,
                                                                    bool module_file) {
  return lexical_sites(text, root, table, declaration_start, variable, string_eval, 0, module_file);
}

namespace {

// The occurrences of `bare` after a sigil in `reach` that are no site the
// table records and not in `placed_by_caller` (sorted).
std::vector<SigilledName> unrecorded_names(std::string_view text, const semantic::SymbolTable& table, LexicalReach reach,
                                           std::string_view bare, const std::vector<std::size_t>& placed_by_caller) {
  std::vector<std::pair<std::size_t, std::size_t>> recorded;
  // `$#x` is filed under `#x`.
  for (const std::string& key : {std::string(bare), "#" + std::string(bare)})
    if (const auto it = table.references.find(key); it != table.references.end())
      for (const auto& r : it->second) recorded.emplace_back(r.location.start, r.location.end);
  if (const auto it = table.symbols.find(bare); it != table.symbols.end())
    for (const auto& s : it->second) recorded.emplace_back(s.location.start, s.location.end);
  std::sort(recorded.begin(), recorded.end());
  std::vector<SigilledName> unrecorded;
  for (const SigilledName& name : sigilled_names(text, reach, bare)) {
    // Sites never nest: the few starting at or before the name decide.
    auto it = std::upper_bound(recorded.begin(), recorded.end(),
                               std::pair{name.at, std::numeric_limits<std::size_t>::max()});
    bool placed = false;
    for (int n = 0; n < 4 && it != recorded.begin() && !placed; ++n) {
      --it;
      placed = it->first <= name.at && name.at < it->second;
    }
    // A braced spelling no use records may be text (`'[${x}]'`), which the
    // tokens tell; code's `${x}` is filed under its braces, so it is told
    // there too.
    if (!placed && !std::binary_search(placed_by_caller.begin(), placed_by_caller.end(), name.at))
      unrecorded.push_back(name);
  }
  return unrecorded;
}

} // namespace

bool every_occurrence_recorded(std::string_view text, const semantic::SymbolTable& table, LexicalReach reach,
                               std::string_view bare, const std::vector<std::size_t>& placed_by_caller) {
  std::vector<std::size_t> unrecorded;
  for (const SigilledName& name : unrecorded_names(text, table, reach, bare, placed_by_caller))
    unrecorded.push_back(name.at);
  if (unrecorded.empty()) return true;
  // Lexed from the statement the first one stands in would be exact; from
  // the reach's start is what the lexical rename does too.
  return all_outside_tokens(text, reach.start, reach.end, unrecorded);
}

std::optional<std::vector<std::size_t>> unrecorded_variable_uses(std::string_view text, const parser::Node& root,
                                                                 const semantic::SymbolTable& table, LexicalReach reach,
                                                                 std::string_view bare, SymbolKind kind,
                                                                 const std::vector<std::size_t>& placed_by_caller,
                                                                 std::optional<std::size_t>* unplaced) {
  std::vector<std::size_t> unrecorded, spaced, uses;
  for (const SigilledName& name : unrecorded_names(text, table, reach, bare, placed_by_caller)) {
    unrecorded.push_back(name.at);
    if (name.spaced) spaced.push_back(name.at);
  }
  // As the lexical rename reads them; unclear to one reader, nothing is placed.
  const auto place = [&](const std::vector<InEval>& verdicts, bool reads_blanks = false) {
    return place_verdicts(
        unrecorded, spaced, verdicts, reads_blanks, [&](std::size_t at) { uses.push_back(at); }, unplaced);
  };
  if (!unrecorded.empty() && !place(in_braced_names(text, root, unrecorded, bare, kind), true)) return std::nullopt;
  if (!unrecorded.empty() && !place(in_format_bodies(text, root, unrecorded, bare.size(), kind))) return std::nullopt;
  if (!unrecorded.empty() && !place(in_eval_strings(text, root, unrecorded, bare, kind))) return std::nullopt;
  if (!unrecorded.empty() &&
      !place(in_interpolating_strings(text, root, reach.start, reach.end, unrecorded, bare.size(), kind), true))
    return std::nullopt;
  if (!unrecorded.empty())
    if (const auto inside = first_inside_token(text, reach.start, reach.end, unrecorded)) {
      if (unplaced) *unplaced = *inside;
      return std::nullopt;
    }
  std::sort(uses.begin(), uses.end());
  return uses;
}

bool is_name_byte(char c) { return base::is_ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

std::vector<SigilledName> sigilled_names(std::string_view text, LexicalReach reach, std::string_view bare) {
  std::vector<SigilledName> out;
  for (std::size_t pos = text.find(bare, reach.start); pos != std::string_view::npos && pos < reach.end;
       pos = text.find(bare, pos + 1)) {
    if (pos > 0 && is_name_byte(text[pos - 1])) continue;
    if (pos + bare.size() < text.size() && is_name_byte(text[pos + bare.size()])) continue;
    const bool braced = pos > 0 && text[pos - 1] == '{';
    // Perl reads on over `::` and over `'` before a word: `$CPAN::Config`
    // and `"$x's"` (`$x::s`) name other variables.
    if (!braced && semantic::chars::package_separator_at(text, pos + bare.size())) continue;
    const std::size_t lead = braced ? pos - 1 : pos;
    if (lead == 0) continue;
    const char before = text[lead - 1];
    // `#` only in `$#x`: `#line 1` in a heredoc is text, in code a comment.
    if (before == '$' || before == '@' || before == '%' || (before == '#' && lead >= 2 && text[lead - 2] == '$')) {
      out.push_back({pos, braced, lead - 1, false});
      continue;
    }
    // Blanks inside the braces (`${ x }`, `@{ x }`), or after a `$` (`$ x`,
    // `$ {x}`), which a string reads as the variable too.
    std::size_t p = pos;
    while (p > reach.start && is_blank_byte(text[p - 1])) --p;
    bool spaced = p < pos;
    const bool spaced_braced = p > 0 && text[p - 1] == '{';
    if (spaced_braced) {
      const std::size_t brace = --p;
      if (spaced && p > 0 && (text[p - 1] == '@' || text[p - 1] == '%')) {
        out.push_back({pos, true, p - 1, true});
        continue;
      }
      while (p > reach.start && is_blank_byte(text[p - 1])) --p;
      spaced = spaced || p < brace;
    }
    if (spaced && p > 0 && text[p - 1] == '$') out.push_back({pos, spaced_braced, p - 1, true});
  }
  return out;
}

} // namespace vandrel::ide::rename

// Subroutine signatures and declaration attributes (":lvalue", ":prototype($)").
// Both are strict about structure and fail with fixed messages; parameter
// order problems are recorded without failing.
#include "parser/grammar/parser.hpp"

#include <algorithm>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

bool starts_with_any_of(std::string_view text, std::string_view chars) {
  return !text.empty() && chars.find(text.front()) != std::string_view::npos;
}

// The sigil of a plain variable node, or empty.
std::string_view variable_sigil(const Node& node) {
  const auto* variable = node.kind.get_if<kinds::Variable>();
  return variable ? std::string_view(variable->sigil) : std::string_view();
}

} // namespace

// Each round reads one parameter in a fixed order: naming colon, type word, variable, attributes,
// default, separator. The order rules are checked only after the closing parenthesis, over the
// finished list. An empty `()` gives an empty list.
ParseResult<std::vector<Node>> Parser::parse_signature() {
  if (auto open = expect(TokenKind::LeftParen); !open) return base::Err{open.error()};

  std::vector<Node> parameters;
  bool invocant_colon_seen = false;
  // The condition is tested again after a comma, so a trailing one, as in `($x,)`, is accepted. If
  // the input ends, the loop stops and the expect after it reports the missing parenthesis.
  while (peek_kind() != TokenKind::RightParen && !tokens_.is_eof()) {
    // Taken before the colon and the type word, so the span of `Int $x` begins at `Int` although
    // that word is dropped.
    const std::size_t start = current_position();

    bool named = false;
    if (peek_kind() == TokenKind::Colon) {
      if (auto colon = consume_token(); !colon) return base::Err{colon.error()};
      named = true;
    }

    // A type word before the variable is read and dropped.
    if (peek_kind() == TokenKind::Identifier) {
      // A variable can also arrive as an Identifier with its sigil in the text, so only a word
      // that doesn't start with a sigil is taken as a type.
      auto word = tokens_.peek();
      if (word && ((*word)->text.empty() || !starts_with_any_of((*word)->text, "$%&@"))) {
        if (auto taken = consume_token(); !taken) return base::Err{taken.error()};
      }
    }

    auto variable = parse_variable();
    if (!variable) return base::Err{variable.error()};

    // Parameter attributes (`$x :shared`) are read and dropped.
    for (;;) {
      // A colon here may open an attribute or be the invocant separator, so the token after it is
      // peeked at before anything is consumed. In `$x :shared` a plain word follows and the colon
      // is taken; in `$self: $x` a variable follows and the colon is left for the separator check.
      if (peek_kind() != TokenKind::Colon) break;
      auto after = tokens_.peek_second();
      if (!after || (*after)->kind != TokenKind::Identifier || starts_with_any_of((*after)->text, "$%&*@")) break;
      if (auto colon = consume_token(); !colon) return base::Err{colon.error()};
      if (auto name = expect(TokenKind::Identifier); !name) return base::Err{name.error()};
      if (peek_kind() != TokenKind::LeftParen) continue;
      if (auto open = consume_token(); !open) return base::Err{open.error()};
      // Nested parentheses are counted so that only the matching one ends the arguments: `(b(c))`
      // takes depth through 1, 2, 1 and 0.
      std::size_t depth = 1;
      while (depth > 0) {
        if (tokens_.is_eof() || !peek_kind())
          return base::Err{
              ParseError::syntax_error("Unterminated signature parameter attribute arguments", current_position())};
        auto token = consume_token();
        if (!token) return base::Err{token.error()};
        if (token->kind == TokenKind::LeftParen) ++depth;
        else if (token->kind == TokenKind::RightParen) --depth;
      }
    }

    std::optional<Node> default_value;
    if (peek_kind() == TokenKind::Assign) {
      if (auto assign = consume_token(); !assign) return base::Err{assign.error()};
      // A ternary binds tighter than a comma, so the default stops before the comma that separates
      // the parameters.
      auto value = parse_ternary();
      if (!value) return base::Err{value.error()};
      default_value = std::move(value.value());
    }

    // The parameter covers its variable and default.
    std::size_t end = std::max(last_end(), variable->location.end);
    if (default_value) end = std::max(end, default_value->location.end);
    const base::ByteSpan span{start, end};
    // This view points into `variable`, so the comparisons below must be made before the variable
    // is moved into its node.
    const std::string_view sigil = variable_sigil(variable.value());
    if (named) {
      parameters.push_back(make_node(span, kinds::NamedParameter{box(std::move(variable.value()))}));
    } else if (sigil == "@" || sigil == "%") {
      parameters.push_back(make_node(span, kinds::SlurpyParameter{box(std::move(variable.value()))}));
    } else if (default_value) {
      parameters.push_back(make_node(
          span, kinds::OptionalParameter{box(std::move(variable.value())), box(std::move(*default_value))}));
    } else {
      parameters.push_back(make_node(span, kinds::MandatoryParameter{box(std::move(variable.value()))}));
    }

    const std::optional<TokenKind> separator = peek_kind();
    if (separator == TokenKind::Comma) {
      if (auto comma = consume_token(); !comma) return base::Err{comma.error()};
    } else if (separator == TokenKind::Colon && !invocant_colon_seen) {
      // The invocant separator of a method signature (`$self: $x`).
      if (auto colon = consume_token(); !colon) return base::Err{colon.error()};
      // Only one such separator is allowed; a second colon in this place falls through to the
      // error branch.
      invocant_colon_seen = true;
    } else if (separator == TokenKind::RightParen) {
      break;
    } else {
      return base::Err{
          ParseError::syntax_error("Expected comma or closing parenthesis in signature", current_position())};
    }
  }
  if (auto close = expect(TokenKind::RightParen); !close) return base::Err{close.error()};

  // Order rules: no mandatory after an optional, at most one kind of slurpy,
  // and a slurpy last. Violations are reported but every parameter is kept.
  bool optional_seen = false, array_slurpy_seen = false, hash_slurpy_seen = false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Node& parameter = parameters[i];
    const std::size_t at = parameter.location.start;
    if (parameter.kind.is<kinds::MandatoryParameter>()) {
      if (optional_seen)
        record_error(
            ParseError::syntax_error("Mandatory parameter cannot follow an optional parameter in signature", at));
    } else if (parameter.kind.is<kinds::OptionalParameter>()) {
      optional_seen = true;
    } else if (const auto* slurpy = parameter.kind.get_if<kinds::SlurpyParameter>()) {
      const bool is_hash = variable_sigil(*slurpy->variable) == "%";
      // Each slurpy is checked against the other kind seen earlier. For `(@a, %h)`, `@a` sets
      // array_slurpy_seen and is reported as not last, then `%h` finds that flag set and is
      // reported for mixing kinds. Both flags are then set, so a further slurpy of either kind is
      // reported again.
      if (is_hash ? array_slurpy_seen : hash_slurpy_seen) {
        record_error(ParseError::syntax_error("Signature cannot have both @ and % slurpy parameters", at));
        array_slurpy_seen = hash_slurpy_seen = true;
      } else {
        (is_hash ? hash_slurpy_seen : array_slurpy_seen) = true;
      }
      if (i + 1 < parameters.size())
        record_error(ParseError::syntax_error("Slurpy parameter must be the last parameter in the signature", at));
    }
  }
  return parameters;
}

// The outer loop runs once per colon and the inner one once per name. Each result is the name
// without its colon, with any argument list attached: `:lvalue :prototype($)` gives "lvalue" and
// "prototype($)". Without a leading colon the list is empty and nothing is consumed.
ParseResult<std::vector<std::string>> Parser::parse_declaration_attributes_with_extras() {
  std::vector<std::string> attributes;
  while (peek_kind() == TokenKind::Colon) {
    if (auto colon = consume_token(); !colon) return base::Err{colon.error()};
    std::size_t read_after_colon = 0;
    for (;;) {
      const std::optional<TokenKind> kind = peek_kind();
      if (!kind || !can_be_sub_name(*kind)) {
        // The count makes the first name after a colon mandatory, while a later round may end
        // without one.
        if (read_after_colon > 0) break;
        return base::Err{ParseError::syntax_error("Expected attribute name after ':'", current_position())};
      }
      auto name = consume_token();
      if (!name) return base::Err{name.error()};
      std::string attribute(name->text);

      // Only a parenthesis right after the name is an argument list, as perl
      // reads it: in `sub f :lvalue ($x)` the parenthesis opens the signature.
      auto after_name = tokens_.peek();
      if (after_name && (*after_name)->kind == TokenKind::LeftParen && (*after_name)->start == name->end) {
        if (auto open = consume_token(); !open) return base::Err{open.error()};
        attribute += '(';
        // For `:prototype($)` the text grows from `prototype(` by the single token `$)` to
        // `prototype($)`. No RightParen token arrives to lower the depth, so the special case
        // below sets it to 0 itself.
        const bool is_prototype = name->text == "prototype";
        std::size_t depth = 1;
        while (depth > 0) {
          if (tokens_.is_eof() || !peek_kind())
            return base::Err{ParseError::syntax_error("Unterminated attribute argument list", current_position())};
          auto token = consume_token();
          if (!token) return base::Err{token.error()};
          // Appended before the depth is changed, so the closing parenthesis ends up in the text
          // as well.
          attribute += token->text;
          if (token->kind == TokenKind::LeftParen) {
            ++depth;
          } else if (token->kind == TokenKind::RightParen) {
            --depth;
          } else if (is_prototype && depth == 1 && token->kind == TokenKind::Identifier && token->text == "$)") {
            // The lexer reads `$)` as a variable, swallowing the closer of `:prototype($)`.
            depth = 0;
          }
        }
      }
      attributes.push_back(std::move(attribute));
      ++read_after_colon;

      // `:lvalue method` lists several attributes after one colon.
      const std::optional<TokenKind> next = peek_kind();
      // Any other token ends this colon's names; if it is another colon, the outer loop goes on
      // with a fresh count.
      if (next != TokenKind::Identifier && next != TokenKind::Method) break;
    }
  }
  return attributes;
}

} // namespace vandrel::parser

// Primary terms: the dispatch on the first token of a term, angle-bracket
// input, keywords used as plain words, `new`/`tie`/`untie`, qualified
// identifiers, and the keyword-as-hash-key boundary.
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <utf8proc.h>

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;

ParseError expected_expression(std::string_view found, std::size_t position) {
  return ParseError::unexpected("expression", found, position);
}

Node identifier_at(const ParserToken& token) {
  return Node({token.start, token.end},
              NodeKind::make<kinds::Identifier>([&](kinds::Identifier& id) { id.name.assign(token.text); }));
}

// Takes the next token as a plain word (`if => 1`, `eval }`).
ParseResult<Node> take_as_identifier(Parser& p) {
  auto token = p.tokens_.next();
  if (!token) return base::Err{std::move(token.error())};
  // `has class => ...`: a keyword before `=>` is a string, as any word is.
  if (p.peek_kind() == TokenKind::FatArrow)
    return Node({token->start, token->end}, kinds::String{std::string(token->text), false});
  return identifier_at(*token);
}

// Unicode Alphabetic: alphanumeric characters other than the numeric
// categories that are not letters (Nd, No).
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!lexer::is_unicode_alphanumeric(c)) return false;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category != UTF8PROC_CATEGORY_ND && category != UTF8PROC_CATEGORY_NO;
}

// `<FH>`, `<STDIN>`: all uppercase letters or `_`.
// As perl reads `<NAME>`: a name of word characters (and package
// separators) is a filehandle to read from, in any case (`<FH2>`, `<in>`);
// anything else between the brackets is a glob pattern.
bool is_bareword_filehandle(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = base::decode_utf8(text, i);
    const bool word = c.cp == '_' || c.cp == ':' || c.cp == '\'' || (c.cp >= '0' && c.cp <= '9') ||
                      (c.cp >= 'a' && c.cp <= 'z') || (c.cp >= 'A' && c.cp <= 'Z') || (c.cp >= 0x80 && c.cp != 0xFFFD);
    if (!word) return false;
    i += c.len;
  }
  return true;
}

bool primary_is_quote_operator_word(std::string_view word) {
  return word == "m" || word == "q" || word == "s" || word == "qq" || word == "qw" || word == "qr" || word == "qx";
}

// Kinds that end the arguments of `new Class ARGS`. An arrow right after
// the class applies to the call: `new Foo->new` is `Foo->new->new`.
bool ends_indirect_new_args(std::optional<TokenKind> kind) {
  if (!kind) return true;
  switch (*kind) {
  case TokenKind::Arrow:
  case TokenKind::Eof:
  case TokenKind::And:
  case TokenKind::Or:
  case TokenKind::DefinedOr:
  case TokenKind::WordAnd:
  case TokenKind::WordOr:
  case TokenKind::WordNot:
  case TokenKind::WordXor:
  case TokenKind::FatArrow:
  case TokenKind::RightParen:
  case TokenKind::RightBrace:
  case TokenKind::RightBracket:
  case TokenKind::Semicolon:
  case TokenKind::Comma: return true;
  default: return false;
  }
}

// Keywords that stand for themselves when they appear where a term is expected.
bool is_plain_word_keyword(TokenKind kind) {
  if (is_compound_or_module_keyword(kind)) return true;
  switch (kind) {
  case TokenKind::No:
  case TokenKind::Begin:
  case TokenKind::End:
  case TokenKind::Check:
  case TokenKind::Init:
  case TokenKind::Unitcheck:
  case TokenKind::Given:
  case TokenKind::When:
  case TokenKind::Default:
  case TokenKind::Catch:
  case TokenKind::Finally:
  case TokenKind::Continue:
  case TokenKind::Goto:
  case TokenKind::Class:
  case TokenKind::Method:
  case TokenKind::Field:
  case TokenKind::Format: return true;
  default: return false;
  }
}

// `<`: `<>`, `<STDIN>`, `<$fh>`, `<*.txt>`.
ParseResult<Node> parse_angle_input(Parser& p) {
  auto open = p.consume_token();
  if (!open) return base::Err{std::move(open.error())};
  const std::size_t start = open->start;
  if (p.peek_kind() == TokenKind::Greater) {
    if (auto close = p.consume_token(); !close) return base::Err{std::move(close.error())};
    return Node({start, p.last_end()}, kinds::Diamond{});
  }

  std::string buffer;
  bool glob = false;
  for (;;) {
    const std::optional<TokenKind> kind = p.peek_kind();
    if (!kind || kind == TokenKind::Greater || kind == TokenKind::Eof) break;
    auto token = p.tokens_.next();
    if (!token) return base::Err{std::move(token.error())};
    p.last_end_ = token->end;
    if (token->text.find_first_of("*?[.") != std::string_view::npos) glob = true;
    buffer += token->text;
  }
  if (p.peek_kind() != TokenKind::Greater)
    return base::Err{ParseError::syntax_error("Expected '>' to close angle bracket construct", p.current_position())};
  if (auto close = p.consume_token(); !close) return base::Err{std::move(close.error())};

  const base::ByteSpan span{start, p.last_end()};
  if (buffer.empty()) return Node(span, kinds::Diamond{});
  if (glob || buffer.find('/') != std::string::npos) return Node(span, kinds::Glob{std::move(buffer)});
  if (is_bareword_filehandle(buffer) || Parser::is_simple_scalar_variable(buffer))
    return Node(span, kinds::Readline{std::move(buffer)});
  return Node(span, kinds::Glob{std::move(buffer)});
}

// `<<>>`: the double diamond.
ParseResult<Node> parse_double_diamond(Parser& p) {
  auto open = p.consume_token();
  if (!open) return base::Err{std::move(open.error())};
  if (p.peek_kind() != TokenKind::RightShift) return base::Err{expected_expression("'<<'", open->start)};
  if (auto close = p.consume_token(); !close) return base::Err{std::move(close.error())};
  return Node({open->start, p.last_end()}, kinds::Diamond{});
}

// `tie VARIABLE, CLASS, LIST`.
ParseResult<Node> parse_tie(Parser& p) {
  if (p.is_keyword_hash_key_boundary()) return take_as_identifier(p);
  auto word = p.tokens_.next();
  if (!word) return base::Err{std::move(word.error())};
  const std::size_t start = word->start;
  // `tie (%h, 'DB_File', ...) || die`: the list in parentheses is the call's
  // own, with or without a blank before it.
  const bool parenthesised = p.peek_kind() == TokenKind::LeftParen;
  if (parenthesised) {
    if (auto paren = p.consume_token(); !paren) return base::Err{std::move(paren.error())};
  }

  const std::optional<TokenKind> first = p.peek_kind();
  const bool declares = first == TokenKind::My || first == TokenKind::Our || first == TokenKind::Local ||
                        first == TokenKind::State;
  auto variable = declares ? p.parse_variable_declaration() : p.parse_assignment();
  if (!variable) return variable;

  const std::optional<TokenKind> sep = p.peek_kind();
  if (sep != TokenKind::Comma && sep != TokenKind::FatArrow) {
    const std::string_view found = sep ? lexer::token_kind::display_name(*sep) : std::string_view("end of input");
    return base::Err{ParseError::unexpected("','", found, p.current_position())};
  }
  if (auto comma = p.consume_token(); !comma) return base::Err{std::move(comma.error())};
  auto package = p.parse_assignment();
  if (!package) return package;

  std::vector<Node> args;
  while (p.peek_kind() == TokenKind::Comma || p.peek_kind() == TokenKind::FatArrow) {
    if (auto comma = p.consume_token(); !comma) return base::Err{std::move(comma.error())};
    if (parenthesised && p.peek_kind() == TokenKind::RightParen) break;
    auto arg = p.parse_assignment();
    if (!arg) return arg;
    args.push_back(std::move(arg).value());
  }
  if (parenthesised) {
    if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
      return base::Err{std::move(close.error())};
  }
  return Node({start, p.last_end()},
              kinds::Tie{box(std::move(variable).value()), box(std::move(package).value()), std::move(args)});
}

// `untie VARIABLE`.
ParseResult<Node> parse_untie(Parser& p) {
  if (p.is_keyword_hash_key_boundary()) return take_as_identifier(p);
  auto word = p.tokens_.next();
  if (!word) return base::Err{std::move(word.error())};
  auto variable = p.parse_assignment();
  if (!variable) return variable;
  return Node({word->start, p.last_end()}, kinds::Untie{box(std::move(variable).value())});
}

// `new(...)`, `new Class ARGS`, or `new` as a plain word.
ParseResult<Node> parse_new(Parser& p) {
  const std::optional<TokenKind> after = second_kind(p);
  if (after == TokenKind::FatArrow || after == TokenKind::RightBrace || after == TokenKind::Comma)
    return take_as_identifier(p);
  auto word = p.tokens_.next();
  if (!word) return base::Err{std::move(word.error())};
  const std::size_t start = word->start;

  if (p.peek_kind() == TokenKind::LeftParen) {
    auto args = p.parse_args();
    if (!args) return base::Err{std::move(args.error())};
    return Node({start, p.last_end()}, kinds::FunctionCall{"new", std::move(args).value()});
  }
  // Nothing that can name a class follows (`(new)`, `x => new;`): a plain
  // word, instead of swallowing the closer as the class name.
  if (p.is_at_statement_end()) return identifier_at(*word);

  auto object = p.parse_qualified_identifier();
  if (!object) return object;
  std::vector<Node> args;
  while (!ends_indirect_new_args(p.peek_kind())) {
    const std::size_t before = p.current_position();
    auto arg = p.parse_assignment();
    if (!arg) return arg;
    args.push_back(std::move(arg).value());
    if (p.current_position() == before) break; // no progress: stop rather than spin
    // After an argument a comma continues the list (`new Foo 1, 2` passes
    // both); right after the class name it ends the call (`(new Foo, 1)`).
    if (p.peek_kind() == TokenKind::Comma) {
      if (auto comma = p.consume_token(); !comma) return base::Err{std::move(comma.error())};
      if (p.is_at_statement_end()) break;
    }
  }
  return Node({start, p.last_end()}, kinds::IndirectCall{"new", box(std::move(object).value()), std::move(args)});
}

// A word delivered as an `Identifier` token.
ParseResult<Node> parse_word(Parser& p, const ParserToken& token) {
  const std::string_view text = token.text;
  if (!text.empty()) {
    const char first = text.front();
    if (first == '$' || first == '%' || first == '&' || first == '@' || (first == '*' && text.size() > 1))
      return p.parse_variable();
  }
  if (primary_is_quote_operator_word(text)) {
    const std::optional<TokenKind> after = second_kind(p);
    if (after == TokenKind::RightBrace || after == TokenKind::FatArrow) {
      auto word = p.tokens_.next();
      if (!word) return base::Err{std::move(word.error())};
      return Node({word->start, word->end}, kinds::String{std::string(word->text), false});
    }
    return p.parse_quote_operator();
  }
  if (text == "tie") return parse_tie(p);
  if (text == "new") return parse_new(p);
  if (text == "untie") return parse_untie(p);
  return p.parse_qualified_identifier();
}

} // namespace

ParseResult<Node> Parser::parse_primary_inner() {
  auto peeked = tokens_.peek();
  if (!peeked) return base::Err{std::move(peeked.error())};
  // Copied: the dispatch below may refill the look-ahead slots.
  const ParserToken token = *peeked.value();

  switch (token.kind) {
  case TokenKind::Number:
  case TokenKind::String:
  case TokenKind::QuoteSingle:
  case TokenKind::QuoteDouble:
  case TokenKind::QuoteCommand:
  case TokenKind::VString:
  case TokenKind::QuoteWords:
  case TokenKind::Regex:
  case TokenKind::Substitution:
  case TokenKind::Transliteration:
  case TokenKind::HeredocStart:
  case TokenKind::HeredocDepthLimit: return parse_literal_term();

  case TokenKind::DataMarker: return parse_data_section();

  case TokenKind::Undef:
  case TokenKind::Ellipsis: {
    auto taken = tokens_.next();
    if (!taken) return base::Err{std::move(taken.error())};
    const base::ByteSpan span{taken->start, taken->end};
    if (token.kind == TokenKind::Undef) return Node(span, kinds::Undef{});
    return Node(span, kinds::Ellipsis{});
  }

  case TokenKind::Less: return parse_angle_input(*this);
  case TokenKind::LeftShift: return parse_double_diamond(*this);
  case TokenKind::LeftParen: return parse_parenthesized_term();
  case TokenKind::LeftBracket: return parse_anonymous_array();
  case TokenKind::LeftBrace: return parse_hash_or_block_with_context();

  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
  case TokenKind::SubSigil:
  case TokenKind::GlobSigil:
  case TokenKind::Percent:
  case TokenKind::BitwiseAnd: return parse_variable_from_sigil();

  case TokenKind::DoubleColon: return parse_qualified_identifier();
  case TokenKind::Identifier: return parse_word(*this, token);

  case TokenKind::My:
  case TokenKind::Our:
  case TokenKind::State:
    if (next_token_starts_variable_declaration() && !is_keyword_before_fat_arrow())
      return parse_declaration_expression();
    return take_as_identifier(*this);

  case TokenKind::Local:
    if (is_keyword_before_fat_arrow()) return take_as_identifier(*this);
    return parse_local_statement();
  case TokenKind::Return:
    if (is_keyword_before_fat_arrow()) return take_as_identifier(*this);
    return parse_return_expr();
  case TokenKind::Next:
  case TokenKind::Last:
  case TokenKind::Redo:
    if (is_keyword_before_fat_arrow()) return take_as_identifier(*this);
    return parse_loop_control();
  case TokenKind::Goto:
    // `open(...) or goto fail;`
    if (is_keyword_before_fat_arrow() || second_kind(*this) == TokenKind::RightBrace)
      return take_as_identifier(*this);
    return parse_goto();

  case TokenKind::Eval:
  case TokenKind::Do:
  case TokenKind::Try:
  case TokenKind::Defer:
    if (is_keyword_hash_key_boundary()) return take_as_identifier(*this);
    switch (token.kind) {
    case TokenKind::Eval: return parse_eval();
    case TokenKind::Do: return parse_do();
    case TokenKind::Try: {
      // In an expression `try` is the sub of an exception module (perl's
      // own try/catch is a statement): `$ok and !try { ... }`; before a
      // parenthesis it is a plain call, `try(sub {...}, \@errors)`.
      if (second_kind(*this) == TokenKind::LeftParen) return take_as_identifier(*this);
      auto tried = parse_try();
      if (!tried || !is_block_call_try(tried.value())) return tried;
      return try_block_call(std::move(tried).value());
    }
    default: return parse_defer();
    }

  case TokenKind::Sub: {
    const std::optional<TokenKind> after = second_kind(*this);
    if (after == TokenKind::Colon || after == TokenKind::LeftParen || after == TokenKind::LeftBrace)
      return parse_subroutine();
    return take_as_identifier(*this);
  }

  default:
    if (is_plain_word_keyword(token.kind)) return take_as_identifier(*this);
    return base::Err{expected_expression(lexer::token_kind::display_name(token.kind), current_position())};
  }
}

ParseResult<Node> Parser::parse_qualified_identifier() {
  auto first = tokens_.next();
  if (!first) return base::Err{std::move(first.error())};
  last_end_ = first->end;
  const std::size_t start = first->start;
  std::string name = first->kind == TokenKind::DoubleColon ? std::string("::") : std::string(first->text);

  // After a `::`, a following word belongs to the name (`::foo`, `Foo: :bar`).
  const auto take_word_after_separator = [&]() -> ParseStatus {
    if (peek_kind() != TokenKind::Identifier) return std::monostate{};
    auto word = tokens_.next();
    if (!word) return base::Err{std::move(word.error())};
    last_end_ = word->end;
    name += word->text;
    return std::monostate{};
  };
  if (first->kind == TokenKind::DoubleColon) {
    if (auto taken = take_word_after_separator(); !taken) return base::Err{std::move(taken.error())};
  }

  for (;;) {
    const std::optional<TokenKind> kind = peek_kind();
    if (kind == TokenKind::DoubleColon) {
      auto sep = tokens_.next();
      if (!sep) return base::Err{std::move(sep.error())};
      last_end_ = sep->end;
    } else if (kind == TokenKind::Colon && second_kind(*this) == TokenKind::Colon) {
      for (int i = 0; i < 2; ++i) {
        auto colon = tokens_.next();
        if (!colon) return base::Err{std::move(colon.error())};
        last_end_ = colon->end;
      }
    } else {
      break;
    }
    name += "::";
    if (auto taken = take_word_after_separator(); !taken) return base::Err{std::move(taken.error())};
  }
  // A plain word right before `=>` is a string wherever it stands (`foo 1,
  // bar => 2` passes 'bar'), as perl's tokenizer reads it; a qualified name
  // stays a bareword.
  if (peek_kind() == TokenKind::FatArrow && name.find("::") == std::string::npos)
    return Node({start, last_end()}, kinds::String{std::move(name), false});
  return Node({start, last_end()}, kinds::Identifier{std::move(name)});
}

bool Parser::is_keyword_hash_key_boundary() {
  const std::optional<TokenKind> kind = second_kind(*this);
  return kind == TokenKind::RightBrace || kind == TokenKind::FatArrow;
}

bool Parser::is_simple_scalar_variable(std::string_view text) {
  if (text.size() < 2 || text.front() != '$') return false;
  const auto first = base::decode_utf8(text, 1);
  if (first.cp != '_' && !is_alphabetic(first.cp)) return false;
  for (std::size_t i = 1 + first.len; i < text.size();) {
    const auto c = base::decode_utf8(text, i);
    if (c.cp != '_' && c.cp != ':' && !lexer::is_unicode_alphanumeric(c.cp)) return false;
    i += c.len;
  }
  return true;
}

} // namespace vandrel::parser

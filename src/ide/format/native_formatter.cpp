// The native driver: guards, the line loop, the final-newline policy and the
// re-parse of its own output.
#include "ide/format/native_formatter.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::format {

namespace {

using lexer::TokenKind;

constexpr std::string_view kPreserveCode = "native.format.literal_preserve_region";
constexpr std::string_view kParseErrorCode = "native.format.parse_error";
constexpr std::string_view kPreservationCode = "native.format.parse_preservation";

enum class Scope { Document, Range };

// A construct the engine keeps away from, and the offset where it starts.
struct Reason {
  std::string_view what;
  std::size_t offset = 0;
};

TextRange point_at(std::string_view text, std::size_t offset);

FormatDiagnostic preserve_diagnostic(std::string_view text, const Reason& reason, Scope scope) {
  const std::string what = scope == Scope::Document ? "native formatting" : "native range formatting";
  return {std::string(kPreserveCode),
          what + " skipped because " + std::string(reason.what) + " preservation is not enabled yet",
          point_at(text, reason.offset), std::string(reason.what)};
}

FormatDiagnostic preservation_diagnostic(const FormatDiagnostic& output_diagnostic, Scope scope) {
  const std::string what = scope == Scope::Document ? "native formatting" : "native range formatting";
  return {std::string(kPreservationCode), what + " skipped because formatted output did not parse cleanly",
          output_diagnostic.range, {}};
}

// Byte length of the Unicode white space at `at`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t at) {
  const auto ch = base::decode_utf8(s, at);
  return ch.len != 0 && base::is_unicode_white_space(ch.cp) ? ch.len : 0;
}

std::size_t skip_white_space(std::string_view s, std::size_t at) {
  while (std::size_t n = white_space_at(s, at)) at += n;
  return at;
}

bool is_data_section(std::string_view line) {
  const std::string_view t = base::trim(line, base::unicode_white_space);
  return t == "__END__" || t == "__DATA__";
}

// The first reason among the lines for which `covered(i)` holds, at the
// start of its line's text.
template <class Covered>
std::optional<Reason> line_guard(const std::vector<SourceLine>& lines, Covered covered) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!covered(i)) continue;
    const std::string_view line = lines[i].text;
    const std::string_view trimmed = base::trim_start(line, base::unicode_white_space);
    const std::size_t at = lines[i].start + (line.size() - trimmed.size());
    if (is_pod_start(trimmed)) return Reason{"POD", at};
    if (is_data_section(line)) return Reason{"DATA/END section", at};
    if (contains_likely_heredoc_start(line)) return Reason{"heredoc", lines[i].start + line.find("<<")};
    if (is_format_declaration_start(trimmed)) return Reason{"format body", at};
  }
  return std::nullopt;
}

// Beyond the kinds a line test may miss by its shape alone: a heredoc
// introducer the line test does not read (`<<\EOT`, or one behind a shift
// on the same line), a data marker followed by a comment, and a format
// declaration whose "=" has blanks after it. Their bodies are not code
// tokens, so nothing else would stop the line engine from re-spacing them.
std::optional<std::string_view> token_reason(TokenKind kind) {
  switch (kind) {
    case TokenKind::HeredocStart:
    case TokenKind::HeredocBody: return "heredoc";
    case TokenKind::DataMarker: return "DATA/END section";
    case TokenKind::FormatBody: return "format body";
    case TokenKind::Regex: return "regex literal";
    case TokenKind::Substitution: return "substitution operator";
    case TokenKind::Transliteration: return "transliteration operator";
    case TokenKind::QuoteSingle:
    case TokenKind::QuoteDouble:
    case TokenKind::QuoteWords:
    case TokenKind::QuoteCommand: return "quote-like operator";
    default: return std::nullopt;
  }
}

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// What one scan of a text's tokens tells the driver.
struct TokenFacts {
  // The first token that gives a reason (overlapping the span when one is
  // given).
  std::optional<Reason> reason;
  // Per line: a token that spans several lines covers it. The line engine
  // reads one line alone, so on such a line it would take the inside of a
  // string for code (`"first\nmy $x=1;\n"`) and re-space it, and the output
  // still parses. Its first line counts too: there the engine sees a token
  // cut off, and whether it refuses that depends on how a fragment happens
  // to lex; a line that opens a token closing later is never a whole
  // construct the engine could accept anyway, so keeping it costs nothing.
  std::vector<bool> covered;
};

std::size_t line_of(const std::vector<SourceLine>& lines, std::size_t offset) {
  const auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                      [](std::size_t o, const SourceLine& line) { return o < line.start; });
  return after == lines.begin() ? 0 : static_cast<std::size_t>(after - lines.begin()) - 1;
}

void cover(std::vector<bool>& covered, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last && i < covered.size(); ++i) covered[i] = true;
}

// A lexer stop ends the scan without a reason: the parse check that follows
// reports real errors.
TokenFacts scan_tokens(std::string_view text, const std::vector<SourceLine>& lines, std::optional<ByteSpan> span) {
  TokenFacts facts;
  facts.covered.assign(lines.size(), false);
  const auto scan = parser::scan_parser_tokens(text);
  for (std::size_t i = 0; i < scan.tokens.size(); ++i) {
    const auto& token = scan.tokens[i];
    if (token.end > token.start && !lines.empty()) {
      const std::size_t first = line_of(lines, token.start);
      const std::size_t last = line_of(lines, token.end - 1);
      if (last > first) cover(facts.covered, first, last);
    }
    if (span && !(token.start < span->end && span->start < token.end)) continue;
    if (auto reason = token_reason(token.kind)) {
      facts.reason = Reason{*reason, token.start};
      return facts;
    }
    // `format` opening a statement declares a format (elsewhere it is a
    // method name or a hash key).
    if (token.kind == TokenKind::Format) {
      const TokenKind before = i == 0 ? TokenKind::Semicolon : scan.tokens[i - 1].kind;
      if (before == TokenKind::Semicolon || before == TokenKind::LeftBrace || before == TokenKind::RightBrace) {
        facts.reason = Reason{"format body", token.start};
        return facts;
      }
    }
  }
  // Past a stop the tokens are unknown: keep the rest as it is.
  if (!scan.complete && !lines.empty())
    cover(facts.covered, scan.tokens.empty() ? 0 : line_of(lines, scan.tokens.back().start), lines.size() - 1);
  return facts;
}

// Per line, whether a multi-line token covers it (no reasons looked for).
std::vector<bool> lines_inside_tokens(std::string_view text, const std::vector<SourceLine>& lines) {
  return scan_tokens(text, lines, ByteSpan{0, 0}).covered;
}

TextRange point_at(std::string_view text, std::size_t offset) {
  const std::size_t o = std::min(offset, text.size());
  const std::string_view before = text.substr(0, o);
  const std::size_t lf = before.rfind('\n');
  const std::size_t line_start = lf == std::string_view::npos ? 0 : lf + 1;
  TextRange r;
  r.start_line = r.end_line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  r.start_character = r.end_character = static_cast<std::uint32_t>(base::utf16_units_between(text, line_start, o));
  return r;
}

void apply_final_newline(std::string& out, FinalNewlinePolicy policy) {
  if (policy == FinalNewlinePolicy::Keep) return;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (policy == FinalNewlinePolicy::One) out.push_back('\n');
}

FormatResult refusal(std::string_view text, FormatDiagnostic diagnostic) {
  FormatResult result;
  result.text = std::string(text);
  result.diagnostics.push_back(std::move(diagnostic));
  return result;
}

} // namespace

std::vector<SourceLine> cut_lines(std::string_view text) {
  std::vector<SourceLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(start), {}, start});
      break;
    }
    const bool crlf = lf > start && text[lf - 1] == '\r';
    const std::size_t content_end = crlf ? lf - 1 : lf;
    lines.push_back({text.substr(start, content_end - start), text.substr(content_end, lf + 1 - content_end), start});
    start = lf + 1;
  }
  return lines;
}

NativeFormatStyle native_style(const FormattingOptions& options, const PerlTidyConfig* config) {
  NativeFormatStyle style;
  style.line_width = config && config->maximum_line_length ? *config->maximum_line_length : 100;
  // 0 is perltidy's "no limit" (from a profile's -l=0 or the setting); as a
  // width it would squeeze every line.
  if (style.line_width == 0) style.line_width = NativeFormatStyle::kNoLineLimit;
  style.indent_width = options.tab_size;
  style.use_tabs = !options.insert_spaces;
  if (config) {
    style.trailing_comma = config->add_trailing_commas.value_or(false);
    style.brace_placement = config->opening_brace_on_new_line.value_or(false);
    style.else_placement = config->cuddled_else ? !*config->cuddled_else : false;
    style.keyword_spacing = config->space_after_keyword ? !*config->space_after_keyword : false;
  }
  if (options.trim_final_newlines.value_or(false)) style.final_newline = FinalNewlinePolicy::None;
  else if (options.insert_final_newline.value_or(false)) style.final_newline = FinalNewlinePolicy::One;
  else style.final_newline = FinalNewlinePolicy::Keep;
  return style;
}

bool is_pod_start(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && white_space_at(text, end) == 0) {
    const auto ch = base::decode_utf8(text, end);
    end += ch.len == 0 ? 1 : ch.len;
  }
  static constexpr std::string_view kDirectives[] = {"=pod",  "=head1", "=head2", "=head3",    "=head4",
                                                     "=over", "=item",  "=back",  "=begin",    "=end",
                                                     "=for",  "=encoding", "=cut"};
  const std::string_view word = text.substr(0, end);
  return std::find(std::begin(kDirectives), std::end(kDirectives), word) != std::end(kDirectives);
}

bool is_format_declaration_start(std::string_view text) {
  constexpr std::string_view kFormat = "format";
  if (text.substr(0, kFormat.size()) != kFormat) return false;
  if (white_space_at(text, kFormat.size()) == 0) return false;
  return text.back() == '=';
}

bool contains_likely_heredoc_start(std::string_view line) {
  const std::size_t at = line.find("<<");
  if (at == std::string_view::npos) return false;
  std::size_t i = at + 2;
  if (i < line.size() && line[i] == '<') return false;
  i = skip_white_space(line, i);
  if (i < line.size() && line[i] == '~') ++i;
  i = skip_white_space(line, i);
  if (i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == '`')) ++i;
  if (i >= line.size()) return false;
  const char c = line[i];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::optional<FormatDiagnostic> NativeFormatter::validate_parse_only(std::string_view text) {
  const auto outcome = parser::parse(text);
  if (outcome.errors.empty()) return std::nullopt;
  const auto& first = outcome.errors.front();
  return FormatDiagnostic{std::string(kParseErrorCode),
                          "native formatting skipped because the source does not parse cleanly: " + first.display(),
                          point_at(text, first.location()), {}};
}

std::optional<FormatDiagnostic> NativeFormatter::validate_clean_parse(std::string_view text) {
  return check_clean(text, cut_lines(text), nullptr);
}

// The guards and the parse check over a whole text; `covered` receives the
// lines that multi-line tokens cover when the text passes.
std::optional<FormatDiagnostic> NativeFormatter::check_clean(std::string_view text, const std::vector<SourceLine>& lines,
                                                             std::vector<bool>* covered) {
  // The user is told the first construct: the earlier of the line tests'
  // and the tokens' findings.
  auto reason = line_guard(lines, [](std::size_t) { return true; });
  TokenFacts facts = scan_tokens(text, lines, std::nullopt);
  if (facts.reason && (!reason || facts.reason->offset < reason->offset)) reason = facts.reason;
  if (reason) return preserve_diagnostic(text, *reason, Scope::Document);
  if (covered) *covered = std::move(facts.covered);
  return validate_parse_only(text);
}

FormatResult NativeFormatter::format_document(std::string_view text) const {
  const auto lines = cut_lines(text);
  std::vector<bool> covered;
  if (auto diagnostic = check_clean(text, lines, &covered)) return refusal(text, std::move(*diagnostic));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    std::optional<std::string> replacement;
    if (!covered[i]) replacement = line_engine_(line.text, style_);
    out += replacement ? *replacement : line.text;
    out += line.line_break;
  }
  apply_final_newline(out, style_.final_newline);
  FormatResult result;
  // An unchanged text was checked above already.
  if (out != text) {
    if (auto diagnostic = validate_clean_parse(out))
      return refusal(text, preservation_diagnostic(*diagnostic, Scope::Document));
    result.edits.push_back({out, TextRange::whole_document(text)});
  }
  result.text = std::move(out);
  return result;
}

FormatResult NativeFormatter::format_range_result(std::string_view text, const FormatRange& range) const {
  NativeFormatStyle style = style_;
  style.final_newline = FinalNewlinePolicy::Keep;
  const auto lines = cut_lines(text);
  auto in_range = [&](std::size_t i) {
    return range.start_line <= i && (i < range.end_line || (i == range.end_line && range.end_character != 0));
  };
  auto reason = line_guard(lines, in_range);

  ByteSpan span{range.start_line < lines.size() ? lines[range.start_line].start : text.size(), text.size()};
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (in_range(i)) {
      span.end = lines[i].start + lines[i].text.size() + lines[i].line_break.size();
      break;
    }
  }
  const TokenFacts facts = scan_tokens(text, lines, span);
  if (facts.reason && (!reason || facts.reason->offset < reason->offset)) reason = facts.reason;
  if (reason) return refusal(text, preserve_diagnostic(text, *reason, Scope::Range));
  if (auto diagnostic = validate_parse_only(text)) return refusal(text, std::move(*diagnostic));

  FormatResult result;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    std::optional<std::string> replacement;
    if (in_range(i) && !facts.covered[i]) replacement = line_engine_(line.text, style);
    if (replacement && *replacement != line.text) {
      const auto row = static_cast<std::uint32_t>(i);
      result.edits.push_back({*replacement, {row, 0, row, utf16_len(line.text)}});
      out += *replacement;
    } else {
      out += line.text;
    }
    out += line.line_break;
  }
  if (!result.edits.empty()) {
    if (auto diagnostic = validate_parse_only(out))
      return refusal(text, preservation_diagnostic(*diagnostic, Scope::Range));
  }
  result.text = std::move(out);
  return result;
}

std::vector<FormatTextEdit> NativeFormatter::format_range(std::string_view text, const FormatRange& range,
                                                          FormatDiagnostic* refusal) const {
  FormatResult result = format_range_result(text, range);
  if (!result.diagnostics.empty()) {
    if (refusal) *refusal = std::move(result.diagnostics.front());
    return {};
  }
  if (!result.edits.empty()) return std::move(result.edits);
  // Nothing re-spaced: the editor's whitespace options still apply to the
  // range's lines.
  const auto lines = range_lines(text, range);
  if (!lines) return {};
  std::string adjusted;
  if (options_.trim_trailing_whitespace.value_or(false)) {
    // Line by line, so that the lines a multi-line token covers keep the
    // blanks that belong to it.
    const auto all = cut_lines(text);
    const auto covered = lines_inside_tokens(text, all);
    std::string trimmed;
    for (std::size_t i = lines->start_line; i <= lines->last_line; ++i) {
      if (i > lines->start_line) trimmed += '\n';
      trimmed += covered[i] ? all[i].text : base::trim_end(all[i].text, base::is_blank);
    }
    FormattingOptions rest = options_;
    rest.trim_trailing_whitespace = false;
    adjusted = apply_lsp_whitespace_options(trimmed, rest);
  } else {
    adjusted = apply_lsp_whitespace_options(lines->joined, options_);
  }
  while (!adjusted.empty() && adjusted.back() == '\n') adjusted.pop_back();
  if (adjusted == lines->joined) return {};
  return {{std::move(adjusted), {lines->start_line, 0, lines->last_line, lines->last_line_utf16}}};
}

std::string apply_whitespace_options_outside_tokens(std::string_view text, const FormattingOptions& options) {
  if (!options.trim_trailing_whitespace.value_or(false)) return apply_lsp_whitespace_options(text, options);
  const auto lines = cut_lines(text);
  const auto covered = lines_inside_tokens(text, lines);
  std::string trimmed;
  trimmed.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blanks before a CR LF stay, as the whole-text trim leaves them.
    const bool trim = !covered[i] && lines[i].line_break != "\r\n";
    trimmed += trim ? base::trim_end(lines[i].text, base::is_blank) : lines[i].text;
    trimmed += lines[i].line_break;
  }
  FormattingOptions rest = options;
  rest.trim_trailing_whitespace = false;
  return apply_lsp_whitespace_options(trimmed, rest);
}

std::optional<RangeLines> range_lines(std::string_view text, const FormatRange& range) {
  const auto lines = cut_lines(text);
  const std::size_t n = lines.size();
  const std::size_t last = std::min<std::size_t>(n == 0 ? 0 : n - 1, range.end_line);
  if (range.start_line >= n || last < range.start_line) return std::nullopt;
  RangeLines out;
  out.start_line = range.start_line;
  out.last_line = static_cast<std::uint32_t>(last);
  out.last_line_utf16 = utf16_len(lines[last].text);
  for (std::size_t i = range.start_line; i <= last; ++i) {
    if (i > range.start_line) out.joined += '\n';
    out.joined += lines[i].text;
  }
  return out;
}

} // namespace vandrel::ide::format

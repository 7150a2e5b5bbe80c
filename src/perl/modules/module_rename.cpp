// Module rename planning. Each line is rewritten by a fixed sequence of
// steps per (old, new) name pair; the line remembers where it inserted new
// names so that no later step rewrites them again and the final scan for
// mentions left alone does not mistake them for old ones.
#include "perl/modules/module_rename.hpp"

#include "base/byte_span.hpp"
#include "base/text.hpp"
#include "perl/modules/import_head.hpp"
#include "perl/modules/module_text.hpp"
#include "perl/modules/module_token.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace vandrel::perl {
namespace mt = module_text;
using base::ByteSpan;

namespace {

// ---- a line being rewritten ----------------------------------------------

struct Inserted {
  std::size_t start;
  std::size_t end;
  std::size_t replaced_len; // length of the text it took the place of
};

class LineState {
public:
  explicit LineState(std::string_view line) : text_(line) {}

  const std::string& text() const { return text_; }

  bool overlaps_inserted(std::size_t start, std::size_t end) const {
    for (const auto& s : inserted_) {
      if (start < s.end && s.start < end) return true;
    }
    return false;
  }

  // Replaces sorted, non-overlapping ranges (none inside an inserted span).
  void replace(const std::vector<ByteSpan>& ranges, std::string_view with) {
    std::string out;
    out.reserve(text_.size() + ranges.size() * with.size());
    std::vector<Inserted> spans;
    std::size_t copied = 0;
    std::size_t next_old = 0;
    const auto copy_gap = [&](std::size_t gap_end) {
      const std::size_t base = out.size();
      while (next_old < inserted_.size() && inserted_[next_old].start < gap_end) {
        const auto& s = inserted_[next_old++];
        spans.push_back({base + s.start - copied, base + s.end - copied, s.replaced_len});
      }
      out.append(text_, copied, gap_end - copied);
    };
    for (const auto& r : ranges) {
      copy_gap(r.start);
      const std::size_t at = out.size();
      out.append(with);
      spans.push_back({at, out.size(), r.len()});
      copied = r.end;
    }
    copy_gap(text_.size());
    text_ = std::move(out);
    inserted_ = std::move(spans);
  }

  // Offset in the line before any rewrite of a position outside inserted spans.
  std::size_t original_offset(std::size_t pos) const {
    std::size_t grown = 0, shrunk = 0;
    for (const auto& s : inserted_) {
      if (s.end > pos) break;
      grown += s.end - s.start;
      shrunk += s.replaced_len;
    }
    return pos + shrunk - grown;
  }

private:
  std::string text_;
  std::vector<Inserted> inserted_; // sorted by start
};

// Rewrites every standalone occurrence of `old_p` that is not new text;
// true when there was one.
bool replace_standalone(LineState& st, std::string_view old_p, std::string_view new_p) {
  std::vector<ByteSpan> hits;
  ModuleTokenRangeIter it(st.text(), old_p);
  for (auto hit = it.next(); hit; hit = it.next()) {
    if (!st.overlaps_inserted(hit->start, hit->end)) hits.push_back(*hit);
  }
  if (hits.empty()) return false;
  st.replace(hits, new_p);
  return true;
}

// ---- strings and comments -------------------------------------------------

// Quote and comment state along one line: `'` or `"` opens a string closed
// by the same character, `\` escapes inside strings, `#` outside strings
// comments out the rest. Positions must be asked in increasing order.
class QuoteScanner {
public:
  explicit QuoteScanner(std::string_view text) : text_(text) {}

  MentionContext context_at(std::size_t pos) {
    while (pos_ < pos && pos_ < text_.size() && !in_comment_) {
      const char c = text_[pos_];
      if (quote_ != 0) {
        if (c == '\\') {
          ++pos_;
        } else if (c == quote_) {
          quote_ = 0;
        }
      } else if (c == '\'' || c == '"') {
        quote_ = c;
      } else if (c == '#') {
        in_comment_ = true;
      }
      ++pos_;
    }
    if (in_comment_) return MentionContext::Comment;
    return quote_ != 0 ? MentionContext::String : MentionContext::Code;
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char quote_ = 0;
  bool in_comment_ = false;
};

// ---- small text tests -----------------------------------------------------

bool is_sigil(char c) { return c == '$' || c == '@' || c == '%' || c == '&' || c == '*'; }

// True when text[pos] is the name right after `use`, `no`, `require` or
// `package`: there the longer name is another module, not a qualified name.
bool is_statement_head(std::string_view text, std::size_t pos) {
  std::size_t k = pos;
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k == pos) return false;
  for (std::string_view kw : {"use", "no", "require", "package"}) {
    if (k < kw.size() || text.substr(k - kw.size(), kw.size()) != kw) continue;
    const std::size_t b = k - kw.size();
    if (b == 0) return true;
    const char before = text[b - 1];
    if (!mt::is_ident_char(before) && !is_sigil(before) && before != ':' && before != '>' && before != '-') return true;
  }
  return false;
}

// The line, after leading white space, begins with `word` followed by one of
// the characters in `followers` or the end of the text.
bool starts_with_word(std::string_view text, std::string_view word, std::string_view followers) {
  const std::string_view lead = base::trim_start(text, base::unicode_white_space);
  if (!lead.starts_with(word)) return false;
  return lead.size() == word.size() || followers.find(lead[word.size()]) != std::string_view::npos;
}

// ---- the steps ------------------------------------------------------------

// `use Old::Name ...`, `require Old::Name`, `use parent/base ... Old::Name`.
bool rewrite_import_heads(LineState& st, std::string_view old_p, std::string_view new_p) {
  const std::string text = st.text();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t semi = std::min(text.find(';', start), text.size());
    const std::string_view piece = base::trim(std::string_view(text).substr(start, semi - start), base::unicode_white_space);
    start = semi + 1;
    if (piece.empty()) continue;
    const auto head = parse_module_import_head(piece);
    if (!head) continue;
    if ((head->head_kind == ImportHeadKind::Use || head->head_kind == ImportHeadKind::Require) &&
        head->module == old_p) {
      return replace_standalone(st, old_p, new_p);
    }
    if (head->head_kind == ImportHeadKind::UseParent || head->head_kind == ImportHeadKind::UseBase) {
      if (ModuleTokenRangeIter(piece, old_p).next()) return replace_standalone(st, old_p, new_p);
    }
  }
  return false;
}

// `require Old::Name` / `use` / `no` / `package` anywhere in the code of a
// line, as in `eval { require Old::Name; 1 }` or `{ package Old::Name; ... }`,
// where the import-head step (which reads statements from the line start)
// does not see them.
bool rewrite_keyword_heads(LineState& st, std::string_view old_p, std::string_view new_p) {
  if (new_p.empty()) return false;
  const std::string_view text = st.text();
  QuoteScanner quotes(text);
  std::vector<ByteSpan> hits;
  ModuleTokenRangeIter it(text, old_p);
  for (auto hit = it.next(); hit; hit = it.next()) {
    if (!is_statement_head(text, hit->start) || st.overlaps_inserted(hit->start, hit->end)) continue;
    if (quotes.context_at(hit->start) == MentionContext::Code) hits.push_back(*hit);
  }
  if (hits.empty()) return false;
  st.replace(hits, new_p);
  return true;
}

// `Old::Name::func`, `$Old::Name::VERSION` (and the `'` forms) in code.
bool rewrite_qualified_names(LineState& st, std::string_view old_p, std::string_view new_p) {
  if (new_p.empty()) return false;
  bool changed = false;
  for (std::string_view sep : {std::string_view("::"), std::string_view("'")}) {
    const std::string from = std::string(old_p) + std::string(sep);
    const std::string_view text = st.text();
    if (from.size() > text.size()) continue;
    QuoteScanner quotes(text);
    std::vector<ByteSpan> hits;
    std::size_t pos = 0;
    while (true) {
      const auto at = text.find(from, pos);
      if (at == std::string_view::npos) break;
      const std::size_t end = at + from.size();
      const char32_t before = mt::char_before(text, at);
      const bool left_free = at == 0 || !(before == '_' || before == ':' || mt::is_alphanumeric(before));
      const bool right_ok = end < text.size() && (text[end] == '_' || mt::is_letter(mt::char_at(text, end)));
      if (left_free && right_ok && quotes.context_at(at) == MentionContext::Code && !is_statement_head(text, at) &&
          !st.overlaps_inserted(at, at + old_p.size())) {
        hits.push_back({at, at + old_p.size()});
        pos = end;
      } else {
        pos = at + 1;
      }
    }
    if (!hits.empty()) {
      st.replace(hits, new_p);
      changed = true;
    }
  }
  return changed;
}

// `Old::Name->method` and `Old::Name::->method` in code. A sigil in front
// makes it a variable of another package (`$Old::Name->x`), so it stays.
bool rewrite_class_method_calls(LineState& st, std::string_view old_p, std::string_view new_p) {
  if (new_p.empty() || old_p.empty()) return false;
  const std::string_view text = st.text();
  QuoteScanner quotes(text);
  std::vector<ByteSpan> hits;
  for (auto at = text.find(old_p); at != std::string_view::npos; at = text.find(old_p, at + 1)) {
    if (at > 0) {
      const char before = text[at - 1];
      if (mt::is_ident_char(before) || before == ':' || is_sigil(before)) continue;
      if (before == '\'' && at >= 2 && mt::is_ident_char(text[at - 2])) continue;
    }
    std::size_t k = at + old_p.size();
    if (text.substr(k, 2) == "::") k += 2;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (text.substr(k, 2) != "->") continue;
    if (quotes.context_at(at) != MentionContext::Code || st.overlaps_inserted(at, at + old_p.size())) continue;
    if (!hits.empty() && hits.back().end > at) continue;
    hits.push_back({at, at + old_p.size()});
  }
  if (hits.empty()) return false;
  st.replace(hits, new_p);
  return true;
}

// Mentions of `old_p` still in the line after every step: standalone names,
// qualified names and bare `Old::Name::` that were not rewritten.
void collect_left_alone(const LineState& st, std::string_view old_p, std::size_t line,
                        std::vector<ModuleMention>& out) {
  const std::string_view text = st.text();
  QuoteScanner quotes(text);
  for (auto at = text.find(old_p); at != std::string_view::npos; at = text.find(old_p, at + 1)) {
    const std::size_t end = at + old_p.size();
    bool sigil = false;
    if (at > 0) {
      const char before = text[at - 1];
      if (mt::is_ident_char(before) || before == ':') continue;
      if (before == '\'' && at >= 2 && mt::is_ident_char(text[at - 2])) continue;
      sigil = is_sigil(before);
    }
    bool separated = false; // followed by `::` or an old-style separator
    bool qualified = false; // ... and a further name
    if (end < text.size()) {
      const char after = text[end];
      if (after == ':') {
        if (text.substr(end, 2) != "::") continue;
        separated = true;
        qualified = end + 2 < text.size() && mt::is_ident_start(text[end + 2]);
      } else if (after == '\'' && end + 1 < text.size() && mt::is_ident_start(text[end + 1])) {
        separated = qualified = true;
      } else if (mt::is_ident_char(after)) {
        continue;
      }
    }
    if (sigil && !separated) continue; // `$Old::Name` is a variable of package Old
    if (qualified) {
      // `Old::Name::Sub::x` and a quoted `'Old::Name::Sub'` name another
      // module; `Old::Name::func` and `$Old::Name::Config` do not.
      const std::size_t seg = end + (text[end] == ':' ? 2 : 1);
      std::size_t seg_end = seg;
      bool lower = false;
      while (seg_end < text.size() && mt::is_ident_char(text[seg_end])) {
        lower |= text[seg_end] >= 'a' && text[seg_end] <= 'z';
        ++seg_end;
      }
      const bool deeper = (text.substr(seg_end, 2) == "::" && seg_end + 2 < text.size() &&
                           mt::is_ident_start(text[seg_end + 2])) ||
                          (seg_end + 1 < text.size() && text[seg_end] == '\'' && mt::is_ident_start(text[seg_end + 1]));
      const bool package_like = !sigil && text[seg] >= 'A' && text[seg] <= 'Z' && lower;
      if (deeper || package_like || is_statement_head(text, at)) continue;
    }
    if (st.overlaps_inserted(at, end)) continue;
    const MentionContext context = quotes.context_at(at);
    out.push_back({line, st.original_offset(at), st.original_offset(at) + old_p.size(), context});
  }
}

std::string old_style(std::string_view normal) { return base::replace_all(normal, "::", "'"); }

} // namespace

ModuleRenamePlan plan_module_rename_edits(std::string_view text, std::string_view old_name,
                                          std::string_view new_name) {
  ModuleRenamePlan plan;
  if (text.empty() || old_name.empty() || old_name == new_name) return plan;

  const std::string old_normal = base::replace_all(old_name, "'", "::");
  const std::string new_normal = base::replace_all(new_name, "'", "::");
  std::vector<std::pair<std::string, std::string>> pairs{{old_normal, new_normal}};
  const std::string old_legacy = old_style(old_normal);
  const std::string new_legacy = old_style(new_normal);
  if (old_legacy != old_normal || new_legacy != new_normal) pairs.emplace_back(old_legacy, new_legacy);

  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, nl - start);
    if (nl < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = nl + 1;

    LineState st(line);
    bool fired = false;
    for (const auto& [old_p, new_p] : pairs) {
      fired |= rewrite_import_heads(st, old_p, new_p);
      if (starts_with_word(st.text(), "extends", " (") || starts_with_word(st.text(), "with", " (")) {
        fired |= replace_standalone(st, old_p, new_p);
      }
      if (st.text().find("@ISA") != std::string::npos) fired |= replace_standalone(st, old_p, new_p);
      fired |= rewrite_qualified_names(st, old_p, new_p);
      fired |= rewrite_class_method_calls(st, old_p, new_p);
      fired |= rewrite_keyword_heads(st, old_p, new_p);
      if (base::trim_start(st.text(), base::unicode_white_space).starts_with("package ")) fired |= replace_standalone(st, old_p, new_p);
    }
    if (fired) plan.edits.push_back({line_no, 0, line.size(), st.text()});

    const std::size_t first_mention = plan.left_alone.size();
    for (const auto& [old_p, new_p] : pairs) {
      if (old_p != new_p) collect_left_alone(st, old_p, line_no, plan.left_alone);
    }
    std::sort(plan.left_alone.begin() + static_cast<std::ptrdiff_t>(first_mention), plan.left_alone.end(),
              [](const ModuleMention& a, const ModuleMention& b) { return a.start_col < b.start_col; });
    ++line_no;
  }
  return plan;
}

std::string apply_module_rename_edits(std::string_view text, std::span<const ModuleLineEdit> edits) {
  // Line contents and whether each ends in "\r\n" (its `\r` is kept).
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      crlf.push_back(false);
      break;
    }
    std::string_view content = text.substr(start, nl - start);
    const bool cr = content.ends_with('\r');
    if (cr) content.remove_suffix(1);
    lines.emplace_back(content);
    crlf.push_back(cr);
    start = nl + 1;
  }

  std::vector<ModuleLineEdit> sorted(edits.begin(), edits.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ModuleLineEdit& a, const ModuleLineEdit& b) { return a.line < b.line; });
  for (const auto& edit : sorted) {
    if (edit.line < lines.size()) lines[edit.line] = edit.new_text;
  }

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
    if (crlf[i]) out += '\r';
  }
  return out;
}

} // namespace vandrel::perl

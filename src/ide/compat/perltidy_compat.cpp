// The perltidy profile classifier and its Markdown report. Names are matched
// exactly: perltidy's own abbreviations and negations are deliberately not
// expanded, so the report shows what the native formatter really recognises.
#include "ide/compat/perltidy_compat.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/compat/report_common.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace vandrel::ide::compat {
namespace {

// Turns a perltidy profile into a list of classified options and a suggested native formatter
// table. The text is cut into words, the words are paired into options and values, and an option
// takes its classification from the first row that names it. The options are then walked in
// profile order to count them and to write the supported ones into the suggestion, so a later
// option overrides an earlier one. The renderer only reads the finished report. The class rows and
// the flag rows share option names and have to be changed together.
constexpr std::string_view kSupported = "supported";

// Several spellings share a row, so short and long forms get the same classification and note.
// Empty slots match nothing, because an option name taken from a profile starts with a minus.
struct ClassRow {
  std::array<std::string_view, 6> names; // unused slots stay empty
  std::string_view classification;
  std::optional<std::string_view> native_field;
  std::string_view note;
};

// Rows are tried in order; a name in none of them is an unknown option.
constexpr std::array<ClassRow, 11> kClassRows{{
    {{"-l", "--maximum-line-length"}, kSupported, "format.line_width",
     "maps directly to the native formatter line width"},
    {{"-i", "--indent-columns"}, kSupported, "format.indent_width",
     "maps directly to native formatter indentation width"},
    {{"-t", "-nt", "--tabs", "--notabs"}, kSupported, "format.use_tabs",
     "maps directly to native formatter tab indentation"},
    {{"-ce", "-nce", "--cuddled-else", "--nocuddled-else"}, kSupported, "format.else_placement",
     "maps to native formatter else placement for supported simple block layouts"},
    {{"-bl", "-bar", "--opening-brace-on-new-line", "--opening-brace-always-on-right"}, kSupported,
     "format.brace_placement", "maps to native formatter brace placement for supported simple block layouts"},
    {{"-sok", "-nsok", "--space-after-keyword", "--nospace-after-keyword"}, kSupported, "format.keyword_spacing",
     "maps to native formatter keyword spacing for supported simple control-flow headers"},
    {{"-atc", "-natc", "--add-trailing-commas", "--no-add-trailing-commas"}, kSupported, "format.trailing_comma",
     "maps to native formatter trailing comma policy for wrapped calls, lists, and hashes"},
    {{"-pbp", "-gnu", "--perl-best-practices", "--gnu-style"}, kApproximated, std::nullopt,
     "native formatter can map individual style settings but not full preset profiles yet"},
    {{"-q", "-st", "-se", "--quiet", "--standard-output", "--standard-error-output"}, kUnsupportedSafe, std::nullopt,
     "perltidy execution/output flag does not affect native formatting style"},
    {{"-ci", "--block-comment-indentation"}, kExternalOnly, std::nullopt,
     "comment-aware native formatting is not yet configurable"},
    {{"-val", "-nval", "--vertical-alignment", "--novertical-alignment"}, kExternalOnly, std::nullopt,
     "native formatter intentionally avoids alignment policy today"},
}};

constexpr std::string_view kUnknownNote =
    "unknown style option is not applied by native formatter and may require external compatibility mode";

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// perltidy reads a maximum line length of 0 as "no limit".
constexpr std::string_view kNoLineLimitNote =
    "0 means no line-length limit in perltidy; the native formatter then applies no width limit";

// Only a value that parses and equals 0 counts. A missing or malformed one keeps the normal note,
// so "-l 0" and "-l abc" read differently in the report.
bool is_zero_line_length(std::string_view option, const std::optional<std::string>& value) {
  if (option != "-l" && option != "--maximum-line-length") return false;
  if (!value) return false;
  const auto n = base::parse_unsigned_decimal(*value, std::numeric_limits<std::uint32_t>::max());
  return n && *n == 0;
}

// An option found in no row is kept as external-only, so a word that starts with a minus does not
// drop out of the report.
PerltidyCompatOption classify(std::string option, std::optional<std::string> value) {
  for (const auto& row : kClassRows) {
    if (std::find(row.names.begin(), row.names.end(), option) != row.names.end()) {
      // Chosen before the moves below, since it reads both the option and its value.
      const std::string_view note = is_zero_line_length(option, value) ? kNoLineLimitNote : row.note;
      return {std::move(option), std::move(value), row.classification, row.native_field, note};
    }
  }
  return {std::move(option), std::move(value), kExternalOnly, std::nullopt, kUnknownNote};
}

// The profile's words: comments cut at the first "#" of a line, split at
// Unicode white space. Line boundaries do not separate options from values.
std::vector<std::string_view> profile_words(std::string_view text) {
  // The words are views into the given text and are valid only as long as that text is; the
  // classifier copies what it keeps into strings.
  std::vector<std::string_view> words;
  std::size_t line_start = 0;
  // The bound includes the end itself, so empty text, or text that ends in a line feed, goes
  // through one last empty line, which gives no words.
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cut also works in the middle of a word: "-l=80#wide" leaves "-l=80".
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::size_t i = 0;
    // The npos value means that no word is open. In "-l 80" a word opens at 0, the blank at 2
    // closes it, and the next one opens at 3.
    std::size_t word_start = std::string_view::npos;
    while (i < line.size()) {
      const auto c = base::decode_utf8(line, i);
      if (base::is_unicode_white_space(c.cp)) {
        if (word_start != std::string_view::npos) words.push_back(line.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      } else if (word_start == std::string_view::npos) {
        word_start = i;
      }
      i += c.len;
    }
    // A word that reaches the end of the line has no white space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
    if (last) break;
    line_start = line_end + 1;
  }
  return words;
}

// Names that may take the following word as their value. The comment indentation is listed
// although it is not applied, so that its number shows in the report instead of being passed over
// as a stray word.
bool takes_value(std::string_view name) {
  return is_one_of(name, {"-l", "-i", "-ci", "--indent-columns", "--maximum-line-length",
                          "--block-comment-indentation"});
}

// An unsigned 32-bit decimal: one optional "+", then only ASCII digits.
std::optional<std::uint32_t> parse_u32(const std::optional<std::string>& value) {
  // A missing value and a malformed one both give none, and apply_supported() then lists the
  // option as invalid.
  if (!value) return std::nullopt;
  const auto n = base::parse_unsigned_decimal(*value, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Ties an option name to the suggestion field it sets through a pointer to member, so a new flag
// needs a row here and no further branch.
struct FlagRow {
  std::string_view name;
  std::optional<bool> PerltidyNativeConfigSuggestion::*field;
  bool value;
};

// The names have to agree with the supported flags in the class rows: one that is supported there
// but missing here would be counted as supported and yet change nothing in the suggestion.
constexpr std::array<FlagRow, 20> kFlags{{
    {"-t", &PerltidyNativeConfigSuggestion::tabs, true},
    {"--tabs", &PerltidyNativeConfigSuggestion::tabs, true},
    {"-nt", &PerltidyNativeConfigSuggestion::tabs, false},
    {"--notabs", &PerltidyNativeConfigSuggestion::tabs, false},
    {"-bl", &PerltidyNativeConfigSuggestion::opening_brace_on_new_line, true},
    {"--opening-brace-on-new-line", &PerltidyNativeConfigSuggestion::opening_brace_on_new_line, true},
    {"-bar", &PerltidyNativeConfigSuggestion::opening_brace_on_new_line, false},
    {"--opening-brace-always-on-right", &PerltidyNativeConfigSuggestion::opening_brace_on_new_line, false},
    {"-ce", &PerltidyNativeConfigSuggestion::cuddled_else, true},
    {"--cuddled-else", &PerltidyNativeConfigSuggestion::cuddled_else, true},
    {"-nce", &PerltidyNativeConfigSuggestion::cuddled_else, false},
    {"--nocuddled-else", &PerltidyNativeConfigSuggestion::cuddled_else, false},
    {"-sok", &PerltidyNativeConfigSuggestion::space_after_keyword, true},
    {"--space-after-keyword", &PerltidyNativeConfigSuggestion::space_after_keyword, true},
    {"-nsok", &PerltidyNativeConfigSuggestion::space_after_keyword, false},
    {"--nospace-after-keyword", &PerltidyNativeConfigSuggestion::space_after_keyword, false},
    {"-atc", &PerltidyNativeConfigSuggestion::add_trailing_commas, true},
    {"--add-trailing-commas", &PerltidyNativeConfigSuggestion::add_trailing_commas, true},
    {"-natc", &PerltidyNativeConfigSuggestion::add_trailing_commas, false},
    {"--no-add-trailing-commas", &PerltidyNativeConfigSuggestion::add_trailing_commas, false},
}};

// Expects an option already classified as supported. A flag overwrites what an earlier one set, so
// "-t -nt" ends with tabs off.
void apply_supported(const PerltidyCompatOption& option, PerltidyNativeConfigSuggestion& s) {
  // A null member pointer means that the option takes no number and goes on to the flag table.
  std::optional<std::uint32_t> PerltidyNativeConfigSuggestion::*number = nullptr;
  if (option.option == "-l" || option.option == "--maximum-line-length")
    number = &PerltidyNativeConfigSuggestion::maximum_line_length;
  else if (option.option == "-i" || option.option == "--indent-columns")
    number = &PerltidyNativeConfigSuggestion::indent_columns;
  // With "-l 100 -l wide" the width stays 100 and "-l" is listed as invalid. A bare "-l" is
  // invalid too, since it has no value to parse.
  if (number) {
    // A bad value keeps what an earlier occurrence set.
    if (auto n = parse_u32(option.value)) s.*number = *n;
    else push_unique(s.invalid_values, option.option);
    return;
  }
  for (const auto& flag : kFlags) {
    if (flag.name == option.option) {
      s.*(flag.field) = flag.value; // a value given with a flag is ignored
      return;
    }
  }
}

// An unset field writes no line, so an option the profile did not mention does not become a
// setting. False is written out, because it is a choice of its own.
void append_bool(std::string& out, std::string_view key, const std::optional<bool>& v) {
  if (!v) return;
  out.append(key).append(" = ").append(*v ? "true" : "false").append("\n");
}

// Zero is a set value and is written; only a missing one leaves the line out.
void append_number(std::string& out, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (!v) return;
  out.append(key).append(" = ").append(std::to_string(*v)).append("\n");
}

// Writes nothing for an empty list, so the renderer can call it for each kind of note without
// checking.
void append_note(std::string& out, std::string_view label, const std::vector<std::string>& names) {
  if (names.empty()) return;
  out.append("- ").append(label).append(": `");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.append("`, `");
    out.append(names[i]);
  }
  out.append("`\n");
}

} // namespace

// Accepts any text: words without a leading minus are passed over, and bad numbers end up among
// the invalid values. Names are not split from digits, so "-l=80" and "-l 80" set the line width
// while "-l80" is an unknown option.
PerltidyCompatReport classify_perltidy_profile(std::string_view profile_text) {
  PerltidyCompatReport report;
  const auto words = profile_words(profile_text);
  // The step is taken in the body, as an option with a separate value uses up two words.
  for (std::size_t i = 0; i < words.size();) {
    const std::string_view word = words[i];
    // Reading the first character relies on profile_words(), which yields no empty words.
    if (word.front() != '-') {
      ++i; // stray words are not reported anywhere
      continue;
    }
    // Tested first, so a value joined by an equals sign is taken for any option. Only the first
    // sign splits: "-x=a=b" has the value "a=b".
    if (const auto eq = word.find('='); eq != std::string_view::npos) {
      report.options.push_back(classify(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1))));
      ++i;
      continue;
    }
    // The next word is taken only if it does not start with a minus. In "-l -i 4" the "-l" stays
    // without a value and "-i" gets 4; a negative number after "-l" becomes an option of its own.
    if (takes_value(word) && i + 1 < words.size() && words[i + 1].front() != '-') {
      report.options.push_back(classify(std::string(word), std::string(words[i + 1])));
      i += 2;
      continue;
    }
    report.options.push_back(classify(std::string(word), std::nullopt));
    ++i;
  }

  auto& s = report.suggestion;
  // The four counters add up to the number of options. They count repeats, while the name lists do
  // not: "-pbp -pbp" gives 2 approximated options and one preset in the notes.
  for (const auto& option : report.options) {
    if (option.classification == kSupported) {
      ++report.supported;
      apply_supported(option, s);
    } else if (option.classification == kApproximated) {
      ++report.approximated;
      push_unique(s.approximated_presets, option.option);
    } else if (option.classification == kUnsupportedSafe) {
      ++report.unsupported_safe;
      push_unique(s.ignored_options, option.option);
    } else {
      ++report.external_only;
      push_unique(s.external_only_options, option.option);
    }
  }
  report.total_options = report.options.size();
  return report;
}

// The TOML block has its engine line even when the profile sets nothing that is supported; the
// other keys appear only for fields that were set.
std::string render_perltidy_compat_markdown(std::string_view profile_label, const PerltidyCompatReport& report) {
  const auto& s = report.suggestion;
  std::string out;
  out.append("# Native Format Perltidy Compatibility\n\n");
  out.append("- Profile: `").append(profile_label).append("`\n");
  out.append("- Options checked: ").append(std::to_string(report.total_options)).append("\n");
  out.append("- Supported: ").append(std::to_string(report.supported)).append("\n");
  out.append("- Approximated: ").append(std::to_string(report.approximated)).append("\n");
  out.append("- Unsupported safe: ").append(std::to_string(report.unsupported_safe)).append("\n");
  out.append("- External-only: ").append(std::to_string(report.external_only)).append("\n\n");

  out.append("## Suggested Native Formatter Config\n\n");
  out.append("```toml\n[formatting]\n");
  out.append("engine = \"").append(s.engine).append("\"\n");
  append_number(out, "perltidy_maximum_line_length", s.maximum_line_length);
  append_number(out, "perltidy_indent_columns", s.indent_columns);
  append_bool(out, "perltidy_tabs", s.tabs);
  append_bool(out, "perltidy_opening_brace_on_new_line", s.opening_brace_on_new_line);
  append_bool(out, "perltidy_cuddled_else", s.cuddled_else);
  append_bool(out, "perltidy_space_after_keyword", s.space_after_keyword);
  append_bool(out, "perltidy_add_trailing_commas", s.add_trailing_commas);
  out.append("```\n\n");

  // The heading is printed only when at least one of the four lists has an entry; append_note()
  // then leaves out the empty ones.
  if (!s.invalid_values.empty() || !s.ignored_options.empty() || !s.approximated_presets.empty() ||
      !s.external_only_options.empty()) {
    out.append("Migration notes:\n");
    append_note(out, "invalid values", s.invalid_values);
    append_note(out, "ignored execution/output options", s.ignored_options);
    append_note(out, "approximated presets", s.approximated_presets);
    append_note(out, "external-only options", s.external_only_options);
    out.append("\n");
  }

  out.append("| Option | Value | Classification | Native field | Note |\n");
  out.append("| --- | --- | --- | --- | --- |\n");
  // One row for each option as it occurred, repeats included, so the rows can be followed along
  // the profile.
  for (const auto& o : report.options) {
    out.append("| `").append(o.option).append("` | ");
    // Both arms are views, so the text is not copied first; a missing value leaves an empty cell.
    out.append(o.value ? std::string_view(*o.value) : std::string_view()).append(" | ");
    out.append(o.classification).append(" | ");
    out.append(o.native_field.value_or(std::string_view())).append(" | ");
    out.append(o.note).append(" |\n");
  }
  return out;
}

} // namespace vandrel::ide::compat

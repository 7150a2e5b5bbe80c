#include "ide/completion/sources/packages/auto_import.hpp"

#include "base/text.hpp"
#include "ide/completion/sources.hpp"

#include "base/white_space.hpp"

#include <algorithm>

namespace vandrel::ide::completion {

namespace {

struct AutoImportLine {
  std::string_view text; // without its line end
  std::size_t start = 0;
  std::size_t next = 0; // just past its line feed (or the text's end)
};

// The text's lines, split only as far as they are asked for: the head of a
// long document is read without splitting the rest.
class AutoImportLines {
public:
  explicit AutoImportLines(std::string_view text) : text_(text) {}
  // Whether line `index` exists (splitting up to it).
  bool has(std::size_t index) {
    while (lines_.size() <= index && from_ < text_.size()) {
      const auto nl = text_.find('\n', from_);
      const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
      std::string_view line = text_.substr(from_, end - from_);
      if (line.ends_with('\r')) line.remove_suffix(1);
      const std::size_t next = nl == std::string_view::npos ? text_.size() : nl + 1;
      lines_.push_back({line, from_, next});
      from_ = next;
    }
    return index < lines_.size();
  }
  const AutoImportLine& operator[](std::size_t index) const { return lines_[index]; }

private:
  std::string_view text_;
  std::size_t from_ = 0;
  std::vector<AutoImportLine> lines_;
};

// Whether `line` starts with the keyword `word` and blank space after it
// (perl takes a tab there as well as a space).
bool auto_import_is_word_start(std::string_view line, std::string_view word) {
  return line.size() > word.size() + 1 && line.starts_with(word) &&
         (line[word.size()] == ' ' || line[word.size()] == '\t');
}

// The offset just past the line on which the statement starting at `from`
// ends: at its first ";" (or, for a block package, "{") outside quotes,
// brackets and comments. npos when the text ends first.
std::size_t auto_import_statement_end(std::string_view text, std::size_t from, bool package_line) {
  char quote = 0;
  bool escaped = false;
  int depth = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '#') {
      const auto nl = text.find('\n', i);
      if (nl == std::string_view::npos) return std::string_view::npos;
      i = nl;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == '{') {
      if (package_line && depth == 0) return i;
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == ';' && depth <= 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

} // namespace

bool document_loads_module(std::string_view text, std::string_view module) {
  return AutoImportPlan(text).loads(module);
}

bool AutoImportPlan::loads(std::string_view module) {
  if (module.empty()) return false;
  if (!loaded_) {
    loaded_.emplace();
    // One pass over the lines without keeping them: most lines of a long
    // document start with something other than `use` or `require`, which
    // their first visible ASCII character tells.
    std::size_t from = 0;
    while (from < text_.size()) {
      const auto nl = text_.find('\n', from);
      const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
      std::string_view line = text_.substr(from, end - from);
      from = nl == std::string_view::npos ? text_.size() : nl + 1;
      std::size_t lead = 0;
      while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
      if (lead < line.size()) {
        const char first = line[lead];
        if (first > ' ' && first < 0x7F && first != 'u' && first != 'r') continue;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      const std::string_view trimmed = base::trim(line, base::unicode_white_space);
      std::string_view rest;
      if (auto_import_is_word_start(trimmed, "use")) rest = trimmed.substr(4);
      else if (auto_import_is_word_start(trimmed, "require")) rest = trimmed.substr(8);
      else continue;
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
      loaded_->push_back(rest);
    }
  }
  if (const auto known = answers_.find(module); known != answers_.end()) return known->second;
  bool found = false;
  for (const std::string_view rest : *loaded_) {
    if (!rest.starts_with(module)) continue;
    const char after = rest.size() == module.size() ? ' ' : rest[module.size()];
    if (after == '\t' || after == ' ' || after == '(' || after == ';') {
      found = true;
      break;
    }
  }
  answers_.emplace(std::string(module), found);
  return found;
}

std::optional<AdditionalEdit> AutoImportPlan::edit(std::string_view module) {
  if (module.empty() || loads(module)) return std::nullopt;
  if (!offset_) offset_ = auto_import_insertion_offset(text_);
  std::string line = "use ";
  line += module;
  line += ";\n";
  return AdditionalEdit{*offset_, *offset_, std::move(line)};
}

std::vector<AdditionalEdit> AutoImportPlan::edits(std::optional<std::string_view> module,
                                                  std::string_view current_package) {
  if (!module || module->empty() || *module == "main" || *module == current_package) return {};
  if (auto made = edit(*module)) return {std::move(*made)};
  return {};
}

std::size_t auto_import_insertion_offset(std::string_view text) {
  AutoImportLines lines(text);
  std::size_t floor = 0;
  if (lines.has(0) && lines[0].text.starts_with("#!")) floor = lines[0].next;
  std::size_t last_use = std::string_view::npos;
  std::size_t last_package = std::string_view::npos;
  for (std::size_t index = 0; lines.has(index); ++index) {
    const std::string_view trimmed = base::trim(lines[index].text, base::unicode_white_space);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const bool use_line = trimmed.starts_with("use ") || trimmed.starts_with("require ");
    const bool package_line = trimmed.starts_with("package ");
    if (!use_line && !package_line) break;
    const std::size_t statement_start = lines[index].start + (trimmed.data() - lines[index].text.data());
    const std::size_t end = auto_import_statement_end(text, statement_start, package_line);
    if (end == std::string_view::npos) break; // an unfinished statement: nothing after it is safe
    // The line holding the statement's end.
    std::size_t end_line = index;
    while (lines.has(end_line + 1) && lines[end_line].next <= end) ++end_line;
    const std::size_t after = lines[end_line].next;
    // A statement followed by code on its own last line leaves that line alone.
    const std::string_view tail =
        base::trim(text.substr(end + 1, lines[end_line].start + lines[end_line].text.size() - end - 1), base::unicode_white_space);
    const std::size_t offset = tail.empty() || tail.starts_with('#') ? after : end + 1;
    (use_line ? last_use : last_package) = offset;
    index = end_line;
    if (offset != after) break;
  }
  std::size_t offset = last_use != std::string_view::npos ? last_use
                       : last_package != std::string_view::npos ? last_package
                                                                : 0;
  return std::max(offset, floor);
}

std::optional<AdditionalEdit> build_auto_import_edit(std::string_view text, std::string_view module) {
  return AutoImportPlan(text).edit(module);
}

std::vector<AdditionalEdit> workspace_auto_import_edits(std::string_view text, std::optional<std::string_view> module,
                                                        std::string_view current_package) {
  return AutoImportPlan(text).edits(module, current_package);
}

} // namespace vandrel::ide::completion

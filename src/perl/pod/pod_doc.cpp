// Reads a file's POD line by line into a `PodDoc`: POD commands open and close
// sections, text lines are collected per section and rendered when the
// section ends. Every test is a prefix test on the raw line.
#include "perl/pod/pod_doc.hpp"

#include "base/text.hpp"
#include "perl/pod/pod_formatting.hpp"

#include <utility>
#include <vector>

namespace vandrel::perl {
namespace {

// The section whose lines are being collected; `Other` is a "=head2" section
// under its rendered title.
struct Section {
  enum class Kind { Name, Synopsis, Description, Arguments, ReturnValues, Examples, SeeAlso, Other };
  Kind kind;
  std::string title; // `Other` only
};

// Lines cut at line feeds, a carriage return before a line feed dropped with
// it; a last piece without a line feed counts only when it is non-empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::optional<Section::Kind> head1_section(std::string_view title) {
  using K = Section::Kind;
  if (title == "NAME") return K::Name;
  if (title == "SYNOPSIS") return K::Synopsis;
  if (title == "DESCRIPTION") return K::Description;
  if (title == "ARGUMENTS") return K::Arguments;
  if (title == "RETURN VALUES") return K::ReturnValues;
  if (title == "EXAMPLES") return K::Examples;
  if (title == "SEE ALSO") return K::SeeAlso;
  return std::nullopt;
}

// The first paragraph of rendered text. Blank lines before it are skipped so
// that a body opening with invisible codes (X<>, Z<>) still yields its text.
std::string first_paragraph(std::string_view rendered) {
  std::string result;
  for (const std::string_view line : split_lines(rendered)) {
    if (base::trim(line, base::unicode_white_space).empty()) {
      if (!result.empty()) break;
      continue;
    }
    if (!result.empty()) result += '\n';
    result += line;
  }
  return result;
}

void flush_section(PodDoc& doc, const std::optional<Section>& section, std::string_view buffer) {
  if (!section) return;
  const std::string_view body = base::trim(buffer, base::unicode_white_space);
  if (body.empty()) return;
  std::string rendered = strip_pod_formatting_depth(body, 0);
  using K = Section::Kind;
  switch (section->kind) {
  case K::Name: doc.name = std::move(rendered); break;
  case K::Synopsis: doc.synopsis = std::move(rendered); break;
  case K::Description: doc.description = first_paragraph(rendered); break;
  case K::Arguments: doc.arguments = std::move(rendered); break;
  case K::ReturnValues: doc.return_values = std::move(rendered); break;
  case K::Examples: doc.examples = std::move(rendered); break;
  case K::SeeAlso: doc.see_also = std::move(rendered); break;
  case K::Other: doc.sections.insert_or_assign(section->title, std::move(rendered)); break;
  }
}

// Appends already rendered text so that rendering the section body again at
// flush reproduces it: without angle brackets no code can open or close in
// it, so text that came from E<lt>...E<gt> escapes is not rendered twice.
void append_protected(std::string& buffer, std::string_view rendered) {
  for (const char ch : rendered) {
    if (ch == '<') buffer += "E<lt>";
    else if (ch == '>') buffer += "E<gt>";
    else buffer += ch;
  }
}

bool opens_pod(std::string_view line) {
  for (const std::string_view command : {"=head", "=pod", "=over", "=begin", "=for", "=encoding", "=item"}) {
    if (line.starts_with(command)) return true;
  }
  return false;
}

} // namespace

PodDoc extract_pod(std::string_view text) {
  PodDoc doc;
  bool in_pod = false;
  std::optional<Section> section;
  std::string buffer;

  for (const std::string_view line : split_lines(text)) {
    if (opens_pod(line)) in_pod = true;
    if (!in_pod) continue;

    if (line.starts_with("=cut")) {
      flush_section(doc, section, buffer);
      section.reset();
      buffer.clear();
      in_pod = false;
    } else if (line.starts_with("=over") || line.starts_with("=back")) {
      buffer += '\n';
    } else if (line.starts_with("=item")) {
      const std::string_view item = base::trim(line.substr(5), base::unicode_white_space);
      if (!buffer.empty()) buffer += '\n';
      buffer += "- ";
      append_protected(buffer, strip_pod_formatting_depth(item, 0));
      buffer += '\n';
    } else if (line.starts_with("=head1")) {
      flush_section(doc, section, buffer);
      buffer.clear();
      const auto kind = head1_section(base::trim(line.substr(6), base::unicode_white_space));
      section = kind ? std::optional<Section>(Section{*kind, {}}) : std::nullopt;
    } else if (line.starts_with("=head2")) {
      flush_section(doc, section, buffer);
      buffer.clear();
      section = Section{Section::Kind::Other, strip_pod_formatting_depth(base::trim(line.substr(6), base::unicode_white_space), 0)};
    } else if (line.starts_with("=pod") || line.starts_with("=encoding") || line.starts_with("=begin") ||
               line.starts_with("=end") || line.starts_with("=for")) {
      // Dropped; the lines between "=begin" and "=end" stay ordinary text.
    } else {
      if (!section || (buffer.empty() && line.empty())) continue;
      if (!buffer.empty()) buffer += '\n';
      buffer += line;
    }
  }
  flush_section(doc, section, buffer);
  return doc;
}

} // namespace vandrel::perl

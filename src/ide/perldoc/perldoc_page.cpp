// perldoc pages: local POD first, then the perldoc program.
#include "ide/perldoc/perldoc_page.hpp"

#include "base/text.hpp"
#include "perl/modules/module_path.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "tools/child_process.hpp"
#include "config/perl_env/perl_oracle_env.hpp"
#include "perl/pod/pod_doc.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace vandrel::ide::perldoc {

namespace {

bool perldoc_starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Only the start of the line is compared, so "=head" covers `=head1` and `=head2`, and an indented
// directive opens nothing.
bool perldoc_pod_opener(std::string_view line) {
  for (std::string_view opener : {"=head", "=pod", "=over", "=begin", "=for", "=encoding", "=item"})
    if (perldoc_starts_with(line, opener)) return true;
  return false;
}

bool perldoc_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Takes the inside of one `L<...>` and adds its URI to the set when it names a page worth linking.
// Anything with_section refuses is dropped silently.
void perldoc_add_link(std::string_view text, const PerlDocumentationTarget& target, std::set<std::string>& links) {
  text = base::trim(text, base::unicode_white_space);
  // In `label|Foo::Bar/new` only the part after the bar names the page. A blank label drops the
  // link.
  if (const auto bar = text.find('|'); bar != std::string_view::npos) {
    if (base::trim(text.substr(0, bar), base::unicode_white_space).empty()) return;
    text = base::trim(text.substr(bar + 1), base::unicode_white_space);
  }
  std::optional<PerlDocumentationTarget> link;
  // A leading slash names a section of the page being shown, so the target's own module is used.
  if (perldoc_starts_with(text, "/")) {
    link = PerlDocumentationTarget::with_section(target.module(), text.substr(1));
  } else {
    const auto slash = text.find('/');
    const std::string_view module =
        base::trim(slash == std::string_view::npos ? text : text.substr(0, slash), base::unicode_white_space);
    if (module != "warnings" && module != "strict" && module.find("::") == std::string_view::npos) return;
    link = PerlDocumentationTarget::with_section(
        module, slash == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(text.substr(slash + 1)));
  }
  // A link to the page itself is left out, but one to a section of the same module stays.
  if (!link || (link->module() == target.module() && !link->section())) return;
  links.insert(link->perldoc_uri());
}

} // namespace

TextDocumentContentError content_not_found(std::string_view uri) {
  return {TextDocumentContentError::Kind::NotFound,
          "Unsupported URI scheme or content not found: " + std::string(uri)};
}

std::variant<PerlDocumentationTarget, TextDocumentContentError> check_text_document_content_uri(std::string_view uri) {
  const TextDocumentContentError invalid{TextDocumentContentError::Kind::InvalidUri, "Missing or invalid URI"};
  const auto sep = uri.find("://");
  if (sep == std::string_view::npos || sep == 0 || sep + 3 >= uri.size()) return invalid;
  const std::string_view scheme = uri.substr(0, sep);
  const auto target = PerlDocumentationTarget::from_perldoc_uri(uri);
  if (scheme == "perldoc" && !target) return invalid;
  if (!std::all_of(scheme.begin(), scheme.end(), perldoc_scheme_char) || base::contains_unicode_white_space(uri)) return invalid;
  if (!target) return content_not_found(uri);
  // The name is well formed but too long, so the answer is not found and not an invalid URI.
  if (perl::module_name_too_long(target->module())) return content_not_found(uri);
  return *target;
}

std::vector<std::string> related_perldoc_links(std::string_view file_text, const PerlDocumentationTarget& target) {
  std::set<std::string> links;
  bool in_pod = false;
  for (std::size_t at = 0; at <= file_text.size();) {
    auto end = file_text.find('\n', at);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view line = file_text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The `=cut` line itself is not searched for links, while the line that opens POD is, so a
    // link in a heading or `=item` counts.
    if (perldoc_starts_with(line, "=cut")) in_pod = false;
    else if (perldoc_pod_opener(line)) in_pod = true;
    if (in_pod) {
      for (std::size_t l = line.find("L<"); l != std::string_view::npos; l = line.find("L<", l)) {
        const auto close = line.find('>', l + 2);
        // A link must close on its own line; an open one ends the search of that line only.
        if (close == std::string_view::npos) break;
        perldoc_add_link(line.substr(l + 2, close - l - 2), target, links);
        l = close + 1;
      }
    }
    // Ends after the last line, with or without a final newline. An empty file makes one pass over
    // an empty line.
    if (end == file_text.size()) break;
    at = end + 1;
  }
  // The set has already sorted the URIs and removed duplicates, so the list is the same on each
  // call.
  return {links.begin(), links.end()};
}

std::optional<std::string> render_local_pod_page(const PerlDocumentationTarget& target,
                                                 const std::filesystem::path& file_path, std::string_view file_text) {
  const perl::PodDoc pod = perl::extract_pod(file_text);
  if (!pod.name && !pod.synopsis && !pod.description && !pod.arguments && !pod.return_values && !pod.examples &&
      !pod.see_also && pod.sections.empty())
    return std::nullopt;
  // Each part becomes a block, and the blocks are joined by one blank line at the end.
  std::vector<std::string> parts;
  std::string header = "Workspace virtual perldoc\nModule: " + target.module() + "\nSource: " + file_path.string();
  if (target.section()) header += "\n\nSection: " + *target.section();
  parts.push_back(std::move(header));
  const auto links = related_perldoc_links(file_text, target);
  if (!links.empty()) {
    std::string related = "Related virtual perldoc:";
    for (const auto& link : links) related += "\n- " + link;
    parts.push_back(std::move(related));
  }
  if (pod.name) parts.push_back("NAME\n" + *pod.name);
  if (pod.synopsis) parts.push_back("SYNOPSIS\n" + *pod.synopsis);
  if (pod.description) parts.push_back("DESCRIPTION\n" + *pod.description);
  // Pointers are sorted so that no section text is copied, and by name so that the page does not
  // depend on the container's order. They point into `pod`, which must stay unchanged until the
  // page is built.
  std::vector<const std::pair<const std::string, std::string>*> sections;
  for (const auto& entry : pod.sections) sections.push_back(&entry);
  std::sort(sections.begin(), sections.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* section : sections) parts.push_back("METHOD " + section->first + "\n" + section->second);
  std::string page;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) page += "\n\n";
    page += parts[i];
  }
  return page;
}

PerldocRun run_perldoc(const PerlDocumentationTarget& target, const config::WorkspaceConfig& config,
                       const std::filesystem::path& working_dir, const config::Environment& env) {
  const auto oracle = config::PerlOracleEnv::for_perldoc(config, working_dir, env);
  tools::ChildCommand command = oracle.into_command(env);
  // `-T` makes perldoc print straight to its output without a pager, which would wait for a user.
  // `--` ends the options, so the module is read as a name and not as a switch.
  command.args = {"-T", "--", target.module()};
  const auto result = tools::run_child(command, std::chrono::seconds(10));
  PerldocRun run;
  // These outcomes mean perldoc did not run to its end, so they carry a warning. The detail is
  // "timed out", the run's error text, or "killed" when that text is empty.
  if (result.status == tools::ChildRunResult::Status::SpawnFailed ||
      result.status == tools::ChildRunResult::Status::TimedOut ||
      result.status == tools::ChildRunResult::Status::Signaled) {
    run.warning = "Failed to run perldoc: " + (result.status == tools::ChildRunResult::Status::TimedOut
                                                   ? std::string("timed out")
                                                   : result.error.empty() ? std::string("killed") : result.error);
    return run;
  }
  // An unsuccessful exit gives neither text nor warning, as perldoc also exits that way when it
  // has no documentation for the name.
  if (!result.success()) return run;
  // Checked before the text is handed on, so that a page from perldoc is valid UTF-8 or absent.
  if (!base::is_valid_utf8(result.stdout_text)) {
    run.warning = "Invalid UTF-8 in perldoc output";
    return run;
  }
  run.text = result.stdout_text;
  return run;
}

std::string with_pragma_cross_link(const PerlDocumentationTarget& target, std::string text) {
  if (target.module() == "warnings") return "Related virtual perldoc:\n- perldoc://strict\n\n" + text;
  if (target.module() == "strict") return "Related virtual perldoc:\n- perldoc://warnings\n\n" + text;
  return text;
}

PerldocRun perldoc_page_text(const PerlDocumentationTarget& target, const std::optional<LocalModuleFile>& local,
                             const std::function<PerldocRun(const PerlDocumentationTarget&)>& run) {
  PerldocRun page;
  if (local) page.text = render_local_pod_page(target, local->path, local->text);
  // An empty `run` is allowed and means that only local POD is used. The runner's result replaces
  // the whole page value, its warning included.
  if (!page.text && run) page = run(target);
  if (page.text) page.text = with_pragma_cross_link(target, std::move(*page.text));
  return page;
}

} // namespace vandrel::ide::perldoc

// The text of a read-only `perldoc://` page: the POD of the module's own
// file rendered as a short plain-text page with its related `perldoc://`
// links, else what `perldoc -T -- Module` prints, run with an argument
// vector (never a shell) in the controlled Perl environment. Nothing is
// cached; no lock is held by anything here.
#pragma once

#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"
#include "ide/perldoc/documentation_target.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::ide::perldoc {

struct TextDocumentContentError {
  enum class Kind : std::uint8_t {
    InvalidUri, // a malformed URI or a malformed `perldoc://` one
    NotFound,   // another scheme, or no page could be made
  };
  Kind kind = Kind::InvalidUri;
  std::string message;
  bool operator==(const TextDocumentContentError&) const = default;
};

// The target of a requested URI, or why it has none.
std::variant<PerlDocumentationTarget, TextDocumentContentError> check_text_document_content_uri(std::string_view uri);

// The error of a URI for which neither source gave a page.
TextDocumentContentError content_not_found(std::string_view uri);

// `perldoc://` links named by `L<...>` in the POD of `file_text`, sorted and
// without duplicates; the target's own page is left out.
std::vector<std::string> related_perldoc_links(std::string_view file_text, const PerlDocumentationTarget& target);

// The page made from a module file's POD; nothing when the POD is empty.
std::optional<std::string> render_local_pod_page(const PerlDocumentationTarget& target,
                                                 const std::filesystem::path& file_path, std::string_view file_text);

struct PerldocRun {
  std::optional<std::string> text;
  std::optional<std::string> warning; // "Failed to run perldoc" or "Invalid UTF-8 in perldoc output", with detail
};

// `perldoc -T -- Module` in `working_dir`, at most 10 seconds.
PerldocRun run_perldoc(const PerlDocumentationTarget& target, const config::WorkspaceConfig& config,
                       const std::filesystem::path& working_dir, const config::Environment& env);

// `strict` and `warnings` pages link to each other.
std::string with_pragma_cross_link(const PerlDocumentationTarget& target, std::string text);

struct LocalModuleFile {
  std::filesystem::path path;
  std::string text;
};

// The whole page: the local file's POD when it has any, else the runner's
// (normally `run_perldoc`) output; cross-linked. No text when neither gives
// one; the runner's warning is passed on for the caller to log.
PerldocRun perldoc_page_text(const PerlDocumentationTarget& target, const std::optional<LocalModuleFile>& local,
                             const std::function<PerldocRun(const PerlDocumentationTarget&)>& run);

} // namespace vandrel::ide::perldoc

// A piece of Perl documentation named by a module (or page) and an optional
// POD section, written as a `perldoc://` URI that the editor hands back to
// open the page read-only. A target exists only in a valid state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::perldoc {

class PerlDocumentationTarget {
public:
  // The module text is trimmed of white space first; the section is
  // validated as given.
  static std::optional<PerlDocumentationTarget> with_section(std::string_view module,
                                                             std::optional<std::string_view> section);
  static std::optional<PerlDocumentationTarget> from_perldoc_uri(std::string_view uri);

  // "perldoc://Module" or "perldoc://Module#Section" (spaces as "%20").
  std::string perldoc_uri() const;

  const std::string& module() const { return module_; }
  const std::optional<std::string>& section() const { return section_; }

  bool operator==(const PerlDocumentationTarget&) const = default;

private:
  PerlDocumentationTarget(std::string module, std::optional<std::string> section)
      : module_(std::move(module)), section_(std::move(section)) {}

  std::string module_;
  std::optional<std::string> section_;
};

} // namespace vandrel::ide::perldoc

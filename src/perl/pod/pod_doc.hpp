// The documentation of one Perl file, taken from its POD: the well-known
// top-level sections and every second-level section, rendered as
// Markdown-flavoured text for hover cards and perldoc views. Never fails:
// malformed POD degrades into plain text. Pure; any thread may call it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vandrel::perl {

struct PodDoc {
  std::optional<std::string> name;          // "=head1 NAME"
  std::optional<std::string> synopsis;      // "=head1 SYNOPSIS"
  std::optional<std::string> description;   // first paragraph of "=head1 DESCRIPTION"
  std::optional<std::string> arguments;     // "=head1 ARGUMENTS"
  std::optional<std::string> return_values; // "=head1 RETURN VALUES"
  std::optional<std::string> examples;      // "=head1 EXAMPLES"
  std::optional<std::string> see_also;      // "=head1 SEE ALSO"
  // Every "=head2" section by its rendered title; unordered. A repeated title
  // keeps the body of its last non-empty occurrence.
  std::unordered_map<std::string, std::string> sections;

  bool operator==(const PodDoc&) const = default;
};

// Reads the POD of a whole source file (any line endings) into a `PodDoc`.
PodDoc extract_pod(std::string_view text);

} // namespace vandrel::perl

// --kestro-facts: validates its options and writes the fact packet for the
// test-analysis tool `kestro` (schema kestro-perl-facts-v1): one JSON
// document with sorted keys, written whole beside its target and renamed
// into place, so a failed run never leaves a half packet. Runs no Perl,
// prints only to standard error.
#pragma once

#include "base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

inline constexpr std::string_view kKestroSchema = "kestro-perl-facts-v1";

struct KestroFactsOptions {
  std::string schema{kKestroSchema};
  std::string root = ".";
  std::optional<std::string> base;
  std::optional<std::string> head;
  std::string fact_classes =
      "files,owners,changes,tests,oracles,relations,dynamic_boundaries,verify_commands,limitations,provenance";
  std::string out = "target/kestro/reports/perl-facts.json";
};

// None when `path` is acceptable for the option `label` ("root" or "out"),
// else the reason.
std::optional<std::string> validate_kestro_facts_path(std::string_view path, std::string_view label);

// The distinct class names of a comma-separated list, in canonical order;
// or the reason the list is refused.
base::Result<std::vector<std::string>, std::string> normalize_fact_classes(std::string_view fact_classes);

// The packet for already validated options.
nlohmann::json build_kestro_packet(const KestroFactsOptions& options, const std::vector<std::string>& classes);

// Two-space indentation, members in byte order of their keys, UTF-8 written
// as is, no line feed after the last "}".
std::string render_packet_json(const nlohmann::json& packet);

// Writes the packet; returns the exit status (0 or 1).
int run_kestro_facts(const KestroFactsOptions& options, std::ostream& err);

} // namespace vandrel::app

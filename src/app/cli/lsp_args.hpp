// The executable's option set (`LspArgs`) and the command-line parser that
// fills it. The parser's messages follow the widely used "error: ..." layout
// with a usage line and a "--help" hint. Pure; no I/O, no environment.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::app {

inline constexpr std::string_view kDefaultKestroSchema = "kestro-perl-facts-v1";
inline constexpr std::string_view kDefaultKestroFactClasses =
    "files,owners,changes,tests,oracles,relations,dynamic_boundaries,verify_commands,limitations,provenance";
inline constexpr std::string_view kDefaultKestroOut = "target/kestro/reports/perl-facts.json";

// One field per option, in the option table's order. An option that takes
// zero or one value is absent (nullopt), present without a value (an empty
// inner optional) or present with one.
struct LspArgs {
  bool stdio = false;
  bool socket = false;
  std::optional<std::uint16_t> port;
  bool log = false;
  bool health = false;
  bool info = false;
  bool check = false;
  std::optional<std::optional<std::string>> check_project;
  std::optional<std::optional<std::string>> doctor;
  std::optional<std::string> completion;
  bool features_json = false;
  std::optional<std::string> perltidy_compat_report;
  std::optional<std::string> perlcritic_compat_report;
  bool kestro_facts = false;
  std::string kestro_schema{kDefaultKestroSchema};
  std::string kestro_root = ".";
  std::optional<std::string> kestro_base;
  std::optional<std::string> kestro_head;
  std::string kestro_fact_classes{kDefaultKestroFactClasses};
  std::string kestro_out{kDefaultKestroOut};
  std::optional<std::string> feature_profile;
  std::optional<std::string> runtime_mode;
  std::optional<std::string> diagnostic_mode;
  std::optional<std::uint64_t> diagnostic_debounce_ms;
  std::optional<bool> eager_workspace_indexing;
  std::optional<bool> file_watchers;
  std::vector<std::string> files;
};

// What the parser made of the command line.
struct ParsedArgs {
  enum class Outcome { Args, Help, Version };
  Outcome outcome = Outcome::Args;
  LspArgs args;
};

// Parses the whole argument list (argument 0 names the command). On
// rejection the error is the parser's rendered message, which ends with a
// line feed.
base::Result<ParsedArgs, std::string> parse_lsp_args(const std::vector<std::string>& args);

// Jaro similarity of two texts, 0 to 1 (suggestions of similar options).
double jaro_similarity(std::string_view a, std::string_view b);

} // namespace vandrel::app

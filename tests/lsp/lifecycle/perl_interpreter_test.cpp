/*
 * Checks the search for a Perl interpreter and the messages worded from its outcome. A configured
 * path settles the search alone; otherwise PATH is gone through, then the fallback list. The
 * result is a variant whose alternative tells where Perl was found. Each test starts from inputs
 * that find nothing and changes only what it is about, with real files from a temporary directory.
 */
#include "lsp/lifecycle/perl_interpreter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace vandrel::lsp::lifecycle {
namespace {
namespace fs = std::filesystem;

struct Dirs {
  fs::path root = fs::temp_directory_path() / ("vandrel-perl-check-" + std::to_string(std::random_device{}()));
  Dirs() {
    fs::remove_all(root);
    for (const char* d : {"a", "b", "c"}) fs::create_directories(root / d);
    // Empty files without the execute bit are enough for the search to accept them. Directory a
    // gets none, so a search has to pass over it.
    std::ofstream(root / "b/perl") << "";
    std::ofstream(root / "c/perl") << "";
    std::ofstream(root / "fallback-perl") << "";
  }
  ~Dirs() { fs::remove_all(root); }
  std::string p(const char* rel) const { return (root / rel).string(); }
};

PerlSearchInputs nothing_found() {
  PerlSearchInputs in;
  in.fallbacks = {{"/nonexistent/usr/bin/perl", "system Perl"}, {"/nonexistent/usr/local/bin/perl", "local Perl"}};
  return in;
}

TEST(PerlInterpreter, ConfiguredPathIsTheOnlyPlaceLookedAt) {
  Dirs d;
  auto in = nothing_found();
  in.configured_path = " " + d.p("b/perl") + " ";
  // This detector would succeed, so both results below also show that it is not consulted once a
  // path is configured, even when that path fails.
  in.detect_perlbrew = [] { return std::optional<std::string>("/brew/perl"); };
  // std::get throws if the variant holds another alternative, so this checks the kind of result as
  // well as the path.
  EXPECT_EQ(std::get<PerlConfigured>(find_perl_interpreter(in)).path, d.p("b/perl"));
  in.configured_path = d.p("a"); // a directory
  const auto nf = std::get<PerlNotFound>(find_perl_interpreter(in));
  EXPECT_EQ(nf.searched, std::vector<std::string>{"configured path: " + d.p("a")});
  EXPECT_EQ(perl_not_found_message(nf, in.configured_path).rfind("vandrel: The configured Perl interpreter", 0), 0u);
}

TEST(PerlInterpreter, PathEntriesAreTrimmedAndUnquoted) {
  Dirs d;
  auto in = nothing_found();
  // In order: a directory without perl, an empty entry, a quoted entry with spaces around it, and
  // c. Both b and c hold a perl, so the answer also shows that the earlier entry wins.
  in.path_env = d.p("a") + "::  \"" + d.p("b") + "\" :" + d.p("c");
  EXPECT_EQ(std::get<PerlOnPath>(find_perl_interpreter(in)).path, d.p("b/perl"));
}

TEST(PerlInterpreter, FallbackAndNotFound) {
  Dirs d;
  auto in = nothing_found();
  // The first fallback still doesn't exist, so the label in the message must come from the second
  // pair.
  in.fallbacks[1].first = d.p("fallback-perl");
  const auto fb = std::get<PerlFallback>(find_perl_interpreter(in));
  EXPECT_EQ(perl_fallback_message(fb), "vandrel: Perl not found on PATH; using local Perl at " + d.p("fallback-perl") +
                                           ". Add Perl to PATH or set `vandrel.perl.path` to suppress this message.");
  in = nothing_found();
  in.configured_path = "   "; // blank: searched as if unset, but worded as configured
  const auto nf = std::get<PerlNotFound>(find_perl_interpreter(in));
  EXPECT_EQ(nf.searched, (std::vector<std::string>{"PATH", "/nonexistent/usr/bin/perl", "/nonexistent/usr/local/bin/perl"}));
  EXPECT_NE(perl_not_found_message(nf, in.configured_path).find("configured Perl interpreter"), std::string::npos);
  EXPECT_NE(perl_not_found_message(nf, std::nullopt).find("Perl interpreter not found on PATH. Searched: PATH, "),
            std::string::npos);
}

} // namespace
} // namespace vandrel::lsp::lifecycle

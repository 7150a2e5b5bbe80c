// Data-driven parser tests: every `NAME.pl` under tests/parser/data (any
// depth) is parsed through the public entry point; its S-expression must equal `NAME.sexp` and
// its recorded errors (one display text per line) `NAME.errors`, or none when
// that file is absent. VANDREL_UPDATE_EXPECT=1 rewrites the expected files.
#include "parser/parse.hpp"
#include "parser/syntax/span_check.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

namespace fs = std::filesystem;

const fs::path kDataDir{VANDREL_TEST_DATA};

struct DataCase {
  fs::path source;  // .../NAME.pl
  std::string name; // test name: the relative path with every non-word byte as "_"
};

// Failure messages name the file, not the bytes of the parameter.
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.source.generic_string(); }

std::vector<DataCase> collect_cases() {
  std::vector<DataCase> cases;
  std::error_code ec;
  if (!fs::is_directory(kDataDir, ec)) return cases;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(kDataDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".pl") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> used;
  for (const auto& f : files) {
    std::string rel = fs::relative(f, kDataDir).replace_extension().generic_string();
    for (char& c : rel) {
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!word) c = '_';
    }
    std::string name = rel;
    for (int n = 2; !used.insert(name).second; ++n) name = rel + "_" + std::to_string(n);
    cases.push_back({f, name});
  }
  return cases;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  return std::move(buf).str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string trim_one_newline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool update_requested() {
  const char* v = std::getenv("VANDREL_UPDATE_EXPECT");
  return v != nullptr && std::string_view(v) == "1";
}

class ParseDataTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(ParseDataTest, MatchesExpectedTreeAndErrors) {
  const DataCase& c = GetParam();
  const auto source = read_file(c.source);
  ASSERT_TRUE(source) << "cannot read " << c.source;

  const ParseOutcome output = parse(*source);
  const std::string sexp = output.tree.to_sexp();
  // Spans nest, after recovery too.
  for (const auto& [parent, child] : spans_outside_parent(output.tree))
    ADD_FAILURE() << child->kind.kind_name() << " " << child->location.start << ".." << child->location.end
                  << " outside " << parent->kind.kind_name() << " " << parent->location.start << ".."
                  << parent->location.end;
  std::string errors;
  for (const auto& e : output.errors) errors += e.display() + "\n";

  fs::path sexp_path = c.source;
  sexp_path.replace_extension(".sexp");
  fs::path errors_path = c.source;
  errors_path.replace_extension(".errors");

  if (update_requested()) {
    write_file(sexp_path, sexp + "\n");
    std::error_code ec;
    if (errors.empty()) {
      fs::remove(errors_path, ec);
    } else {
      write_file(errors_path, errors);
    }
    return;
  }

  const auto expected_sexp = read_file(sexp_path);
  ASSERT_TRUE(expected_sexp) << "missing " << sexp_path << " (run with VANDREL_UPDATE_EXPECT=1 to create it)";
  EXPECT_EQ(sexp, trim_one_newline(*expected_sexp)) << "tree of " << c.source;

  const std::string expected_errors = read_file(errors_path).value_or("");
  EXPECT_EQ(trim_one_newline(errors), trim_one_newline(expected_errors)) << "errors of " << c.source;
}

// Without this, a missing or emptied data folder would pass as zero cases.
TEST(ParseData, DataFolderHoldsCases) {
  EXPECT_GE(collect_cases().size(), 50u) << "no parser data under " << kDataDir;
}

INSTANTIATE_TEST_SUITE_P(Data, ParseDataTest, ::testing::ValuesIn(collect_cases()),
                         [](const ::testing::TestParamInfo<DataCase>& info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParseDataTest);

} // namespace
} // namespace vandrel::parser

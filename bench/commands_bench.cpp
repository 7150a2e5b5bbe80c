// The commands that start no child, on a 10,000-line test file: test
// discovery over the parsed tree (what the request does once the document
// is open) and go to test (file status only).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ide/commands/go_to.hpp"
#include "ide/testing/test_discovery.hpp"
#include "parser/parse.hpp"

namespace {

std::string ten_thousand_line_test_file() {
  std::string text = "use strict;\nuse warnings;\nuse Test::More;\n";
  int line = 3;
  for (int i = 0; line < 10'000; ++i) {
    text += "sub test_case_" + std::to_string(i) + " {\n    my $x = " + std::to_string(i) +
            ";\n    is($x + 1, " + std::to_string(i + 1) + ", 'adds');\n}\n";
    line += 4;
  }
  text += "done_testing();\n";
  return text;
}

void BM_TestDiscovery10kLines(benchmark::State& state) {
  const std::string text = ten_thousand_line_test_file();
  const auto parsed = vandrel::parser::parse(text);
  for (auto _ : state) {
    auto items = vandrel::ide::testing::discover_tests(parsed.tree, text, "file:///w/t/big.t");
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_TestDiscovery10kLines)->Unit(benchmark::kMillisecond);

void BM_GoToTest(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "vandrel-bench-gototest";
  fs::create_directories(root / "lib/Foo");
  fs::create_directories(root / "t");
  std::ofstream(root / "lib/Foo/Bar.pm") << "package Foo::Bar;\n1;\n";
  std::ofstream(root / "t/bar.t") << "1;\n";
  for (auto _ : state) {
    auto answer = vandrel::ide::commands::go_to_test({root}, root / "lib/Foo/Bar.pm");
    benchmark::DoNotOptimize(answer);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_GoToTest)->Unit(benchmark::kMicrosecond);

} // namespace

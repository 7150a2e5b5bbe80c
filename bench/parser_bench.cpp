// Parser throughput (lexing included): the Perl library that ships with perl,
// parsed file by file as the document store does (the code before a data
// section), and one large synthetic module. Reports bytes/s (MB/s).
#include "corpus/utf8_repair.hpp"
#include "lexer/data_section.hpp"
#include "parser/parser.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vandrel::parser::Parser;

constexpr const char* kParseCorpusRoots[] = {
    "/usr/share/perl/5.36",
    "/usr/lib/x86_64-linux-gnu/perl/5.36",
    "/usr/lib/x86_64-linux-gnu/perl-base",
};

struct ParseCorpus {
  std::vector<std::string> files; // code parts only
  std::size_t bytes = 0;
};

// Loaded once per process; invalid UTF-8 repaired as the server would.
const ParseCorpus& parse_corpus() {
  static const ParseCorpus corpus = [] {
    namespace fs = std::filesystem;
    ParseCorpus c;
    for (const char* root : kParseCorpusRoots) {
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      std::vector<fs::path> paths;
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if ((ext == ".pm" || ext == ".pl") && it->is_regular_file(ec)) paths.push_back(it->path());
      }
      std::sort(paths.begin(), paths.end());
      for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        std::string text = std::move(buf).str();
        if (!vandrel::corpus::is_valid_utf8(text)) text = vandrel::corpus::repair_utf8(text);
        std::string code(vandrel::lexer::code_slice(text));
        c.bytes += code.size();
        c.files.push_back(std::move(code));
      }
    }
    return c;
  }();
  return corpus;
}

// Parses `text` and returns the number of recorded errors (kept observable).
std::size_t parse_one(std::string_view text) {
  Parser parser(text);
  auto result = parser.parse();
  benchmark::DoNotOptimize(result);
  return parser.errors_.size();
}

void BM_ParsePerlLibrary(benchmark::State& state) {
  const ParseCorpus& corpus = parse_corpus();
  if (corpus.files.empty()) {
    state.SkipWithError("Perl library not found under /usr/share/perl/5.36 or /usr/lib/x86_64-linux-gnu/perl*");
    return;
  }
  std::size_t errors = 0;
  for (auto _ : state) {
    for (const auto& file : corpus.files) errors += parse_one(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(corpus.bytes));
  state.counters["files"] = static_cast<double>(corpus.files.size());
  state.counters["errors/pass"] =
      static_cast<double>(errors) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ParsePerlLibrary)->Unit(benchmark::kMillisecond);

// A module-shaped text of about `size` bytes with the statement and
// expression forms real modules are made of.
std::string synthetic_module(std::size_t size) {
  static constexpr std::string_view kHead =
      "package Synthetic::Parsed;\nuse strict;\nuse warnings;\nuse parent -norequire, 'Base';\n\n"
      "our $VERSION = '1.02';\nmy %DEFAULTS = (name => 'x', size => 0x1F, ratio => 1.5e3);\n\n";
  static constexpr std::string_view kChunk =
      "sub method_N {\n"
      "    my ($self, %args) = @_;\n"
      "    my @items = grep { defined && /^\\w+$/ } @{ $args{items} // [] };\n"
      "    my $total = 0;\n"
      "    for my $i (0 .. $#items) {\n"
      "        next unless $items[$i] =~ m{^[a-z]+}i;\n"
      "        $total += length($items[$i]) * 2 / 3;\n"
      "        $self->{cache}{$items[$i]} = \"item $i: $self->{name}\";\n"
      "    }\n"
      "    if ($total > 10) { $self->log(total => $total) } elsif (!$total) { return } else { $total++ }\n"
      "    my $text = <<\"END_TEXT\";\n"
      "Total for $self->{name}: $total\n"
      "END_TEXT\n"
      "    return wantarray ? (@items) : { total => $total, text => $text };\n"
      "}\n\n";
  std::string out(kHead);
  out.reserve(size + kChunk.size());
  while (out.size() < size) out += kChunk;
  out += "1;\n";
  return out;
}

void BM_ParseSyntheticFile(benchmark::State& state) {
  const std::string text = synthetic_module(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_one(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSyntheticFile)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

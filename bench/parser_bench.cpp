// Parser throughput (lexing included): the Perl library that ships with perl,
// parsed file by file as the document store does (the code before a data
// section), and one large synthetic module. Reports bytes/s (MB/s), and the
// heap a tree holds for the largest library file.
#include "perl_corpus.hpp"
#include "lexer/data_section.hpp"
#include "parser/syntax/node_arena.hpp"
#include "parser/parse.hpp"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The code part of each library file (before any data section), as the
// document store parses it; views into the loaded corpus.
struct ParseCorpus {
  std::vector<std::string_view> files;
  std::size_t bytes = 0;
};

const ParseCorpus& parse_corpus() {
  static const ParseCorpus corpus = [] {
    ParseCorpus c;
    for (const auto& text : vandrel::bench::perl_library().files) {
      const std::string_view code = vandrel::lexer::code_slice(text);
      c.bytes += code.size();
      c.files.push_back(code);
    }
    return c;
  }();
  return corpus;
}

// Parses `text` and returns the number of recorded errors, a fatal one not
// counted (kept observable).
std::size_t parse_one(std::string_view text) {
  auto outcome = vandrel::parser::parse(text);
  benchmark::DoNotOptimize(outcome);
  return outcome.errors.size() - (outcome.fatal ? 1 : 0);
}

void BM_ParsePerlLibrary(benchmark::State& state) {
  const ParseCorpus& corpus = parse_corpus();
  if (corpus.files.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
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

// Heap bytes in use by the process (0 where the C library cannot tell).
std::size_t parser_heap_in_use() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

std::size_t count_nodes(const vandrel::parser::Node& root) {
  std::size_t n = 0;
  std::vector<const vandrel::parser::Node*> stack{&root};
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    ++n;
    for (const auto* child : node->children()) stack.push_back(child);
  }
  return n;
}

// The library file with the most bytes (arg 0) and the one whose tree has
// the most nodes (arg 1); found once.
std::string_view largest_file(bool by_nodes) {
  static const std::pair<std::string_view, std::string_view> found = [] {
    const ParseCorpus& corpus = parse_corpus();
    std::string_view by_size;
    std::string_view most_nodes;
    std::size_t best = 0;
    for (const auto& file : corpus.files) {
      if (file.size() > by_size.size()) by_size = file;
      const auto outcome = vandrel::parser::parse(file);
      const std::size_t n = outcome.fatal ? 0 : count_nodes(outcome.tree);
      if (n > best) {
        best = n;
        most_nodes = file;
      }
    }
    return std::pair{by_size, most_nodes};
  }();
  return by_nodes ? found.second : found.first;
}

// Parse time of one large file, and the heap its tree holds while it lives:
// growth of the heap in use from before the parse, with the node arena's
// spare slabs handed back first so that their reuse does not hide it.
void BM_ParseLargestFileMemory(benchmark::State& state) {
  const ParseCorpus& corpus = parse_corpus();
  if (corpus.files.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  const std::string_view text = largest_file(state.range(0) != 0);
  std::size_t held = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vandrel::parser::node_arena::trim();
    const std::size_t before = parser_heap_in_use();
    state.ResumeTiming();
    auto outcome = vandrel::parser::parse(text);
    state.PauseTiming();
    const std::size_t after = parser_heap_in_use();
    held = std::max(held, after > before ? after - before : 0);
    if (!outcome.fatal) nodes = count_nodes(outcome.tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["source_bytes"] = static_cast<double>(text.size());
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["tree_heap_bytes"] = static_cast<double>(held);
  state.counters["heap_per_source_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLargestFileMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

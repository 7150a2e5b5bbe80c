// Lexer throughput: the Perl library that ships with perl, lexed file by file
// as the server does, and synthetic large files. Reports bytes/s (MB/s).
#include "perl_corpus.hpp"
#include "lexer/perl_lexer.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using vandrel::lexer::PerlLexer;
using vandrel::lexer::TokenType;

using vandrel::bench::perl_library;
using vandrel::bench::PerlCorpus;

// Lexes `text` to the end; returns the number of tokens.
std::size_t lex_all(std::string_view text, bool emit_heredoc_bodies) {
  PerlLexer lexer(text);
  lexer.emit_heredoc_bodies = emit_heredoc_bodies;
  std::size_t n = 0;
  while (auto t = lexer.next_token()) {
    benchmark::DoNotOptimize(t->end);
    ++n;
    if (t->token_type == TokenType::Eof) break;
  }
  return n;
}

// Arg 0: the parser's configuration; arg 1: with heredoc body tokens (editor features).
void BM_LexPerlLibrary(benchmark::State& state) {
  const PerlCorpus& corpus = perl_library();
  if (corpus.files.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  const bool bodies = state.range(0) != 0;
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (const auto& file : corpus.files) tokens += lex_all(file, bodies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(corpus.bytes));
  state.counters["files"] = static_cast<double>(corpus.files.size());
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexPerlLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A module-shaped text of about `size` bytes mixing the constructs the lexer
// decides by context: subs, hashes, patterns, substitutions, quote-likes,
// interpolation, heredocs, POD and comments.
std::string synthetic_perl(std::size_t size) {
  static constexpr std::string_view kHead =
      "package Synthetic::Module;\nuse strict;\nuse warnings;\nuse parent -norequire, 'Base';\n\n"
      "our $VERSION = '1.02';\nmy %DEFAULTS = (name => 'x', size => 0x1F, ratio => 1.5e3);\n\n";
  static constexpr std::string_view kChunk =
      "=head2 method_N\n\nDoes things with C<$self> and L<Other::Module>.\n\n=cut\n\n"
      "sub method_N {\n"
      "    my ($self, %args) = @_;\n"
      "    my @items = grep { defined && /^\\w+$/ } @{ $args{items} // [] };\n"
      "    my $total = 0;  # running sum\n"
      "    for my $i (0 .. $#items) {\n"
      "        $total += length($items[$i]) * 2 / 3 if $items[$i] =~ m{^[a-z]+}i;\n"
      "        (my $copy = $items[$i]) =~ s/(\\d+)/<$1>/g;\n"
      "        $copy =~ tr/a-z/A-Z/;\n"
      "        $self->{cache}{$copy} = \"item $i: $copy ($self->{name})\";\n"
      "    }\n"
      "    my @words = qw(alpha beta gamma delta);\n"
      "    my $re = qr/(?<word>@{[ join '|', @words ]})/x;\n"
      "    my $text = <<\"END_TEXT\";\n"
      "Total for $self->{name}: $total\n"
      "Words: @words\n"
      "END_TEXT\n"
      "    printf STDERR \"%s => %d\\n\", $_, $DEFAULTS{$_} // -1 for sort keys %DEFAULTS;\n"
      "    return wantarray ? (@items) : { total => $total, text => $text, re => $re };\n"
      "}\n\n";
  std::string out(kHead);
  out.reserve(size + kChunk.size());
  while (out.size() < size) out += kChunk;
  out += "1;\n__END__\nTrailing data that is never lexed as code.\n";
  return out;
}

void BM_LexSyntheticFile(benchmark::State& state) {
  const std::string text = synthetic_perl(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lex_all(text, false));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LexSyntheticFile)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace

// Incremental updates against full parses: a one-character edit in the
// largest file of the Perl library (a table held in one heredoc) and in the
// largest file made of subroutines, through `IncrementalState` and
// `IncrementalDocument`, next to a full parse of the same text. Each
// iteration types or deletes one character, alternately.
#include "perl_corpus.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"
#include "perl/incremental/incremental_document.hpp"
#include "perl/incremental/incremental_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

using vandrel::lexer::TokenType;
using vandrel::perl::Edit;
using vandrel::perl::IncrementalDocument;
using vandrel::perl::IncrementalEdit;
using vandrel::perl::IncrementalState;

// Top-level subroutine definitions in a text.
std::size_t count_subs(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("\nsub "); at != std::string::npos; at = text.find("\nsub ", at + 1)) ++n;
  return n;
}

// The largest text of the library, or the largest one made of at least 100
// subroutines (a module as people edit them).
const std::string* largest(bool module_only) {
  const std::string* best = nullptr;
  for (const std::string& text : vandrel::bench::perl_library().files) {
    if (best && text.size() <= best->size()) continue;
    if (module_only && count_subs(text) < 100) continue;
    best = &text;
  }
  return best;
}

// Where to type: just inside the first string literal from the middle of the
// text on (`literal`), or after the first letter of the first word there.
std::size_t edit_offset(const std::string& text, bool literal) {
  vandrel::lexer::PerlLexer lx(text);
  while (auto t = lx.next_token()) {
    if (t->token_type == TokenType::Eof) break;
    if (t->start < text.size() / 2) continue;
    const bool is_string = t->token_type == TokenType::StringLiteral || t->token_type == TokenType::InterpolatedString;
    if (literal ? is_string && t->text.size() > 2 : t->token_type == TokenType::Identifier && t->text.size() > 1) {
      return t->start + 1;
    }
  }
  return text.size() / 2;
}

Edit typing_edit(std::size_t at, bool insert) {
  Edit e;
  e.start_byte = at;
  e.old_end_byte = insert ? at : at + 1;
  if (insert) e.new_text.push_back('x');
  e.new_end_byte = at + e.new_text.size();
  return e;
}

void full_parse(benchmark::State& state, bool module_only) {
  const std::string* text = largest(module_only);
  if (!text) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  // The previous tree is dropped after the new one is built, as a document
  // store replacing its tree does.
  vandrel::parser::ParseOutcome previous;
  for (auto _ : state) {
    auto out = vandrel::parser::parse(*text);
    benchmark::DoNotOptimize(out);
    std::swap(out, previous);
  }
  state.counters["bytes"] = static_cast<double>(text->size());
}

void state_edit(benchmark::State& state, bool module_only, bool literal) {
  const std::string* text = largest(module_only);
  if (!text) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  IncrementalState inc(*text);
  const std::size_t at = edit_offset(*text, literal);
  bool insert = true;
  int path = 0;
  for (auto _ : state) {
    const Edit e = typing_edit(at, insert);
    auto result = vandrel::perl::apply_edits(inc, std::span<const Edit>(&e, 1));
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    path = static_cast<int>(result.value().tree_path);
    insert = !insert;
  }
  state.counters["bytes"] = static_cast<double>(text->size());
  // 0 token shift, 1 literal, 2 heredoc body, 3 statement window, 4 full parse.
  state.counters["tree_path"] = path;
}

void document_edit(benchmark::State& state, bool module_only, bool literal) {
  const std::string* text = largest(module_only);
  if (!text) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  auto created = IncrementalDocument::create(*text);
  if (!created) {
    state.SkipWithError("largest file does not parse");
    return;
  }
  IncrementalDocument doc = std::move(created.value());
  const std::size_t at = edit_offset(*text, literal);
  bool insert = true;
  for (auto _ : state) {
    const Edit e = typing_edit(at, insert);
    const IncrementalEdit edit{e.new_text, e.start_byte, e.old_end_byte, {}, {}, {}};
    auto result = doc.apply_edits(std::span<const IncrementalEdit>(&edit, 1));
    if (!result) {
      state.SkipWithError("edit failed");
      return;
    }
    insert = !insert;
  }
  state.counters["bytes"] = static_cast<double>(text->size());
  state.counters["cache_hits"] = static_cast<double>(doc.cache_hits);
}

void BM_LargestFile_FullParse(benchmark::State& state) { full_parse(state, false); }
void BM_LargestFile_StateTypeInString(benchmark::State& state) { state_edit(state, false, true); }
void BM_LargestFile_DocumentTypeInString(benchmark::State& state) { document_edit(state, false, true); }
void BM_LargestModule_FullParse(benchmark::State& state) { full_parse(state, true); }
void BM_LargestModule_StateTypeInWord(benchmark::State& state) { state_edit(state, true, false); }
void BM_LargestModule_DocumentTypeInWord(benchmark::State& state) { document_edit(state, true, false); }

BENCHMARK(BM_LargestFile_FullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestFile_StateTypeInString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestFile_DocumentTypeInString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestModule_FullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestModule_StateTypeInWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestModule_DocumentTypeInWord)->Unit(benchmark::kMillisecond);

} // namespace

// A document typed into with ranged changes, its semantics built after one
// change or after several (as a build that waits for a quiet moment sees
// them), closed and opened again under the same URI: every build's symbol
// table is a fresh extraction's of the same text, though each build walks
// only what the reparses changed since the build before.
#include "server/core.hpp"

#include "base/thread_pool.hpp"
#include "parser/parse.hpp"
#include "support/text_positions.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace vandrel::server {
namespace {

const std::string kUri = "file:///w/lib/Typed.pm";

std::string module(int subs) {
  std::string text = "package Typed;\nuse strict;\nuse warnings;\n\n";
  for (int n = 0; n < subs; ++n) {
    const std::string i = std::to_string(n);
    text += "# Accumulates set " + i + ".\nsub name_" + i + " {\n    my ($self, %args) = @_;\n    my $value = $args{key_" +
            i + "} // 'd';\n    for my $item (@{ $self->{items} }) { $value .= $item }\n    return $value;\n}\n\n";
  }
  return text + "1;\n";
}

// Edits an editor sends while a user types: characters in comments, names
// and strings, a brace opened and closed, lines added and removed.
constexpr std::string_view kTyped[] = {"x", "$", "{", "}", "# note\n", "my $n = 1;\n", "sub extra { 1 }\n", "\"",
                                       "package Other;\n", ";"};

using vandrel::test::position_of;

// Everything a table holds, one sorted line a record.
std::vector<std::string> contents_of(const semantic::SymbolTable& table) {
  std::vector<std::string> out;
  const auto span = [](base::ByteSpan at) { return std::to_string(at.start) + "-" + std::to_string(at.end); };
  for (const auto& [name, list] : table.symbols)
    for (std::size_t i = 0; i < list.size(); ++i)
      out.push_back("symbol " + name + "#" + std::to_string(i) + " " + list[i].qualified_name + " at " +
                    span(list[i].location) + " scope " + std::to_string(list[i].scope_id) + " doc " +
                    list[i].documentation.value_or("-"));
  for (const auto& [name, list] : table.references)
    for (std::size_t i = 0; i < list.size(); ++i)
      out.push_back("use " + name + "#" + std::to_string(i) + " at " + span(list[i].location) + " scope " +
                    std::to_string(list[i].scope_id));
  for (const auto& [id, scope] : table.scopes)
    out.push_back("scope " + std::to_string(id) + " in " + (scope.parent ? std::to_string(*scope.parent) : "-") +
                  " at " + span(scope.location));
  std::sort(out.begin(), out.end());
  out.push_back("package " + table.current_package + " next " + std::to_string(table.next_scope_id));
  return out;
}

void drain(Core& core) {
  core.send_waiting_work();
  for (const auto* pool : {&core.index_jobs(), &core.semantics_jobs()}) {
    std::promise<void> done;
    (*pool)->submit([&done] { done.set_value(); });
    done.get_future().wait();
  }
}

TEST(Core, EverySemanticsBuildIsAFreshExtractionOfItsText) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    Core core(CoreOptions{1 << 20});
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::string text = module(12);
    std::int32_t version = 1;
    core.did_open({kUri, text, version, "perl"});
    drain(core);
    for (int step = 0; step < 60; ++step) {
      if (step == 30) {
        // Closed and opened again with another text: the new document's
        // generations start again, and nothing of the old one is taken.
        (void)core.did_close(kUri);
        text = module(9);
        version = 1;
        core.did_open({kUri, text, version, "perl"});
        drain(core);
      }
      // One to three changes before the build.
      const std::size_t changes = 1 + pick(3);
      for (std::size_t c = 0; c < changes; ++c) {
        std::size_t at = pick(text.size());
        std::size_t erase = pick(4) == 0 ? std::min<std::size_t>(1 + pick(6), text.size() - at) : 0;
        const std::string typed = erase > 0 && pick(2) == 0 ? "" : std::string(kTyped[pick(std::size(kTyped))]);
        const documents::LspRange range{position_of(text, at), position_of(text, at + erase)};
        text.replace(at, erase, typed);
        core.did_change({kUri, ++version, std::vector<documents::ContentChange>{{range, typed}}});
      }
      drain(core);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      const auto snapshot = core.snapshot(kUri);
      const auto semantics = core.document_semantics(kUri);
      ASSERT_TRUE(snapshot && snapshot->ast && semantics);
      ASSERT_EQ(snapshot->text, text);
      ASSERT_EQ(semantics->tree, snapshot->ast);
      const parser::ParseOutcome fresh = parser::parse(text);
      ASSERT_EQ(contents_of(semantics->table), contents_of(semantic::extract_symbols(text, fresh.tree)));
    }
  }
}

} // namespace
} // namespace vandrel::server

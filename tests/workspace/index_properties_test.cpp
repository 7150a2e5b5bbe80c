// Properties of the index as a whole: removing every file empties every
// part, and any sequence of index/change/revert/remove answers like a fresh
// index of the files that remain.
#include "workspace/index/workspace_index.hpp"

#include "base/uri_key.hpp"
#include "parser/parse.hpp"
#include "perl/incremental/incremental_state.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/shard_facts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <span>
#include <random>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

// A few versions of each file; they share names so that global lists mix files.
const std::vector<std::vector<std::string>> kVersions = {
    {"package A;\nsub run { my $x = shift; helper($x) }\nour $V = 1;\n",
     "package A;\nsub run {}\nsub helper { $V++ }\nuse B;\n",
     "package A { sub run { 1 } }\nrun();\n"},
    {"package B;\nuse parent 'A';\nsub run { A::run() }\n", "package B;\nsub other { helper() }\n", "not (valid"},
    {"use A;\nuse B;\nA->run;\nB::run();\nmy $x = 1; print $x;\n", "require A;\nhelper();\n"},
    {"package C;\nsub helper { 2 }\nconstant();\nsub run;\n", "package C;\nuse constant run => 1;\n"},
};

std::string uri_of(std::size_t file) { return "file:///w/f" + std::to_string(file) + ".pm"; }

// Everything the queries answer, unordered results sorted.
std::vector<std::string> answers(const WorkspaceIndex& index) {
  std::vector<std::string> out;
  const auto at = [](const std::string& uri, const IndexRange& r) {
    return uri + ":" + std::to_string(r.start.byte) + "-" + std::to_string(r.end.byte) + "/" +
           std::to_string(r.start.line) + "." + std::to_string(r.start.column);
  };
  std::vector<std::string> symbols;
  for (const auto& s : index.all_symbols())
    symbols.push_back(s.name + "|" + s.qualified_name.value_or("-") + "|" + s.container_name.value_or("-") + "|" +
                      std::to_string(s.kind) + "|" + at(s.uri, s.range));
  std::sort(symbols.begin(), symbols.end());
  out.insert(out.end(), symbols.begin(), symbols.end());
  for (const char* name : {"run", "A::run", "B::run", "helper", "main::helper", "$x", "$V", "A", "B", "other", "constant"}) {
    for (const auto& l : index.find_references(name)) out.push_back(std::string("ref ") + name + " " + at(l.uri, l.range));
    for (const auto& c : index.definition_candidates(name))
      out.push_back(std::string("def ") + name + " " + at(c.uri, c.range) + " " + std::to_string(c.kind));
    if (const auto d = index.find_definition(name)) out.push_back(std::string("first ") + name + " " + at(d->uri, d->range));
    const std::size_t usages = index.count_usages(name);
    out.push_back(std::string("usages ") + name + " " + std::to_string(usages));
    EXPECT_EQ(index.has_usages(name), usages > 0) << name;
    auto dependents = index.find_dependents(name);
    std::sort(dependents.begin(), dependents.end());
    for (const auto& d : dependents) out.push_back(std::string("dep ") + name + " " + d);
    std::vector<std::string> members;
    for (const auto& s : index.get_package_members(name)) members.push_back(s.name + "@" + at(s.uri, s.range));
    std::sort(members.begin(), members.end());
    for (const auto& m : members) out.push_back(std::string("member ") + name + " " + m);
  }
  return out;
}

TEST(IndexProperties, RemovingEveryFileEmptiesEveryPart) {
  WorkspaceIndex index;
  index.set_workspace_folders({"file:///w"});
  for (std::size_t f = 0; f < kVersions.size(); ++f)
    for (const auto& text : kVersions[f]) (void)index.index_file_with_generation(uri_of(f), text, 0);
  EXPECT_GT(index.part_sizes().reference_names, 0u);
  for (std::size_t f = 0; f < kVersions.size(); ++f) index.remove_file(uri_of(f));
  const auto sizes = index.part_sizes();
  EXPECT_EQ(sizes.files, 0u);
  EXPECT_EQ(sizes.definition_names, 0u);
  EXPECT_EQ(sizes.reference_names, 0u);
  EXPECT_EQ(sizes.documents, 0u);
  EXPECT_TRUE(index.all_symbols().empty());
  EXPECT_EQ(index.workspace_folders(), std::vector<std::string>{"file:///w"}) << "folders stay";
}

TEST(IndexProperties, AnySequenceAnswersLikeAFreshIndex) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    WorkspaceIndex index;
    std::map<std::size_t, std::size_t> current; // file -> version whose parse was last committed
    for (int step = 0; step < 30; ++step) {
      const std::size_t f = random() % kVersions.size();
      if (random() % 5 == 0) {
        index.remove_file(uri_of(f));
        current.erase(f);
        continue;
      }
      const std::size_t v = random() % kVersions[f].size();
      if (index.index_file_with_generation(uri_of(f), kVersions[f][v], step)) current[f] = v;
    }
    WorkspaceIndex fresh;
    // Any order: the files in reverse.
    for (auto it = current.rbegin(); it != current.rend(); ++it)
      ASSERT_TRUE(fresh.index_file_with_generation(uri_of(it->first), kVersions[it->first][it->second], 0));
    ASSERT_EQ(answers(index), answers(fresh)) << "seed " << seed;
  }
}

TEST(IndexProperties, FilesCommittedOutOfOrderListLikeFilesInOrder) {
  // Many files declaring the same names, as the workers of an indexing run
  // commit them: in any order, a few places apart or far apart. Each global
  // list is merged from the new file's place; the answers are those of the
  // files indexed in URI order.
  std::vector<std::string> texts;
  for (int f = 0; f < 24; ++f)
    texts.push_back("package A;\nsub run { helper() }\nsub helper { run() }\nsub run;\nour $V = " + std::to_string(f) +
                    ";\n" + (f % 3 == 0 ? "sub helper;\n" : "") + "my $x = $V;\n");
  WorkspaceIndex in_order;
  for (std::size_t f = 0; f < texts.size(); ++f) ASSERT_TRUE(in_order.index_file_with_generation(uri_of(f + 10), texts[f], 0));
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::size_t> order(texts.size());
    for (std::size_t f = 0; f < order.size(); ++f) order[f] = f;
    if (seed % 2 == 0) {
      std::shuffle(order.begin(), order.end(), random);
    } else {
      // Nearly in order: neighbours swapped, as workers finishing close together leave them.
      for (std::size_t f = 0; f + 1 < order.size(); ++f)
        if (random() % 3 == 0) std::swap(order[f], order[f + 1]);
    }
    WorkspaceIndex index;
    index.reserve_files(order.size());
    for (const std::size_t f : order) ASSERT_TRUE(index.index_file_with_generation(uri_of(f + 10), texts[f], 0));
    ASSERT_EQ(answers(index), answers(in_order)) << "seed " << seed;
  }
}

TEST(IndexProperties, EditsThatKeepTheNamesAnswerLikeAFreshIndex) {
  // Versions of one file with the same declarations in the same order,
  // moved by edits before, between and inside them, on their own line and
  // on others (and one that breaks a statement); a second file shares the
  // names. Re-indexing keeps the file's records in the global lists where
  // they are; the answers, definition order included, must be a fresh
  // index's, whether the editor's tree is passed or the text parsed.
  const std::vector<std::string> versions = {
      "package A;\nsub run { my $x = shift; helper($x) }\nour $V = 1;\nsub run;\n",
      "package A;\n# a note\nsub run { my $x = shift; helper($x) }\nour $V = 1;\nsub run;\n",
      "package A;\nsub run { my $x = shift;  helper($x + 1) }\nour $V = 22;\nsub run;\n",
      "package A; sub run { my $x = shift; helper($x) } our $V = 1; sub run;\n",
      "package A; sub run { my $x = shift; helper($x) } our $V = 1;\nsub run;\n",
      "package A;\nsub run { my $x = shift; helper($x +) }\nour $V = 1;\nsub run;\n",
      "package A;\nsub run { my $x = shift; helper(\n$x) }\n\nour $V = 1;\nsub run;\n",
      "package A;\nsub run;\nour $V = 1;\nsub run { my $x = shift; helper($x) }\n",
  };
  const std::string other = "package B;\nsub run { A::run() }\nour $V;\nsub helper { my $x }\n";
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    WorkspaceIndex index;
    const bool other_first = seed % 2 == 0;
    if (other_first) {
      ASSERT_TRUE(index.index_file_with_generation(uri_of(1), other, 0));
    }
    std::size_t last = 0;
    for (std::uint32_t step = 0; step < 12; ++step) {
      last = random() % versions.size();
      const auto parsed = parser::parse(versions[last]);
      const bool with_tree = random() % 2 == 0;
      ASSERT_TRUE(index.index_file_with_generation(uri_of(0), versions[last], step, with_tree ? &parsed.tree : nullptr));
    }
    if (!other_first) {
      ASSERT_TRUE(index.index_file_with_generation(uri_of(1), other, 0));
    }
    WorkspaceIndex fresh;
    ASSERT_TRUE(fresh.index_file_with_generation(uri_of(1), other, 0));
    ASSERT_TRUE(fresh.index_file_with_generation(uri_of(0), versions[last], 0));
    ASSERT_EQ(answers(index), answers(fresh)) << "seed " << seed << ", last version " << last;
  }
}

using vandrel::test::shard_facts_of;

TEST(IndexProperties, AnOpenDocumentsEditsIndexLikeItsFreshText) {
  // An open document edited as an editor does: characters typed and
  // deleted anywhere, whole statements (packages, subs, `our`s, parents,
  // heredocs) put in and taken out, one to three edits between two
  // indexings, the document now and then closed and opened again. Each
  // indexing walks only what the incremental parse says it did not keep;
  // the answers and facts are a fresh index's of the same text.
  const std::string start = "package A;\n"
                            "use parent -norequire, 'Base';\n"
                            "our $V = 1;\n"
                            "sub run { my $x = shift; helper($x) + $V }\n"
                            "my $note = <<'END';\n"
                            "sub fake { 1 }\n"
                            "END\n"
                            "sub helper { run(); $V++ }\n"
                            "package B;\n"
                            "sub run { A::run() }\n"
                            "1;\n";
  const std::vector<std::string> statements = {
      "package Q;\n",        "sub added { $V + helper() }\n",        "our $W = 2;\n",
      "use parent 'A';\n",   "my $h = <<\"END\";\n$V run\nEND\n",   "our @ISA = ('B');\n",
      "helper(1);\n",        "{ package Inner; sub deep { run() } }\n", "my $x = 1; sub run { $x }\n",
  };
  const std::string other = "package C;\nuse parent -norequire, 'A';\nsub helper { A::run() }\n";
  for (unsigned seed = 1; seed <= 25; ++seed) {
    std::mt19937 random(seed);
    WorkspaceIndex index;
    ASSERT_TRUE(index.index_file_with_generation(uri_of(1), other, 0));
    auto editor = std::make_unique<perl::IncrementalState>(start);
    auto document = std::make_shared<int>(0);
    std::uint32_t generation = 0;
    std::vector<std::optional<perl::StatementReuse>> steps; // steps[g - 1]: generation g from g - 1
    TreeHistory live;
    for (int job = 0; job < 14; ++job) {
      if (job > 0 && random() % 7 == 0) {
        // Closed and opened again: a new document whose generations start over.
        const std::string text = editor->source;
        editor = std::make_unique<perl::IncrementalState>(text);
        document = std::make_shared<int>(0);
        generation = 0;
        steps.clear();
      }
      const int edits = job == 0 ? 0 : 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::string& text = editor->source;
        perl::Edit edit;
        const unsigned what = random() % 4;
        if (what == 0 || text.empty()) {
          edit.start_byte = edit.old_end_byte = text.empty() ? 0 : random() % text.size();
          edit.new_text = std::string(1, "x;{ $\n"[random() % 6]);
        } else if (what == 1) {
          edit.start_byte = random() % text.size();
          edit.old_end_byte = edit.start_byte + 1;
        } else {
          // A whole line: one put in at a line start, or one taken out.
          std::vector<std::size_t> starts{0};
          for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n') starts.push_back(i + 1);
          const std::size_t line = random() % starts.size();
          edit.start_byte = starts[line];
          if (what == 2) {
            edit.old_end_byte = edit.start_byte;
            edit.new_text = statements[random() % statements.size()];
          } else {
            edit.old_end_byte = line + 1 < starts.size() ? starts[line + 1] : text.size();
          }
        }
        edit.new_end_byte = edit.start_byte + edit.new_text.size();
        const auto done = perl::apply_edits(*editor, std::span(&edit, 1));
        ASSERT_TRUE(done) << "seed " << seed;
        ++generation;
        steps.push_back(done->reuse);
      }
      live = TreeHistory{document, [&](std::uint32_t from) -> std::optional<perl::StatementReuse> {
                           if (from >= generation) return std::nullopt;
                           std::optional<perl::StatementReuse> kept = steps[from];
                           for (std::uint32_t g = from + 1; kept && g < generation; ++g)
                             kept = steps[g] ? std::optional(perl::compose(*kept, *steps[g])) : std::nullopt;
                           return kept;
                         }};
      const parser::Node tree = editor->tree;
      ASSERT_TRUE(index.index_file_with_generation(uri_of(0), editor->source, generation, &tree, &live));

      WorkspaceIndex fresh;
      ASSERT_TRUE(fresh.index_file_with_generation(uri_of(1), other, 0));
      ASSERT_TRUE(fresh.index_file_with_generation(uri_of(0), editor->source, 0));
      ASSERT_EQ(answers(index), answers(fresh)) << "seed " << seed << ", job " << job << ":\n" << editor->source;
      ASSERT_EQ(shard_facts_of(index, uri_of(0)), shard_facts_of(fresh, uri_of(0)))
          << "seed " << seed << ", job " << job << ":\n" << editor->source;
    }
  }
}

} // namespace
} // namespace vandrel::workspace

namespace vandrel::workspace {
namespace {

// What the index holds of one file, read every way the queries read it:
// its entry (symbols, sites by name, dependencies), the answers above, the
// lexicals' references by their declarations, the words and packages the
// completion reads, and its facts.
std::vector<std::string> everything_of(const WorkspaceIndex& index, const std::string& uri) {
  std::vector<std::string> out = answers(index);
  const auto at = [](const IndexRange& r) {
    return std::to_string(r.start.byte) + "-" + std::to_string(r.end.byte) + "/" + std::to_string(r.start.line) + "." +
           std::to_string(r.start.column) + "-" + std::to_string(r.end.line) + "." + std::to_string(r.end.column);
  };
  const auto file = index.file(uri);
  if (!file) return out;
  for (const auto& s : file->symbols) {
    out.push_back("symbol " + s.name + " " + s.qualified_name.value_or("-") + " " + s.container_name.value_or("-") +
                  " " + std::to_string(s.kind) + (s.generated ? " generated " : " ") + at(s.range));
    if (!s.name.empty() && (s.name[0] == '$' || s.name[0] == '@' || s.name[0] == '%')) {
      SymbolKey key("", s.name.substr(1), s.name[0]);
      key.origin_uri = uri;
      key.origin_offset = s.range.start.byte;
      for (const auto& l : index.find_refs(key)) out.push_back("lexical " + s.name + " " + at(l.range));
    } else {
      // The symbol by its package and name, as the feature handlers ask.
      const SymbolKey key(s.container_name.value_or(""), s.name);
      if (const auto d = index.find_def(key)) out.push_back("def " + s.name + " " + d->uri + " " + at(d->range));
      for (const auto& l : index.find_refs(key)) out.push_back("refs " + s.name + " " + l.uri + " " + at(l.range));
    }
  }
  std::vector<std::string> sites;
  for (const auto& [name, refs] : file->references)
    for (const auto& r : refs) sites.push_back("site " + name + " " + std::to_string(static_cast<int>(r.kind)) + " " + at(r.range));
  std::sort(sites.begin(), sites.end());
  out.insert(out.end(), sites.begin(), sites.end());
  std::vector<std::string> loaded(file->dependencies.begin(), file->dependencies.end());
  std::sort(loaded.begin(), loaded.end());
  for (const auto& d : loaded) out.push_back("loads " + d);
  std::vector<std::string> words;
  for (const char* word : {"", "a", "n", "r", "v", "item", "shop"}) {
    index.visit_symbols_by_word(
        word, true, [](std::string_view, std::uint8_t) { return true; },
        [&](const SymbolInPlace& s) { words.push_back(std::string("word ") + word + " " + s.copy().name + " " + at(s.range())); });
  }
  std::sort(words.begin(), words.end());
  out.insert(out.end(), words.begin(), words.end());
  for (const auto& p : index.package_symbols_with_prefix("")) out.push_back("package " + p.name + " " + at(p.range));
  for (const auto& f : vandrel::test::shard_facts_of(index, uri)) out.push_back(f);
  // Where each anchor of the file's facts is found by its id.
  std::vector<facts::AnchorId> anchors;
  facts::FileId file_id = 0;
  index.semantic_facts().with_shard_and_imports(
      base::uri_key(uri), [&](std::shared_ptr<const facts::StoredFactShard> shard, const auto&) {
        if (!shard) return;
        file_id = shard->file_id;
        for (std::uint32_t e = 0; e < shard->entities.size(); ++e)
          if (const auto anchor = shard->entity_fact(e).anchor) anchors.push_back(*anchor);
        shard->for_each_occurrence([&](const facts::StoredFactShard::Occurrence& o) {
          anchors.push_back(shard->occurrence_fact(o).anchor);
          return false;
        });
      });
  for (const auto anchor : anchors) {
    const auto found = index.semantic_facts().anchor_wire_location_for_file(file_id, anchor);
    out.push_back("anchor " + std::to_string(anchor) +
                  (found ? " " + std::to_string(found->range.start.line) + "." + std::to_string(found->range.start.character) +
                               "-" + std::to_string(found->range.end.line) + "." + std::to_string(found->range.end.character)
                         : std::string(" none")));
  }
  return out;
}

// Whether each name the file refers to (and its bare and sigil-less forms)
// has a use anywhere, by name.
std::map<std::string, bool> use_answers(const WorkspaceIndex& index, const std::string& uri) {
  std::map<std::string, bool> out;
  const auto file = index.file(uri);
  if (!file) return out;
  for (const auto& [name, refs] : file->references) {
    std::string plain = name;
    while (!plain.empty() && std::string_view("$@%&").find(plain[0]) != std::string_view::npos) plain.erase(0, 1);
    const std::size_t cut = plain.rfind("::");
    for (const std::string& n : {name, plain, cut == std::string::npos ? plain : plain.substr(cut + 2)})
      out.emplace(n, index.has_usages(n));
  }
  return out;
}

// A name's word: without its sigils and package.
std::string word_of(std::string name) {
  while (!name.empty() && std::string_view("$@%&").find(name[0]) != std::string_view::npos) name.erase(0, 1);
  const std::size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

// Whether a changed name stands for a name of word `word`: by its own word
// or a package it is qualified by.
bool covers(std::string changed, std::string_view word) {
  while (!changed.empty() && std::string_view("$@%&").find(changed[0]) != std::string_view::npos) changed.erase(0, 1);
  for (std::size_t from = 0;;) {
    const std::size_t cut = changed.find("::", from);
    if (std::string_view(changed).substr(from, cut == std::string::npos ? std::string::npos : cut - from) == word) return true;
    if (cut == std::string::npos) return false;
    from = cut + 2;
  }
}

// The lines only one of two answers holds, for a failure's message.
std::string differences(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::multiset<std::string> a(got.begin(), got.end()), b(want.begin(), want.end());
  std::string out;
  for (const auto& line : a)
    if (b.count(line) < a.count(line)) out += "  only spliced: " + line + "\n";
  for (const auto& line : b)
    if (a.count(line) < b.count(line)) out += "  only fresh: " + line + "\n";
  return out.empty() ? "  (the same lines in another order)\n" : out;
}

TEST(IndexProperties, EditsBetweenStatementsIndexLikeTheFreshText) {
  // An open document edited where no statement changes (comments, blank
  // space between statements, on their lines and between them, before the
  // first and after the last) and where some do (inside a string, across
  // statements, a sub or package put in and taken out, a statement broken
  // and repaired): after each edit the index, every part of it, is a
  // fresh index of the same text.
  const std::string start = "# Shop: a little module\n"
                            "package Shop;\n"
                            "use strict;\n"
                            "my $count = 0;  # how many, so far\n"
                            "# Adds an item.\n"
                            "sub add { my ($self, $n) = @_; $count += $n; return \"é $n\" }\n"
                            "\n"
                            "sub total { my $sum = $count; return $sum }  sub rate { my $r = add(1); $r }\n"
                            "# Items é kept.\n"
                            "our @items = (total(), 'x');\n"
                            "package Shop::Cart;\n"
                            "sub new { my $class = shift; bless {}, $class }\n"
                            "1;\n"
                            "# end";
  struct Step {
    const char* what;
    std::string find, with;
  };
  const std::vector<Step> steps = {
      {"a letter typed in a comment", "# Adds an", "# Adds xan"},
      {"and taken out", "# Adds xan", "# Adds an"},
      {"a line break in a comment", "# Adds an item.", "# Adds an\n# item."},
      {"and taken out", "# Adds an\n# item.", "# Adds an item."},
      {"a comment line put in", "# Items é", "# more\n# Items é"},
      {"a line break typed into code", "# Adds an item.", "# Adds an\n item."},
      {"a blank line taken out", "\n\nsub total", "\nsub total"},
      {"a space between statements on one line", "}  sub rate", "}   sub rate"},
      {"a line break between them", "}   sub rate", "}\nsub rate"},
      {"joined again", "}\nsub rate", "}  sub rate"},
      {"a comment after a statement", "# how many, so far", "# how many é, so far"},
      {"before the first statement", "# Shop: a little", "# Shop:: a little"},
      {"a line put in at the start", "# Shop:: a little module\n", "\n# Shop:: a little module\n"},
      {"after the last statement", "# end", "# the end"},
      {"a comment after the last line taken out", "1;\n# the end", "1;\n"},
      {"typed inside a string", "\"é $n\"", "\"é $n!\""},
      {"an edit across statements", "$sum }  sub rate { my $r", "$sum } sub rated { my $r2; my $r"},
      {"a sub put in", "# Items", "sub extra { total() }\n# Items"},
      {"a comment typed after it", "# Items", "# New items"},
      {"the sub taken out", "sub extra { total() }\n", ""},
      {"a package put in", "package Shop::Cart;", "package Shop::Other;\nour $v;\npackage Shop::Cart;"},
      {"a comment typed after it", "our $v;\n", "our $v; # v\n"},
      {"the package taken out", "package Shop::Other;\nour $v; # v\n", ""},
      {"a statement broken", "return $sum }", "return $sum + }"},
      {"a comment typed while it is broken", "# New items", "# Old items"},
      {"and repaired", "return $sum + }", "return $sum }"},
      {"a comment typed after the repair", "# Old items", "# Items"},
      {"two identical subs put in", "# Items", "sub twin { total() }\nsub twin { total() }\n# Items"},
      {"a comment between them", "}\nsub twin", "}\n# twin\nsub twin"},
      {"typed in the first of them", "sub twin { total() }\n# twin", "sub twin { total() + 1 }\n# twin"},
      {"the comment taken out", "# twin\n", ""},
      {"a use line put in", "use strict;\n", "use strict;\nuse List::Util qw(sum);\n"},
      {"a comment typed after it", "# Adds an", "# Adds one"},
      {"the use line taken out", "use List::Util qw(sum);\n", ""},
      {"a character typed at the very start", "# Shop::", "x# Shop::"},
      {"and taken out", "x# Shop::", "# Shop::"},
      {"typed in the last statement", "1;\n", "12;\n"},
      {"a comment typed after it", "# Items", "# All items"},
      // Edits inside a statement: the entry is the old one's with that
      // statement's records replaced.
      {"typed in a sub's body", "return $sum }", "return $sum + 1 }"},
      {"a lexical declared in it", "my $sum = $count;", "my $sum = $count; my $more = $sum;"},
      {"a call typed in it", "my $more = $sum;", "my $more = rate($sum);"},
      {"a sub renamed", "sub rated {", "sub rate {"},
      {"a name typed that no other statement uses", "return $sum + 1 }", "return $sum + unheard() }"},
      {"and taken out", "return $sum + unheard() }", "return $sum + 1 }"},
      {"a statement turned into two", "our @items = (total(), 'x');", "our @items = (total()); ('x');"},
      {"and joined again", "our @items = (total()); ('x');", "our @items = (total(), 'x');"},
      {"a use line edited", "use strict;", "use strict; use List::Util qw(max);"},
      {"and edited again", "use List::Util qw(max);", "use List::Util qw(min);"},
      {"a package line edited", "package Shop::Cart;", "package Shop::Carts;"},
      {"and edited back", "package Shop::Carts;", "package Shop::Cart;"},
      {"a file lexical renamed", "my $count = 0;", "my $counted = 0;"},
      {"and named back", "my $counted = 0;", "my $count = 0;"},
      {"typed in the first statement", "package Shop;", "package Shops;"},
      {"and taken out", "package Shops;", "package Shop;"},
      {"a sub body broken", "bless {}, $class }", "bless {}, $class + }"},
      {"typed in it while broken", "bless {}, $class + }", "bless {}, $class ++ }"},
      {"and repaired", "bless {}, $class ++ }", "bless {}, $class }"},
      {"a heredoc put in", "# All items", "my $h = <<\"END\";\n$count total\nEND\n# All items"},
      {"typed in a sub after it", "bless {}, $class }", "bless {}, $class, 1 }"},
      {"typed in the heredoc", "$count total\n", "$count totals\n"},
      {"the heredoc taken out", "my $h = <<\"END\";\n$count totals\nEND\n", ""},
      {"a framework's attribute put in", "package Shop::Cart;\n", "package Shop::Cart;\nuse Moo;\nhas size => (is => 'ro');\n"},
      {"typed in a sub after it", "bless {}, $class, 1 }", "bless {}, $class, 2 }"},
      {"typed in the attribute", "has size =>", "has sizes =>"},
      {"the attribute taken out", "use Moo;\nhas sizes => (is => 'ro');\n", ""},
      {"the second of two subs of one name edited", "sub twin { total() }\n# All", "sub twin { total(2) }\n# All"},
      {"the first of them taken out", "sub twin { total() + 1 }\n", ""},
      {"a sub put in at the end", "12;\n", "12;\nsub last_one { $count }\n"},
      {"typed in it", "sub last_one { $count }", "sub last_one { $count + 1 }"},
      {"a sub put in at the start", "# Shop::", "sub first_one { 1 }\n# Shop::"},
      {"typed in it", "sub first_one { 1 }", "sub first_one { 12 }"},
  };
  for (const bool crlf : {false, true}) {
    // The same edits of the same text with CRLF line ends.
    const auto lines = [crlf](std::string text) {
      if (!crlf) return text;
      std::string out;
      for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return out;
    };
    WorkspaceIndex index;
    const std::string other = "package Other;\nuse Shop;\nShop::add(1);\nmy $r = Shop->total;\n";
    ASSERT_TRUE(index.index_file_with_generation(uri_of(1), other, 0));
    perl::IncrementalState editor(lines(start));
    auto document = std::make_shared<int>(0);
    std::vector<std::optional<perl::StatementReuse>> reuse; // reuse[g - 1]: generation g from g - 1
    std::uint32_t generation = 0;
    const TreeHistory history{document, [&](std::uint32_t from) -> std::optional<perl::StatementReuse> {
                                if (from >= generation) return std::nullopt;
                                std::optional<perl::StatementReuse> kept = reuse[from];
                                for (std::uint32_t g = from + 1; kept && g < generation; ++g)
                                  kept = reuse[g] ? std::optional(perl::compose(*kept, *reuse[g])) : std::nullopt;
                                return kept;
                              }};
    {
      const parser::Node tree = editor.tree;
      ASSERT_TRUE(index.index_file_with_generation(uri_of(0), editor.source, generation, &tree, &history));
    }
    for (const Step& step : steps) {
      const std::string find = lines(step.find), with = lines(step.with);
      const std::size_t at = editor.source.find(find);
      ASSERT_NE(at, std::string::npos) << step.what;
      const perl::Edit edit{with, at, at + find.size(), at + with.size()};
      const auto done = perl::apply_edits(editor, std::span(&edit, 1));
      ASSERT_TRUE(done) << step.what;
      ++generation;
      reuse.push_back(done->reuse);
      const auto uses_before = use_answers(index, uri_of(0));
      const std::uint64_t usage_generation = index.usage_changes_since(0).generation;
      const parser::Node tree = editor.tree;
      ASSERT_TRUE(index.index_file_with_generation(uri_of(0), editor.source, generation, &tree, &history)) << step.what;
      // A name whose uses changed is named by the usage changes (or all
      // are); an edit in a comment or a string changes none.
      const UsageChanges changes = index.usage_changes_since(usage_generation);
      auto uses_after = use_answers(index, uri_of(0));
      for (const auto& [name, used] : uses_before) uses_after.emplace(name, index.has_usages(name));
      for (const auto& [name, used] : uses_after) {
        const auto was = uses_before.find(name);
        const bool used_before = was != uses_before.end() ? was->second : false;
        if (used == used_before || !changes.names) continue;
        const std::string word = word_of(name);
        EXPECT_TRUE(std::any_of(changes.names->begin(), changes.names->end(),
                                [&](const std::string& changed) { return covers(changed, word); }))
            << step.what << (crlf ? " (CRLF)" : "") << ": the uses of " << name << " changed unannounced";
      }
      const std::string_view what = step.what;
      if (what.find("comment") != std::string_view::npos || what.find("string") != std::string_view::npos) {
        EXPECT_EQ(changes.generation, usage_generation) << step.what << (crlf ? " (CRLF)" : "");
      }

      WorkspaceIndex fresh;
      ASSERT_TRUE(fresh.index_file_with_generation(uri_of(1), other, 0));
      ASSERT_TRUE(fresh.index_file_with_generation(uri_of(0), editor.source, 0));
      const auto got = everything_of(index, uri_of(0)), want = everything_of(fresh, uri_of(0));
      ASSERT_TRUE(got == want) << step.what << (crlf ? " (CRLF)" : "") << ":\n"
                               << differences(got, want) << editor.source;
    }
  }
}

} // namespace
} // namespace vandrel::workspace

namespace vandrel::workspace {
namespace {

TEST(IndexProperties, LongTypingSessionsIndexLikeTheFreshText) {
  // A hundred edits in a row, as someone typing through a module does: runs
  // of characters typed and deleted in comments and blank lines (line
  // breaks too), in sub bodies whose names every sub shares, and now and
  // then anywhere at all. What an edit between statements leaves of the
  // sites' places piles up over many edits; each step's index, every part
  // of it, is still a fresh index of the same text.
  std::string start = "package Shop;\nuse strict;\n\n";
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    start += "# Sums the items of set " + n + ".\n"
             "sub sum_" + n + " {\n"
             "    my ($self, %args) = @_;\n"
             "    my $value = $args{key_" + n + "} // 0;\n"
             "    for my $item (@{ $self->{items} }) { $value += $item }\n"
             "    return $value;\n"
             "}\n\n";
  }
  // A name every site of which lies in one statement, and one whose first
  // site comes after most of the edits.
  start += "sub solo { my $lonely = shift; return $lonely * 2 }\n";
  start += "our $total = sum_0(1) + sum_5(2) + $late;\n1;\n";
  const std::string other = "package Other;\nuse Shop;\nShop::sum_1(1);\nmy $value = Shop->sum_2;\n";
  for (const bool crlf : {false, true}) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      std::mt19937 random(seed);
      const auto lines = [crlf](const std::string& text) {
        if (!crlf) return text;
        std::string out;
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
      };
      WorkspaceIndex index;
      ASSERT_TRUE(index.index_file_with_generation(uri_of(1), other, 0));
      perl::IncrementalState editor(lines(start));
      auto document = std::make_shared<int>(0);
      std::vector<std::optional<perl::StatementReuse>> reuse;
      std::uint32_t generation = 0;
      const TreeHistory history{document, [&](std::uint32_t from) -> std::optional<perl::StatementReuse> {
                                  if (from >= generation) return std::nullopt;
                                  std::optional<perl::StatementReuse> kept = reuse[from];
                                  for (std::uint32_t g = from + 1; kept && g < generation; ++g)
                                    kept = reuse[g] ? std::optional(perl::compose(*kept, *reuse[g])) : std::nullopt;
                                  return kept;
                                }};
      {
        const parser::Node tree = editor.tree;
        ASSERT_TRUE(index.index_file_with_generation(uri_of(0), editor.source, generation, &tree, &history));
      }
      // Where the typing goes on: a run of edits at one place, then another.
      std::size_t at = 0;
      int run = 0;
      for (int step = 0; step < 100; ++step) {
        const std::string& text = editor.source;
        if (run == 0) {
          run = 1 + static_cast<int>(random() % 6);
          const unsigned where = random() % 10;
          const auto any = [&](std::string_view word) {
            std::vector<std::size_t> found;
            for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1))
              found.push_back(p + word.size());
            return found.empty() ? text.size() / 2 : found[random() % found.size()];
          };
          at = where < 4   ? any("# Sums")
               : where < 6 ? any(lines("}\n"))
               : where < 8 ? any("return $value")
               : where < 9 ? any(random() % 2 ? "return $lonely" : "+ $late")
                           : random() % text.size();
        }
        --run;
        perl::Edit edit;
        // On a character's start, and not inside a CR LF.
        at = std::min(at, text.size());
        while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        if (at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n') ++at;
        if (random() % 3 == 0 && at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
          edit.start_byte = at - 1;
          while (edit.start_byte > 0 && (static_cast<unsigned char>(text[edit.start_byte]) & 0xC0) == 0x80) --edit.start_byte;
          edit.old_end_byte = at;
          at = edit.start_byte;
        } else {
          static const std::vector<std::string> typed = {"x", " ", "1", "+", "\n", "é", "$", ";"};
          const std::string& piece = typed[random() % typed.size()];
          edit.new_text = crlf && piece == "\n" ? "\r\n" : piece;
          edit.start_byte = edit.old_end_byte = at;
          at += edit.new_text.size();
        }
        edit.new_end_byte = edit.start_byte + edit.new_text.size();
        const auto done = perl::apply_edits(editor, std::span(&edit, 1));
        ASSERT_TRUE(done) << "step " << step;
        ++generation;
        reuse.push_back(done->reuse);
        const parser::Node tree = editor.tree;
        ASSERT_TRUE(index.index_file_with_generation(uri_of(0), editor.source, generation, &tree, &history));

        WorkspaceIndex fresh;
        ASSERT_TRUE(fresh.index_file_with_generation(uri_of(1), other, 0));
        ASSERT_TRUE(fresh.index_file_with_generation(uri_of(0), editor.source, 0));
        const auto got = everything_of(index, uri_of(0)), want = everything_of(fresh, uri_of(0));
        ASSERT_TRUE(got == want) << "seed " << seed << ", step " << step << (crlf ? " (CRLF)" : "") << ":\n"
                                 << differences(got, want) << editor.source;
      }
    }
  }
}

} // namespace
} // namespace vandrel::workspace

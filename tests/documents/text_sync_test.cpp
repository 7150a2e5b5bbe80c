#include "sync_fixture.hpp"

#include "documents/template_uri.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vandrel::documents;
using namespace vandrel::documents::testing;
using vandrel::parser::ParseError;

const std::string kUri = "file:///w/lib/A.pm";

TEST(OpenGates, TemplateSizeAndNulGatesStoreUnparsedWithTheirPublication) {
  struct Case {
    std::string name, uri, text, language;
    SyncStatus status;
    std::vector<StoreDiagnostic> published;
  };
  const std::string limit_text = "#" + std::string(1048575, 'x');
  std::string nul_4095(5000, ' ');
  nul_4095[4095] = '\0';
  std::string nul_4096(5000, ' ');
  nul_4096[4096] = '\0';
  const std::vector<Case> cases = {
      {"template with html", "file:///w/t/page.html.EP", "<%= $x %>", "html", SyncStatus::StoredUnparsed, {}},
      {"template declared Perl", "file:///w/t/page.ep", "my $x = 1;", "PERL5", SyncStatus::Parsed, {}},
      {"template without language", "file:///w/t/a.Tt2", "x", "", SyncStatus::StoredUnparsed, {}},
      {"exactly the limit", kUri, limit_text, "perl", SyncStatus::Parsed, {}},
      {"one byte over", kUri, limit_text + "x", "perl", SyncStatus::StoredUnparsed, {}},
      {"NUL at 4095", kUri, nul_4095, "perl", SyncStatus::StoredUnparsed, {binary_content_diagnostic()}},
      {"NUL at 4096", kUri, nul_4096, "perl", SyncStatus::Parsed, {}},
  };
  for (const auto& c : cases) {
    SyncFixture f;
    const SyncOutcome out = f.open(c.uri, c.text, 3, c.language);
    EXPECT_EQ(out.status, c.status) << c.name;
    const auto doc = f.store.snapshot(c.uri);
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(doc->text, c.text) << c.name;
    EXPECT_EQ(doc->version, 3) << c.name;
    if (c.status == SyncStatus::StoredUnparsed) {
      ASSERT_TRUE(out.publish_now) << c.name;
      EXPECT_EQ(*out.publish_now, (Publication{c.uri, std::nullopt, c.published})) << c.name;
      EXPECT_FALSE(doc->ast) << c.name;
      EXPECT_EQ(doc->tier, DocumentTier::Minimal) << c.name;
      EXPECT_EQ(f.events, std::vector<std::string>{"clear:" + c.uri}) << c.name;
    } else {
      EXPECT_TRUE(doc->ast) << c.name;
      EXPECT_EQ(f.events, std::vector<std::string>{"reindex:" + c.uri}) << c.name;
    }
  }
  const auto d = binary_content_diagnostic();
  EXPECT_EQ(d.message, "File appears to contain binary content (null bytes detected). Perl diagnostics are disabled.");
  EXPECT_EQ(d.severity, 3);
  EXPECT_EQ(d.source, "vandrel");
  EXPECT_FALSE(d.code);
}

TEST(OpenGates, TemplateExtensions) {
  for (const char* yes : {"a.ep", "x/b.TT", "c.tt2?x=1", "C:\\d\\e.Mason", "f.tt#frag"}) {
    EXPECT_TRUE(is_embedded_template_uri(yes)) << yes;
  }
  for (const char* no : {".ep", "a.", "a.pl", "a.ep.pl", "tt", "a.ep/b"}) EXPECT_FALSE(is_embedded_template_uri(no)) << no;
}

TEST(TextSync, OpenStoresTreeTierAndFreshGeneration) {
  SyncFixture f;
  f.open(kUri, "my $x = 1;\n__END__\nnot perl {{{\n", 7);
  auto doc = f.store.snapshot(kUri);
  ASSERT_TRUE(doc && doc->ast);
  EXPECT_EQ(doc->tier, DocumentTier::Full) << "the data section is not parsed";
  EXPECT_EQ(*f.store.document_generation(kUri), 0u);
  EXPECT_EQ(doc->line_starts.line_count(), 4u);

  f.open(kUri, "sub {", 8);
  doc = f.store.snapshot(kUri);
  EXPECT_EQ(doc->tier, DocumentTier::Partial);
  EXPECT_FALSE(doc->parse_errors.empty());
  const auto fast = f.sync.fast_parse_errors(kUri, false);
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->version, 8);
  EXPECT_EQ(fast->diagnostics.size(), 1u) << "one fault, however many errors it left";
  for (const auto& d : fast->diagnostics) {
    EXPECT_TRUE(d.code == "PL001" || d.code == "PL002" || d.code == "PL003") << *d.code;
    EXPECT_EQ(d.source, "vandrel");
    EXPECT_EQ(d.severity, 1);
    EXPECT_EQ(d.range.end.line, d.range.start.line);
    EXPECT_EQ(d.range.end.character, d.range.start.character + 1);
  }
  EXPECT_FALSE(f.sync.fast_parse_errors(kUri, true)) << "nothing is pushed to a pull client";
  f.open(kUri, "my $ok = 1;", 9);
  EXPECT_FALSE(f.sync.fast_parse_errors(kUri, false)) << "no errors: no fast publication at all";
}

TEST(TextSync, VersionRules) {
  struct Case {
    std::string name;
    std::int32_t stored;
    std::optional<std::int64_t> incoming;
    bool accepted;
    std::int32_t result;
  };
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {"newer", 5, 6, true, 6},
      {"equal", 5, 5, false, 5},
      {"lower", 5, 2, false, 5},
      {"none", 5, std::nullopt, true, 6},
      {"beyond 32 bits counts as none", 5, 2147483648LL, true, 6},
      {"saturates", max, std::nullopt, true, max},
  };
  for (const auto& c : cases) {
    SyncFixture f;
    f.open(kUri, "my $a;", c.stored);
    const auto out = f.change(kUri, c.incoming, {ranged(0, 4, 0, 5, "b")});
    const auto doc = f.store.snapshot(kUri);
    EXPECT_EQ(doc->version, c.result) << c.name;
    EXPECT_EQ(doc->text, c.accepted ? "my $b;" : "my $a;") << c.name;
    EXPECT_EQ(*f.store.document_generation(kUri), c.accepted ? 1u : 0u) << c.name;
    EXPECT_EQ(out.status, c.accepted ? SyncStatus::Parsed : SyncStatus::Ignored) << c.name;
  }
}

TEST(TextSync, ChangesOfDocumentsNotOpen) {
  SyncFixture f;
  EXPECT_EQ(f.change(kUri, 4, {ranged(0, 0, 0, 0, "x")}).status, SyncStatus::Ignored);
  EXPECT_EQ(f.change(kUri, 4, {}).status, SyncStatus::Ignored);
  EXPECT_FALSE(f.store.snapshot(kUri));
  EXPECT_TRUE(f.logged("Ignoring ranged didChange for unopened document " + kUri));

  EXPECT_EQ(f.change(kUri, 4, {whole("my $x;")}).status, SyncStatus::Parsed);
  EXPECT_EQ(f.store.snapshot(kUri)->version, 4);
  SyncFixture g;
  g.change(kUri, std::nullopt, {whole("my $x;")});
  EXPECT_EQ(g.store.snapshot(kUri)->version, 1);

  // No "contentChanges" array: only streamed completions are cancelled.
  SyncFixture h;
  h.open(kUri, "1;");
  h.events.clear();
  EXPECT_EQ(h.sync.did_change(ChangeRequest{kUri, 9, std::nullopt}).status, SyncStatus::Ignored);
  EXPECT_EQ(h.events, std::vector<std::string>{"streams:" + kUri});
  EXPECT_EQ(h.store.snapshot(kUri)->version, 1);
}

TEST(TextSync, ReparsedTreeEqualsAFreshParse) {
  SyncFixture f;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "sub f" + std::to_string(i) + " { my $v = " + std::to_string(i) + "; }\r\n";
  f.open(kUri, text, 1);
  // Typing inside a sub body, one character at a time, through the incremental state.
  const std::vector<ContentChange> steps = {ranged(20, 12, 20, 12, "$"), ranged(20, 13, 20, 13, "w"),
                                            ranged(20, 14, 20, 14, " "), ranged(3, 0, 5, 0, ""),
                                            ranged(0, 0, 0, 0, "use strict;\r")};
  std::int64_t version = 1;
  for (const auto& step : steps) {
    ASSERT_EQ(f.change(kUri, ++version, {step}).status, SyncStatus::Parsed);
    const auto doc = f.store.snapshot(kUri);
    const FreshParse fresh = fresh_parse(doc->text);
    ASSERT_TRUE(doc->ast);
    EXPECT_TRUE(*doc->ast == fresh.ast) << "after version " << version;
    EXPECT_EQ(doc->parse_errors, fresh.errors) << "after version " << version;
    EXPECT_EQ(doc->tier, tier_for(doc->ast, fresh.errors));
  }
}

// Line starts by a plain scan: lines end at LF, CR LF or a lone CR.
std::vector<std::size_t> scanned_line_starts(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  return starts;
}

// Editors on full synchronisation send the whole text on each change; the
// change path turns it into its smallest edit and takes the incremental
// path. Whatever the text changes (nothing, one character at either end, a
// character inside a multi-byte one, a CR LF junction, the syntax, a whole
// sub, everything), what is stored equals a fresh state of the new text.
TEST(TextSync, WholeTextChangesLeaveWhatAFreshParseOfTheTextGives) {
  const std::string base =
      "use strict;\r\nmy $caf\xC3\xA9 = '\xC3\xA9';\r\nsub f {\n  return 1;\n}\n# end \xE2\x82\xAC\n";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string with_g = replaced(base, "sub f {", "sub g { 2 }\nsub f {");
  struct Step {
    std::string name, text;
  };
  const std::vector<Step> steps = {
      {"an identical resend", base},
      {"typed at the start", "#" + base},
      {"undone at the start", base},
      {"typed at the end", base + "x"},
      {"undone at the end", base},
      {"one multi-byte character for another", replaced(base, "'\xC3\xA9'", "'\xE2\x82\xAC'")},
      {"a CR LF cut to a CR", replaced(base, "strict;\r\n", "strict;\r")},
      {"the LF back", base},
      {"broken", replaced(base, "return 1;", "return 1+;")},
      {"repaired", base},
      {"a sub added", with_g},
      {"the sub removed", base},
      {"everything changed", "package Other;\nour $v = [1, 2];\n1;\n"},
      {"emptied", ""},
      {"filled again", base},
  };
  SyncFixture f;
  f.open(kUri, base, 1);
  std::int64_t version = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(f.change(kUri, ++version, {ContentChange{std::nullopt, step.text}}).status, SyncStatus::Parsed);
    const auto doc = f.store.snapshot(kUri);
    ASSERT_TRUE(doc && doc->ast);
    EXPECT_EQ(doc->text, step.text);
    EXPECT_EQ(doc->rope.to_string(), step.text);
    EXPECT_EQ(doc->line_starts.line_starts(), scanned_line_starts(step.text));
    const FreshParse fresh = fresh_parse(step.text);
    EXPECT_TRUE(*doc->ast == fresh.ast);
    EXPECT_EQ(doc->parse_errors, fresh.errors);
  }
  EXPECT_TRUE(f.logged("fast-path")) << "the edits went through the incremental state";
}

// Each version's snapshot tells a reader of any of the recent versions
// before it which top-level statements it kept: those equal to the earlier
// tree's (the later ones moved by the shift), whatever the change (a whole
// text included). A full parse between keeps nothing, and a reader too many
// changes behind gets no answer.
TEST(TextSync, SnapshotsTellWhichStatementsAChangeKeptSinceAnEarlierVersion) {
  SyncFixture f;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "sub f" + std::to_string(i) + " {\n    my $v = " + std::to_string(i) + ";\n}\n";
  f.open(kUri, text, 1);
  std::vector<SharedSnapshot> versions{f.store.snapshot(kUri)};
  const std::vector<ContentChange> changes{
      ranged(31, 11, 31, 11, "+"),        // breaks sub f10
      ranged(31, 12, 31, 12, "1"),        // mends it
      ranged(4, 0, 4, 0, "# c\n"),        // a comment line in sub f1
      ranged(70, 4, 70, 6, "our"),        // a declarator in sub f23
      whole(f.store.snapshot(kUri)->text), // back to the opened text
      ranged(88, 12, 88, 12, "7"),        // a number in sub f29
  };
  std::int64_t version = 1;
  for (const ContentChange& change : changes) {
    ASSERT_EQ(f.change(kUri, ++version, {change}).status, SyncStatus::Parsed);
    f.sync.restore_incremental_tree(kUri);
    versions.push_back(f.store.snapshot(kUri));
  }
  const auto statements = [](const SharedSnapshot& s) -> const std::vector<vandrel::parser::Node>& {
    return s->ast->kind.get_if<vandrel::parser::kinds::Program>()->statements;
  };
  std::size_t claimed = 0;
  for (std::size_t to = 1; to < versions.size(); ++to) {
    for (std::size_t from = 0; from < to; ++from) {
      SCOPED_TRACE("from version " + std::to_string(from + 1) + " to " + std::to_string(to + 1));
      const SharedSnapshot& a = versions[from];
      const SharedSnapshot& b = versions[to];
      const auto kept = statements_kept(b->reuse_log, a->generation, a->generation_at, b->generation_at);
      // The first change builds the incremental state with a full parse.
      const bool across_full_parse = from == 0;
      ASSERT_TRUE(kept.has_value());
      if (across_full_parse) {
        EXPECT_EQ(kept->head + kept->tail, 0u);
      }
      if (kept->head + kept->tail == 0) continue;
      const auto& old_stmts = statements(a);
      const auto& new_stmts = statements(b);
      ASSERT_EQ(kept->old_statements, old_stmts.size());
      ASSERT_EQ(kept->statements, new_stmts.size());
      EXPECT_EQ(kept->byte_shift, static_cast<std::ptrdiff_t>(b->text.size()) - static_cast<std::ptrdiff_t>(a->text.size()));
      EXPECT_EQ(kept->line_shift, static_cast<std::ptrdiff_t>(b->line_starts.line_count()) -
                                      static_cast<std::ptrdiff_t>(a->line_starts.line_count()));
      ASSERT_LE(kept->head + kept->tail, std::min(old_stmts.size(), new_stmts.size()));
      for (std::size_t i = 0; i < kept->head; ++i) EXPECT_EQ(new_stmts[i], old_stmts[i]) << "head " << i;
      for (std::size_t j = 0; j < kept->tail; ++j) {
        vandrel::parser::Node moved = old_stmts[old_stmts.size() - kept->tail + j];
        ASSERT_TRUE(moved.move_offsets(vandrel::parser::OffsetMove{.split = 0, .delta = kept->byte_shift}));
        EXPECT_EQ(new_stmts[new_stmts.size() - kept->tail + j], moved) << "tail " << j;
      }
      claimed += kept->head + kept->tail;
    }
  }
  EXPECT_GT(claimed, 0u);
  EXPECT_FALSE(statements_kept(versions.back()->reuse_log, versions.back()->generation,
                               versions.back()->generation_at, versions.back()->generation_at));

  // A reader many changes behind redoes everything.
  const std::uint32_t first = versions.front()->generation_at;
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(f.change(kUri, ++version, {ranged(31, 11, 31, i % 2 == 0 ? 11 : 12, i % 2 == 0 ? "x" : "")}).status,
              SyncStatus::Parsed);
  }
  const SharedSnapshot last = f.store.snapshot(kUri);
  EXPECT_FALSE(statements_kept(last->reuse_log, last->generation, first, last->generation_at));
  EXPECT_TRUE(statements_kept(last->reuse_log, last->generation, last->generation_at - 10, last->generation_at));

  // Opened again, the document counts its generations from the start: the
  // steps of the earlier opening answer nothing for it, nor its for them.
  f.open(kUri, text, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.change(kUri, 2 + i, {ranged(31, 11, 31, 11, "x")}).status, SyncStatus::Parsed);
  const SharedSnapshot reopened = f.store.snapshot(kUri);
  EXPECT_TRUE(statements_kept(reopened->reuse_log, reopened->generation, 2, 3));
  EXPECT_FALSE(statements_kept(reopened->reuse_log, last->generation, 2, 3));
  EXPECT_FALSE(statements_kept(last->reuse_log, reopened->generation, last->generation_at - 1, last->generation_at));
}

// After an incremental reparse the stored tree is the incremental state's
// own tree, lent: a tree a reader took must stay as it was through later
// edits, whether or not the state took its copy back in between.
TEST(TextSync, TreesHandedToReadersStayUnchangedThroughLaterEdits) {
  for (const bool restore : {false, true}) {
    SyncFixture f;
    std::string text;
    for (int i = 0; i < 30; ++i) text += "sub f" + std::to_string(i) + " {\n    my $v = " + std::to_string(i) + ";\n}\n";
    f.open(kUri, text, 1);
    std::vector<std::pair<SharedTree, std::string>> held; // each version's tree and text
    std::int64_t version = 1;
    for (std::uint32_t step = 0; step < 6; ++step) {
      // Typing in one sub, then in another, then deleting a line.
      const ContentChange change = step < 3   ? ranged(31, 11 + step, 31, 11 + step, "w")
                                   : step < 5 ? ranged(4, 11, 4, 11, step == 3 ? "$" : "y")
                                              : ranged(10, 0, 11, 0, "");
      ASSERT_EQ(f.change(kUri, ++version, {change}).status, SyncStatus::Parsed) << "restore=" << restore;
      if (restore) {
        f.sync.restore_incremental_tree(kUri);
        // The state's own token list has caught up with the text too.
        std::shared_ptr<vandrel::perl::IncrementalState> inc;
        {
          auto access = f.store.lock();
          inc = access.get_document(kUri)->incremental_state;
        }
        ASSERT_TRUE(inc);
        EXPECT_EQ(inc->deferred, nullptr);
        EXPECT_EQ(inc->tokens, vandrel::perl::IncrementalState(inc->source).tokens) << "change " << step;
      }
      const auto doc = f.store.snapshot(kUri);
      ASSERT_TRUE(doc->ast);
      held.emplace_back(doc->ast, doc->text);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      const FreshParse fresh = fresh_parse(held[i].second);
      EXPECT_TRUE(*held[i].first == fresh.ast) << "restore=" << restore << ", tree of change " << i;
    }
  }
}

// The record a change replaced holds the tree of the text before the edit:
// when no reader holds it any more, the state takes it back, brought up to
// the edit, instead of a copy of the tree it lent (its fields stay where
// they were). One a reader still holds is kept for the next change, which
// takes it back if the reader has let go by then and copies otherwise.
// Either way every version stays what a fresh parse gives, and a reader's
// tree never changes.
TEST(TextSync, AReplacedTreeNoReaderHoldsIsTakenBackInsteadOfCopied) {
  enum class Reader { None, LetsGoBeforeTheNextChange, HoldsOn };
  for (const Reader reader_kind : {Reader::None, Reader::LetsGoBeforeTheNextChange, Reader::HoldsOn}) {
    SCOPED_TRACE(static_cast<int>(reader_kind));
    SyncFixture f;
    std::string text;
    for (int i = 0; i < 30; ++i) text += "sub f" + std::to_string(i) + " {\n    my $v = " + std::to_string(i) + ";\n}\n";
    f.open(kUri, text, 1);
    std::int64_t version = 1;
    std::size_t taken_at_settle = 0, taken_at_change = 0;
    std::vector<SharedTree> readers;
    std::vector<std::string> reader_texts;
    const vandrel::parser::kinds::Program* retired_before = nullptr;
    const auto fields = [](const vandrel::parser::Node& n) { return n.kind.get_if<vandrel::parser::kinds::Program>(); };
    for (std::uint32_t step = 0; step < 6; ++step) {
      if (reader_kind != Reader::None) {
        const auto snapshot = f.store.snapshot(kUri);
        readers.push_back(snapshot->ast);
        reader_texts.push_back(snapshot->text);
      }
      // Typing into a statement (breaking it), then comment lines.
      const ContentChange change = step < 3 ? ranged(31, 11 + step, 31, 11 + step, step == 0 ? "+" : "1")
                                            : ranged(4, 0, 4, 0, "# c\n");
      SyncOutcome out = f.change(kUri, ++version, {change});
      ASSERT_EQ(out.status, SyncStatus::Parsed);
      ASSERT_TRUE(out.retired.record && out.retired.record->ast);
      // The change took back the tree the one before it had to leave.
      if (retired_before && fields(*f.store.snapshot(kUri)->ast) == retired_before) ++taken_at_change;
      const auto* replaced_fields = fields(*out.retired.record->ast);
      auto previous = f.sync.take_replaced_tree(kUri, out.retired);
      out = {};
      f.sync.restore_incremental_tree(kUri, std::move(previous));
      std::shared_ptr<vandrel::perl::IncrementalState> inc;
      bool lent = false;
      {
        auto access = f.store.lock();
        inc = access.get_document(kUri)->incremental_state;
        lent = access.get_document(kUri)->incremental_tree_lent;
      }
      ASSERT_TRUE(inc);
      const auto doc = f.store.snapshot(kUri);
      const FreshParse fresh = fresh_parse(doc->text);
      EXPECT_TRUE(*doc->ast == fresh.ast) << "step " << step;
      if (!lent) {
        EXPECT_TRUE(inc->tree == fresh.ast) << "step " << step;
        if (replaced_fields && fields(inc->tree) == replaced_fields) ++taken_at_settle;
      }
      retired_before = replaced_fields;
      for (std::size_t r = 0; r < readers.size(); ++r) {
        EXPECT_TRUE(*readers[r] == fresh_parse(reader_texts[r]).ast) << "step " << step << " reader " << r;
      }
      if (reader_kind == Reader::LetsGoBeforeTheNextChange) {
        readers.clear();
        reader_texts.clear();
      }
    }
    // The first change builds the state from a full parse: nothing to take.
    switch (reader_kind) {
    case Reader::None:
      EXPECT_GE(taken_at_settle, 3u);
      break;
    case Reader::LetsGoBeforeTheNextChange:
      EXPECT_EQ(taken_at_settle, 0u);
      EXPECT_GE(taken_at_change, 3u);
      break;
    case Reader::HoldsOn:
      EXPECT_EQ(taken_at_settle + taken_at_change, 0u);
      break;
    }
  }
}

// Readers on another thread hold an old version's snapshot, and take each
// new one, while changes go through the whole cycle (the change, the
// replaced tree taken back, the state restored: trees caught up, tails
// moved once): the old snapshot's tree never changes, and every snapshot a
// reader takes is what a fresh parse of its text gives.
TEST(DocumentsReaders, AnOldSnapshotStaysAsItWasWhileChangesGoOn) {
  SyncFixture f;
  std::string text;
  for (int i = 0; i < 80; ++i) text += "sub f" + std::to_string(i) + " {\n    my $v = " + std::to_string(i) + ";\n}\n";
  f.open(kUri, text, 1);
  std::int64_t version = 1;
  const auto cycle = [&](const ContentChange& change) {
    SyncOutcome out = f.change(kUri, ++version, {change});
    if (out.status != SyncStatus::Parsed) return false;
    auto previous = f.sync.take_replaced_tree(kUri, out.retired);
    out = {};
    f.sync.restore_incremental_tree(kUri, std::move(previous));
    return true;
  };
  // Into the lend-and-catch-up cycle first.
  ASSERT_TRUE(cycle(ranged(10, 13, 10, 13, "1")));
  ASSERT_TRUE(cycle(ranged(10, 13, 10, 14, "")));
  const SharedSnapshot held = f.store.snapshot(kUri);
  const FreshParse expected = fresh_parse(held->text);
  ASSERT_TRUE(*held->ast == expected.ast);

  std::atomic<bool> done{false};
  std::atomic<int> held_changed{0}, latest_wrong{0}, reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (!(*held->ast == expected.ast)) ++held_changed;
      const SharedSnapshot latest = f.store.snapshot(kUri);
      if (latest && latest->ast && !(*latest->ast == fresh_parse(latest->text).ast)) ++latest_wrong;
      ++reads;
    }
  });
  for (std::uint32_t step = 0; step < 30; ++step) {
    // Typing in one sub, breaking it and repairing it, then a jump far away.
    const std::uint32_t line = step < 20 ? 41 : 181;
    const std::uint32_t col = 13 + (step % 10);
    const ContentChange change = step % 10 < 5 ? ranged(line, col - (step % 10), line, col - (step % 10), step % 2 ? "+" : "7")
                                               : ranged(line, 13, line, 14, "");
    ASSERT_TRUE(cycle(change)) << "step " << step;
  }
  // Let the reader finish at least one pass over the last version.
  while (reads.load() < 3) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(held_changed.load(), 0);
  EXPECT_EQ(latest_wrong.load(), 0);
  EXPECT_TRUE(*f.store.snapshot(kUri)->ast == fresh_parse(f.store.snapshot(kUri)->text).ast);
}

// A change that makes a data-section marker (typed whole, completed by the
// last keystroke, or joined by a cut) ends the code there, as a fresh open of
// the new text does, although the text before had none; one that undoes it
// brings the code back.
TEST(TextSync, AChangeThatMakesADataMarkerEndsTheCode) {
  struct Case {
    const char* name;
    std::string text;
    ContentChange change;
  };
  const std::string body = "my $x = 1;\nmy $y = 2;\n";
  const std::vector<Case> cases{
      {"typed whole", body + "print 1;\n", ranged(2, 0, 2, 0, "__END__\n")},
      {"completed", body + "__EN\nprint 1;\n", ranged(2, 4, 2, 4, "D__")},
      {"joined by a cut", body + "__E#xND__\nprint 1;\n", ranged(2, 3, 2, 5, "")},
      {"far from any", body + "print 1;\n", ranged(0, 8, 0, 9, "3")},
  };
  for (const Case& c : cases) {
    SyncFixture f;
    f.open(kUri, c.text, 1);
    // Twice, so that the second change goes through the incremental state.
    ASSERT_EQ(f.change(kUri, 2, {ranged(0, 8, 0, 9, "5")}).status, SyncStatus::Parsed) << c.name;
    ASSERT_EQ(f.change(kUri, 3, {c.change}).status, SyncStatus::Parsed) << c.name;
    const auto doc = f.store.snapshot(kUri);
    EXPECT_TRUE(*doc->ast == fresh_parse(doc->text).ast) << c.name;
    EXPECT_EQ(doc->parse_errors, fresh_parse(doc->text).errors) << c.name;
  }
}

TEST(TextSync, ATreeFromTheCacheComesWithItsErrors) {
  SyncFixture f;
  const std::string broken = "my $x = (1, 2;\nprint $x;\n";
  f.open(kUri, broken, 1);
  const auto first = f.store.snapshot(kUri)->parse_errors;
  ASSERT_FALSE(first.empty());
  // The editor sends the same broken text again (a reload, a whole-text sync).
  f.logs.clear();
  f.change(kUri, 2, {whole(broken)});
  auto doc = f.store.snapshot(kUri);
  EXPECT_TRUE(f.logged("Using cached AST for " + kUri));
  EXPECT_EQ(doc->parse_errors, first);
  EXPECT_EQ(doc->tier, DocumentTier::Partial);
  EXPECT_TRUE(f.sync.fast_parse_errors(kUri, false)) << "the errors are published again";

  // Fixing and then undoing the fix shows the same errors again.
  f.change(kUri, 3, {ranged(0, 13, 0, 13, ")")});
  EXPECT_TRUE(f.store.snapshot(kUri)->parse_errors.empty());
  f.change(kUri, 4, {ranged(0, 13, 0, 14, "")});
  doc = f.store.snapshot(kUri);
  EXPECT_EQ(doc->parse_errors, first);
  EXPECT_EQ(doc->tier, DocumentTier::Partial);

  // Edits, then the whole text reverted: the change is taken as the edit it
  // amounts to by the incremental state, with the errors of the first parse.
  f.change(kUri, 5, {ranged(1, 0, 1, 0, "# edited\n")});
  f.logs.clear();
  f.change(kUri, 6, {whole(broken)});
  EXPECT_TRUE(f.logged("Incremental state fast-path for " + kUri));
  EXPECT_EQ(f.store.snapshot(kUri)->parse_errors, first);
}

TEST(TextSync, ACancelledParseStillStoresTheTextAndReparsesLater) {
  SyncFixture f;
  f.open(kUri, "1;\n", 1);
  std::string big;
  for (int i = 0; i < 300; ++i) big += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  auto flag = std::make_shared<std::atomic<bool>>(true); // a newer change already asked it to stop
  const auto out = f.change(kUri, 2, {whole(big)}, flag);
  ASSERT_EQ(out.status, SyncStatus::ParseDeferred);
  auto doc = f.store.snapshot(kUri);
  EXPECT_EQ(doc->text, big);
  EXPECT_EQ(doc->version, 2);
  EXPECT_FALSE(doc->ast);
  EXPECT_TRUE(doc->parse_pending);

  // The next edit applies to the stored text, not the one before it.
  ASSERT_EQ(f.change(kUri, 3, {ranged(0, 0, 0, 0, "#\n")}).status, SyncStatus::Parsed);
  doc = f.store.snapshot(kUri);
  EXPECT_EQ(doc->text, "#\n" + big);
  ASSERT_TRUE(doc->ast);
  EXPECT_TRUE(*doc->ast == fresh_parse(doc->text).ast);

  // Or an explicit reparse picks it up.
  ASSERT_EQ(f.sync.did_open(OpenRequest{kUri, big + "1;\n", 4, "perl"}, flag).status, SyncStatus::ParseDeferred);
  EXPECT_EQ(f.sync.reparse(kUri).status, SyncStatus::Parsed);
  EXPECT_TRUE(f.store.snapshot(kUri)->ast);
  EXPECT_EQ(f.sync.reparse(kUri).status, SyncStatus::Ignored) << "nothing left to do";
}

TEST(TextSync, ParseTokensCancelThePreviousParseOfTheSameUri) {
  DocumentStore store;
  auto first = store.new_parse_token(kUri);
  EXPECT_FALSE(first->load());
  auto second = store.new_parse_token(kUri);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  auto other = store.new_parse_token("file:///w/lib/B.pm");
  EXPECT_FALSE(second->load());
  store.cancel_parse_tokens({kUri});
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(other->load());
}

TEST(TextSync, TemplateDocumentsStayAsOpened) {
  SyncFixture f;
  f.open("file:///t/a.ep", "% my $x;", 1, "html");
  EXPECT_EQ(f.change("file:///t/a.ep", 2, {ranged(0, 0, 0, 0, " ")}).status, SyncStatus::StoredUnparsed);
  f.open("file:///t/b.ep", "my $x;", 1, "perl");
  EXPECT_EQ(f.change("file:///t/b.ep", 2, {ranged(0, 0, 0, 0, " ")}).status, SyncStatus::Parsed);
}

TEST(TextSync, CloseForgetsEverythingAndReopenStartsAtZero) {
  SyncFixture f;
  const std::string spelled = "file://localhost/w/lib/A.pm";
  f.open(spelled, "my $x;", 1);
  f.change(spelled, 2, {ranged(0, 0, 0, 0, "1;")});
  const auto copy = f.store.snapshot(spelled);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->generation->load(), 1u);
  auto flag = f.store.new_parse_token(spelled);
  f.events.clear();

  const Publication cleared = f.sync.did_close(spelled);
  EXPECT_EQ(cleared, (Publication{spelled, std::nullopt, {}}));
  EXPECT_FALSE(f.store.snapshot(spelled));
  EXPECT_EQ(copy->generation->load(), std::numeric_limits<std::uint32_t>::max()) << "work in flight sees the close";
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(f.cache.get(spelled, "1;my $x;"));
  EXPECT_EQ(f.events, std::vector<std::string>{"evict:" + spelled});

  f.open(spelled, "my $x;", 1);
  EXPECT_EQ(*f.store.document_generation(spelled), 0u);
  EXPECT_EQ(f.sync.did_close("file:///never/opened.pl").diagnostics.size(), 0u);
}

TEST(TextSync, SaveAndWillSave) {
  SyncFixture f;
  EXPECT_EQ(f.sync.did_save(kUri, false), SaveAction::None);
  f.open("file:///t/a.tt", "[% x %]", 1, "html");
  EXPECT_EQ(f.sync.did_save("file:///t/a.tt", false), SaveAction::None) << "no tree, nothing published";
  f.open(kUri, "my $x;", 1);
  EXPECT_EQ(f.sync.did_save(kUri, false), SaveAction::PublishFullDiagnostics);
  EXPECT_EQ(f.sync.did_save(kUri, true), SaveAction::None) << "a pull client is not pushed to";
  EXPECT_EQ(f.sync.will_save_wait_until_text(kUri, true), "my $x;");
  EXPECT_FALSE(f.sync.will_save_wait_until_text(kUri, false));
  EXPECT_FALSE(f.sync.will_save_wait_until_text("file:///nope.pl", true));
}

TEST(TextSync, ClientEditsGoThroughTheChangePathAndKeepTheClientVersion) {
  SyncFixture f;
  std::string text;
  for (int i = 0; i < 12; ++i) text += "my $l" + std::to_string(i) + " = 'caf\u00e9';\r\n";
  f.open(kUri, text, 5);
  std::map<std::string, std::vector<ClientTextEdit>> changes;
  // Given first-to-last; line 10 must be applied before line 2 so both land in place.
  changes[kUri] = {{LspRange{{2, 3}, {2, 6}}, "$two"}, {LspRange{{10, 11}, {10, 15}}, "\U0001F600"},
                   {LspRange{{2, 0}, {2, 0}}, "# "}};
  changes["file:///not/open.pl"] = {{LspRange{}, "x"}};
  const auto outcomes = f.sync.apply_workspace_edit(changes);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].second.status, SyncStatus::Parsed);

  std::string want = text;
  const auto line_start = [&](const std::string& s, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = s.find("\r\n", at) + 2;
    return at;
  };
  want.replace(line_start(want, 10) + 11, 5, "\U0001F600"); // "café" is 4 UTF-16 units, 5 bytes
  want.replace(line_start(want, 2) + 3, 3, "$two");
  want.insert(line_start(want, 2), "# ");
  const auto doc = f.store.snapshot(kUri);
  EXPECT_EQ(doc->text, want);
  EXPECT_EQ(doc->rope.to_string(), want) << "text and rope never part";
  EXPECT_EQ(doc->line_starts.line_count(), 13u);
  EXPECT_EQ(doc->version, 5) << "the client's numbering is kept";
  EXPECT_EQ(doc->generation->load(), 1u);
  ASSERT_TRUE(doc->ast);
  EXPECT_TRUE(*doc->ast == fresh_parse(want).ast);

  // The client's next didChange is still taken.
  EXPECT_EQ(f.change(kUri, 6, {ranged(0, 0, 0, 0, "#")}).status, SyncStatus::Parsed);
}

} // namespace

namespace {

TEST(TextSync, OnlyRecentlyChangedDocumentsKeepIncrementalState) {
  DocumentStore store;
  AstCache cache;
  SyncOptions options;
  options.incremental_documents = 1;
  TextSync sync(store, cache, options);
  const auto has_state = [&](const std::string& uri) {
    auto access = store.lock();
    return access.get_document(uri)->incremental_state != nullptr;
  };
  sync.did_open({"file:///a.pl", "my $a;", 1, "perl"});
  sync.did_open({"file:///b.pl", "my $b;", 1, "perl"});
  EXPECT_FALSE(has_state("file:///a.pl")) << "opening builds none";
  sync.did_change({"file:///a.pl", 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "1;")}});
  EXPECT_TRUE(has_state("file:///a.pl"));
  sync.did_change({"file:///b.pl", 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "1;")}});
  EXPECT_TRUE(has_state("file:///b.pl"));
  EXPECT_FALSE(has_state("file:///a.pl")) << "the least recently changed gave its state up";
  sync.did_change({"file:///a.pl", 3, std::vector<ContentChange>{ranged(0, 2, 0, 2, "2;")}});
  const auto doc = store.snapshot("file:///a.pl");
  EXPECT_EQ(doc->text, "1;2;my $a;");
  EXPECT_TRUE(*doc->ast == fresh_parse(doc->text).ast);
}

// A sync whose background work waits until the test runs it, and whose
// log lines are kept.
struct QueuedSync {
  DocumentStore store;
  AstCache cache;
  std::vector<std::function<void()>> queued;
  std::vector<std::string> logs;
  TextSync sync;

  explicit QueuedSync(SyncOptions options = {}) : sync(store, cache, options, hooks()) {}
  SyncHooks hooks() {
    SyncHooks h;
    h.log = [this](LogLevel, std::string_view, const std::string& m) { logs.push_back(m); };
    h.reindex_symbols = [](const std::string&, const SharedTree&, const std::shared_ptr<const std::string>&, const TreeVersion&) {};
    h.run_in_background = [this](std::function<void()> work) { queued.push_back(std::move(work)); };
    return h;
  }
  void run_queued() {
    for (auto& work : queued) work();
    queued.clear();
  }
};

// With a background runner, an opened document's state is built there, so
// its first change is reparsed incrementally; a state built for a text that
// has changed since, or once the slots are taken, is dropped.
TEST(TextSync, OpenedDocumentsGetTheirStateInTheBackgroundWhileASlotIsFree) {
  SyncOptions options;
  options.incremental_documents = 2;
  QueuedSync q(options);
  DocumentStore& store = q.store;
  TextSync& sync = q.sync;
  std::vector<std::string>& logs = q.logs;
  const auto run_queued = [&] { q.run_queued(); };
  const auto has_state = [&](const std::string& uri) {
    auto access = store.lock();
    return access.get_document(uri)->incremental_state != nullptr;
  };
  const auto fast_path = [&](const std::string& uri) {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& m) {
      return m.find("Incremental state fast-path for " + uri) != std::string::npos;
    });
  };
  const auto matches_fresh_parse = [&](const std::string& uri) {
    const auto doc = store.snapshot(uri);
    const FreshParse fresh = fresh_parse(doc->text);
    return doc->ast && *doc->ast == fresh.ast && doc->parse_errors == fresh.errors;
  };
  const std::string a = "file:///a.pm", b = "file:///b.pm", c = "file:///c.pm";
  const std::string text = "sub f {\n  return $x;\n}\n__END__\nreturn $x+;\n";

  sync.did_open({a, text, 1, "perl"});
  EXPECT_FALSE(has_state(a)) << "not built on the opening thread";
  run_queued();
  EXPECT_TRUE(has_state(a));
  logs.clear();
  ASSERT_EQ(sync.did_change({a, 2, std::vector<ContentChange>{ranged(1, 11, 1, 11, "+")}}).status, SyncStatus::Parsed);
  EXPECT_TRUE(fast_path(a)) << "the first change is incremental";
  EXPECT_TRUE(matches_fresh_parse(a));
  EXPECT_FALSE(store.snapshot(a)->parse_errors.empty());

  // Changed before the background work ran: the change's own state stays.
  sync.did_open({b, text, 1, "perl"});
  ASSERT_EQ(sync.did_change({b, 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "# b\n")}}).status,
            SyncStatus::Parsed);
  run_queued();
  logs.clear();
  ASSERT_EQ(sync.did_change({b, 3, std::vector<ContentChange>{ranged(2, 11, 2, 11, "+")}}).status, SyncStatus::Parsed);
  EXPECT_TRUE(fast_path(b));
  EXPECT_TRUE(matches_fresh_parse(b));

  // Both slots are the edited documents': an opened one does not take one.
  sync.did_open({c, text, 1, "perl"});
  run_queued();
  EXPECT_FALSE(has_state(c));
  EXPECT_TRUE(has_state(a));
  EXPECT_TRUE(has_state(b));
}

// An opened document's background state is built on the open's own parse
// (a copy of its tree, not a second parse), and is the state a parse of its
// own would build: the same tree, errors, tokens and end read, and the first
// change follows incrementally to a fresh parse. A reopened text whose tree
// came from the cache gets a state of its own parse alike.
TEST(TextSync, AnOpenedDocumentsStateIsTheOneItsOwnParseBuilds) {
  const std::vector<std::string> texts = {
      "sub f { my $x = 1; return $x; }\npackage P;\nprint <<EOT;\nbody\nEOT\n1;\n",
      "my $x = ;\nsub g {\n",                   // errors, a block left open
      "sub f {\n  return $x;\n}\n__END__\nx\n", // a data section
      "my $n = length / 2;\nmore();\n",         // a pattern whose search read to the end
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    QueuedSync q;
    DocumentStore& store = q.store;
    TextSync& sync = q.sync;
    std::vector<std::string>& logs = q.logs;
    for (int round = 0; round < 2; ++round) { // a reopen may find its tree in the cache
      SCOPED_TRACE(round);
      sync.did_open({kUri, text, 1, "perl"});
      q.run_queued();
      std::shared_ptr<vandrel::perl::IncrementalState> inc;
      {
        auto access = store.lock();
        inc = access.get_document(kUri)->incremental_state;
      }
      ASSERT_TRUE(inc);
      const vandrel::perl::IncrementalState own{std::string(inc->source)};
      EXPECT_TRUE(inc->tree == own.tree);
      EXPECT_EQ(inc->errors, own.errors);
      EXPECT_EQ(inc->read_to_end_at, own.read_to_end_at);
      ASSERT_EQ(inc->tokens.size(), own.tokens.size());
      for (std::size_t i = 0; i < own.tokens.size(); ++i) {
        EXPECT_EQ(inc->tokens[i].start, own.tokens[i].start) << i;
        EXPECT_EQ(inc->tokens[i].text, own.tokens[i].text) << i;
      }
      logs.clear();
      ASSERT_EQ(sync.did_change({kUri, 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "# x\n")}}).status,
                SyncStatus::Parsed);
      EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& m) {
        return m.find("Incremental state fast-path for") != std::string::npos;
      }));
      const auto doc = store.snapshot(kUri);
      const FreshParse fresh = fresh_parse(doc->text);
      EXPECT_TRUE(doc->ast && *doc->ast == fresh.ast);
      EXPECT_EQ(doc->parse_errors, fresh.errors);
      (void)sync.did_close(kUri);
    }
  }
}

// A large opened document's state is built in the background with a spare
// copy of its tree: its first change, settled while a reader still holds the
// opened version's tree, brings the spare up to date instead of copying the
// lent tree, and leaves the reader's tree as it was. A smaller document has
// no spare and keeps its tree lent until the next change.
TEST(TextSync, TheFirstChangeOfALargeOpenedDocumentTakesItsSpareTree) {
  for (const bool large : {true, false}) {
    SCOPED_TRACE(large ? "large" : "small");
    QueuedSync q;
    DocumentStore& store = q.store;
    TextSync& sync = q.sync;
    std::string text;
    for (int i = 0; text.size() < (large ? 300'000u : 3'000u); ++i) {
      text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
    sync.did_open({kUri, text, 1, "perl"});
    q.run_queued();
    const SharedTree opened = store.snapshot(kUri)->ast; // a reader of the opened version
    const FreshParse opened_fresh = fresh_parse(text);
    const auto lent = [&] {
      auto access = store.lock();
      return access.get_document(kUri)->incremental_tree_lent;
    };

    for (std::int32_t version = 2; version <= 3; ++version) {
      SyncOutcome out =
          sync.did_change({kUri, version, std::vector<ContentChange>{ranged(10, 11, 10, 11, version == 2 ? "+" : "1")}});
      ASSERT_EQ(out.status, SyncStatus::Parsed);
      auto previous = sync.take_replaced_tree(kUri, out.retired);
      out = {};
      sync.restore_incremental_tree(kUri, std::move(previous));
      if (version == 2) {
        EXPECT_EQ(lent(), !large);
      }
      const auto doc = store.snapshot(kUri);
      const FreshParse fresh = fresh_parse(doc->text);
      EXPECT_TRUE(*doc->ast == fresh.ast) << version;
      std::shared_ptr<vandrel::perl::IncrementalState> inc;
      {
        auto access = store.lock();
        inc = access.get_document(kUri)->incremental_state;
      }
      ASSERT_TRUE(inc);
      if (!lent()) {
        EXPECT_TRUE(inc->tree == fresh.ast) << version;
      }
      EXPECT_TRUE(*opened == opened_fresh.ast) << version;
    }
    EXPECT_EQ(sync.did_close(kUri).diagnostics.size(), 0u);
  }
}

} // namespace

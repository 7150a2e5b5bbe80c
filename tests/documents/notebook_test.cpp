/*
 * Checks how notebooks are stored and how messages about them become edits of cell documents. The
 * notebook store keeps each notebook's cell list and the way back from a cell to its notebook. The
 * notebook sync hands the cells' text to the ordinary text sync and records the notebook's
 * structure in the notebook store, so the tests look into both stores afterwards. A faulty item
 * ends the handling of its message with an error, and what was applied before it stays applied.
 */
#include "documents/notebook_sync.hpp"
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vandrel::documents;
using namespace vandrel::documents::testing;

NotebookCellState cell(std::string document, std::int32_t kind = 2) {
  return NotebookCellState{std::move(document), kind, std::nullopt, std::nullopt};
}
// Reduces cells to their document names in list order, so a comparison checks order and duplicates
// as well as presence.
std::vector<std::string> documents(const std::vector<NotebookCellState>& cells) {
  std::vector<std::string> out;
  for (const auto& c : cells) out.push_back(c.document);
  return out;
}

TEST(NotebookStore, ReverseEntriesFollowTheCellLists) {
  NotebookStore store;
  store.register_notebook({"nb1", "jupyter-notebook", 1, std::nullopt, {cell("c1"), cell("c2")}});
  // Registering the same notebook again replaces its cell list: c1 loses its entry, c3 gains one,
  // and c2, in both lists, must not be lost while the old entries are removed.
  store.register_notebook({"nb1", "jupyter-notebook", 2, std::nullopt, {cell("c2"), cell("c3")}});
  EXPECT_FALSE(store.notebook_for_cell("c1"));
  EXPECT_EQ(store.notebook_for_cell("c2"), "nb1") << "a cell in both states stays mapped";
  EXPECT_EQ(store.notebook_for_cell("c3"), "nb1");

  // Both notebooks now list c3, but a cell maps back to one notebook only, so the later
  // registration takes it over.
  store.register_notebook({"nb2", "other", 1, R"({"k":1})", {cell("c3")}});
  EXPECT_EQ(store.notebook_for_cell("c3"), "nb2") << "the last registered wins";
  store.update_cells("nb1", {cell("c2"), cell("c3")});
  EXPECT_EQ(store.notebook_for_cell("c3"), "nb1") << "updating maps it again";
  // Updating a notebook that was never registered leaves no entry for its cells, so a lookup
  // cannot lead to a notebook that does not exist.
  store.update_cells("never", {cell("x")});
  EXPECT_FALSE(store.notebook_for_cell("x"));

  store.register_notebook({"nb3", "t", 1, std::nullopt, {cell("d"), cell("d")}});
  // The summary is set by cell name alone, without naming the notebook, so a list holding the same
  // name twice must settle on one of them.
  store.set_execution_summary("d", {4, true});
  const auto snap = store.notebook_snapshot("nb3");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->cells[0].execution_summary, (CellExecutionSummary{4, true}));
  EXPECT_FALSE(snap->cells[1].execution_summary) << "only the first cell with that document";
  store.set_version("nb3", 9);
  EXPECT_EQ(store.notebook_snapshot("nb3")->version, 9);
  store.remove_notebook("nb3");
  EXPECT_FALSE(store.notebook_snapshot("nb3"));
  EXPECT_FALSE(store.notebook_for_cell("d"));
}

TEST(NotebookSync, SpliceRules) {
  struct Case {
    std::uint64_t start, count;
    std::vector<std::string> want;
  };
  // With a start of 1, adding this count wraps round to 0 in 64 bits, so an end worked out as a
  // plain sum would lie before the start.
  const auto max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {9, 0, {"a", "b", "X", "Y"}},    // start beyond the end appends
      {1, 9, {"a", "X", "Y"}},         // count beyond the end deletes to the end
      {1, 0, {"a", "X", "Y", "b"}},    // inserted after the first cell
      {0, 2, {"X", "Y"}},
      {1, max, {"a", "X", "Y"}},       // no overflow
  };
  for (const auto& c : cases) {
    // The splice edits the list in place, so each case starts from a fresh pair.
    std::vector<NotebookCellState> cells = {cell("a"), cell("b")};
    splice_cells(cells, c.start, c.count, {cell("X"), cell("Y")});
    EXPECT_EQ(documents(cells), c.want) << c.start << "," << c.count;
  }
}

// Adds notebooks to the plain fixture. The base's text sync and the notebook store are both built
// before the notebook sync that is given them.
struct NotebookFixture : SyncFixture {
  NotebookStore notebooks;
  NotebookSync sync_nb{sync, notebooks};
};

TEST(NotebookSync, OpenOpensEveryCellThenRegisters) {
  NotebookFixture f;
  NotebookOpen open;
  open.uri = "file:///n.ipynb";
  open.cells = {cell("cell:1"), cell("cell:2", 1)};
  open.cell_text_documents.emplace_back(CellTextDocument{"cell:1", "perl", 1, "my $x = 1;"});
  // A markdown cell is opened as a document like any other and keeps the version it was sent with.
  open.cell_text_documents.emplace_back(CellTextDocument{"cell:2", "markdown", 3, "# title"});
  const auto result = f.sync_nb.did_open(open);
  EXPECT_FALSE(result.error);
  ASSERT_EQ(result.cell_outcomes.size(), 2u);
  EXPECT_EQ(f.store.buffer_text("cell:2"), "# title");
  EXPECT_EQ(f.store.snapshot("cell:2")->version, 3);
  // The test sets no notebook type, so this is the default.
  EXPECT_EQ(f.notebooks.notebook_snapshot(open.uri)->notebook_type, "jupyter-notebook");
  EXPECT_EQ(f.notebooks.notebook_for_cell("cell:2"), open.uri);

  // A bad item stops the open after the items before it; nothing is registered.
  NotebookFixture g;
  open.cell_text_documents.clear();
  open.cell_text_documents.emplace_back(CellTextDocument{"cell:1", "perl", 1, "1;"});
  // An item that could not be read arrives as an error in its place in the list, which lets the
  // sync apply the items before it first.
  open.cell_text_documents.emplace_back(vandrel::base::Err(NotebookError::MissingCellText));
  const auto failed = g.sync_nb.did_open(open);
  EXPECT_EQ(failed.error, NotebookError::MissingCellText);
  // The first cell stays open although the open failed: there is no rollback, and registration is
  // left out because it comes last.
  EXPECT_TRUE(g.store.snapshot("cell:1"));
  EXPECT_FALSE(g.notebooks.notebook_snapshot(open.uri));
  EXPECT_EQ(notebook_error_message(NotebookError::MissingTextContentUri), "Missing document uri in textContent");
}

TEST(NotebookSync, ChangeAppliesStructureDataAndTextInOrder) {
  NotebookFixture f;
  NotebookOpen open;
  open.uri = "nb";
  open.cells = {cell("c1")};
  open.cell_text_documents.emplace_back(CellTextDocument{"c1", "perl", 1, "my $a;"});
  f.sync_nb.did_open(open);

  NotebookChange change;
  change.uri = "nb";
  change.version = 4;
  change.has_cells = true;
  NotebookStructureChange structure;
  // Inserts c2 at index 1 without deleting, giving c1, c2. The opens then find c2 already listed
  // and append c3, and the close removes c1, which leaves c2, c3.
  structure.array = NotebookItem<CellArraySplice>(CellArraySplice{1, 0, {cell("c2")}});
  structure.did_open.emplace_back(CellTextDocument{"c2", "perl", 1, "1;"});
  structure.did_open.emplace_back(CellTextDocument{"c3", "perl", 1, "2;"});
  structure.did_close.emplace_back(std::string("c1"));
  change.structure = structure;
  change.data = {CellDataChange{"c2", CellExecutionSummary{7, std::nullopt}}, CellDataChange{"c3", std::nullopt}};
  // This edit needs the document that the structure part of the same message opens, so text must
  // be applied after structure. "3+" goes before "1;".
  change.text_content.emplace_back(CellTextChange{"c2", 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "3+")}});
  change.text_content.emplace_back(CellTextChange{"c3", 2, std::nullopt});
  const auto result = f.sync_nb.did_change(change);
  EXPECT_FALSE(result.error);
  const auto nb = f.notebooks.notebook_snapshot("nb");
  EXPECT_EQ(nb->version, 4);
  EXPECT_EQ(documents(nb->cells), (std::vector<std::string>{"c2", "c3"})) << "c2 not added twice, c3 appended, c1 gone";
  EXPECT_EQ(nb->cells[0].execution_summary, (CellExecutionSummary{7, std::nullopt}));
  EXPECT_FALSE(nb->cells[1].execution_summary);
  EXPECT_EQ(f.store.buffer_text("c2"), "3+1;");
  EXPECT_EQ(f.store.buffer_text("c3"), "2;") << "no changes array: skipped";
  EXPECT_FALSE(f.store.snapshot("c1"));
  ASSERT_EQ(result.closed.size(), 1u);
  EXPECT_EQ(result.closed[0].uri, "c1");

  // A bad textContent item fails after what came before it.
  NotebookChange bad;
  bad.uri = "nb";
  bad.version = 5;
  bad.has_cells = true;
  bad.text_content.emplace_back(CellTextChange{"c3", 3, std::vector<ContentChange>{whole("9;")}});
  bad.text_content.emplace_back(vandrel::base::Err(NotebookError::MissingTextContentUri));
  EXPECT_EQ(f.sync_nb.did_change(bad).error, NotebookError::MissingTextContentUri);
  // The whole-text replacement ahead of the faulty item has been applied, and so has the new
  // version, although the call reports an error.
  EXPECT_EQ(f.store.buffer_text("c3"), "9;");
  EXPECT_EQ(f.notebooks.notebook_snapshot("nb")->version, 5);
}

TEST(NotebookSync, CloseClosesListedCellsOfAnyNotebook) {
  NotebookFixture f;
  // Opened through the text sync alone, so the cell belongs to no notebook; the close goes by the
  // list it is given and not by what is registered.
  f.open("c9", "1;");
  std::vector<NotebookItem<std::string>> cells;
  cells.emplace_back(std::string("c9"));
  const auto result = f.sync_nb.did_close("never-opened", cells);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(f.store.snapshot("c9"));
  ASSERT_EQ(result.closed.size(), 1u);
  EXPECT_TRUE(f.logged("Notebook closed uri=never-opened"));
}

} // namespace

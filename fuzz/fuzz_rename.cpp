// libFuzzer target for rename: the token at every few offsets, the blocked
// context, the new name's checks (fed the input's first line as a name),
// prepareRename, the planner's passes on one document without an index,
// and the delete range with its proof. Aborts on an edit outside the text,
// overlapping edits, a token that is not the text it spans, or a proof
// whose inverse does not give the text back.
#include "ide/refactor/safe_delete_symbol.hpp"
#include "ide/rename/rename_plan.hpp"
#include "ide/rename/rename_target.hpp"
#include "parser/parse.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace rn = vandrel::ide::rename;
  const auto parsed = vandrel::parser::parse(text);
  const vandrel::parser::Node* tree = parsed.fatal ? nullptr : &parsed.tree;
  const std::string name = text.substr(0, std::min(text.find('\n'), std::size_t{24}));
  (void)rn::normalize_rename_target(name, name);
  (void)rn::normalize_rename_target("$x", name);
  (void)rn::normalize_rename_target("f", name);
  const std::size_t step = std::max<std::size_t>(1, size / 6);
  for (std::size_t offset = 0; offset <= size; offset += step) {
    (void)rn::rename_blocked_at(text, offset);
    for (const bool qualified : {false, true})
      if (const auto token = rn::rename_token_at(text, offset, qualified))
        if (token->end > text.size() || token->start >= token->end ||
            text.compare(token->start, token->end - token->start, token->text) != 0) {
          std::fprintf(stderr, "token %zu-%zu is not its text\n", token->start, token->end);
          std::abort();
        }
    if (!tree) continue;
    if (const auto p = rn::prepare_rename(text, tree, offset); p && p->end > text.size()) std::abort();
    rn::RenameContext context;
    context.document = vandrel::ide::navigation::NavigationDocument{"file:///fuzz/t.pl", text, tree};
    for (const char* new_name : {"renamed", "$renamed"}) {
      const auto outcome = rn::plan_rename(context, offset, new_name);
      for (const auto& file : outcome.files) {
        std::size_t last = 0;
        for (const auto& e : file.edits) {
          if (e.start < last || e.end < e.start || e.end > text.size()) {
            std::fprintf(stderr, "edit %zu-%zu out of order or outside the text\n", e.start, e.end);
            std::abort();
          }
          last = e.end;
        }
      }
    }
    const auto token = rn::rename_token_at(text, offset);
    if (!token) continue;
    const auto range = vandrel::ide::refactor::subroutine_delete_range(text, *tree, offset, token->text);
    const auto proof = vandrel::ide::refactor::prove_delete(text, range, parsed.errors.size());
    if (range && proof.state != vandrel::ide::refactor::DeleteProofState::Unavailable && !proof.restores_original)
      std::abort();
  }
  return 0;
}

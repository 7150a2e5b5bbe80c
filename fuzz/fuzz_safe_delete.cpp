// libFuzzer target for safe delete and the uses no reference lists: for
// every word of the input taken as a sub's name, the code naming it for a
// call by name and the sites in `s///e` code (each inside the text and
// holding the name), perl's own callers; then the delete range of every
// `sub NAME` statement with its proof (the range holds the name, the
// inverse gives the text back), and the rename of each sub, whose edits
// must lie inside the text, in order, each replacing the name.
#include "ide/refactor/safe_delete_symbol.hpp"
#include "ide/rename/delete_guard.hpp"
#include "ide/rename/rename_plan.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/walk.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "%s at %zu\n", what, at);
  std::abort();
}

bool word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace rn = vandrel::ide::rename;
  namespace rf = vandrel::ide::refactor;

  // The first words of the input, as names.
  std::set<std::string> names;
  for (std::size_t at = 0; at < text.size() && names.size() < 8;) {
    if (!word_byte(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && word_byte(text[end])) ++end;
    names.insert(text.substr(at, end - at));
    at = end;
  }
  for (const auto& name : names) {
    (void)rn::perl_calls_by_name(name);
    for (const auto& use : rn::sub_named_in_code(text, name))
      if (use.at >= text.size() || use.how.empty()) fail("named use outside the text", use.at);
    std::size_t last = 0;
    for (const std::size_t at : rn::substitution_code_sites(text, name)) {
      if (at < last || text.compare(at, name.size(), name) != 0) fail("substitution site not the name", at);
      last = at + 1;
    }
  }

  const auto parsed = vandrel::parser::parse(text);
  if (parsed.fatal) return 0;
  struct Sub {
    std::string name;
    std::size_t at;
  };
  std::vector<Sub> subs;
  vandrel::parser::walk(parsed.tree, [&](const vandrel::parser::Node& node) {
    if (const auto* s = node.kind.get_if<vandrel::parser::kinds::Subroutine>(); s && s->name && subs.size() < 4) {
      // The bare name: the last segment of `Foo::bar`.
      const auto cut = s->name->rfind("::");
      std::string bare = cut == std::string::npos ? *s->name : s->name->substr(cut + 2);
      const std::size_t at = text.find(bare, s->name_span ? s->name_span->start : node.location.start);
      if (!bare.empty() && at != std::string::npos && at < node.location.end) subs.push_back({std::move(bare), at});
    }
    return vandrel::parser::Walk::Continue;
  });
  for (const auto& sub : subs) {
    const auto range = rf::subroutine_delete_range(text, parsed.tree, sub.at, sub.name);
    if (range && (range->start > range->end || range->end > text.size() || sub.at < range->start ||
                  sub.at >= range->end))
      fail("delete range does not hold the name", sub.at);
    const auto proof = rf::prove_delete(text, range, parsed.errors.size());
    if (range && proof.state != rf::DeleteProofState::Unavailable && !proof.restores_original)
      fail("delete proof does not give the text back", sub.at);

    rn::RenameContext context;
    context.document = vandrel::ide::navigation::NavigationDocument{"file:///fuzz/t.pl", text, &parsed.tree};
    const auto outcome = rn::plan_rename(context, sub.at, "renamed_sub");
    for (const auto& file : outcome.files) {
      std::size_t end = 0;
      for (const auto& e : file.edits) {
        if (e.start < end || e.end < e.start || e.end > text.size()) fail("edit out of order or outside", e.start);
        if (e.new_text == "renamed_sub" && text.compare(e.start, e.end - e.start, sub.name) != 0)
          fail("edit does not replace the name", e.start);
        end = e.end;
      }
    }
  }
  return 0;
}

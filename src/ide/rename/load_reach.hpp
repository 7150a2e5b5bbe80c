// Which named subs of a module file may run while the file loads. Once
// `require` has run a file, its own lexicals are gone from every string
// eval but one in a sub that named them when it was compiled (perl warns
// `Variable "$x" is not available`); while the file runs (its top-level
// code, BEGIN blocks, `use` lists) they are there. The lexical rename reads
// an eval out of a file-level lexical's reach through this. Pure function of
// one text and its tree; no locks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::rename {

class LoadReach {
public:
  LoadReach(std::string_view text, const parser::Node& root);

  // Whether `at` stands outside every sub, phase block and class body: a
  // lexical declared there lives in the file's own scope.
  bool at_file_level(std::size_t at) const;

  // Whether a string eval at `at` of a module file (one `require` or `use`
  // loads) cannot see a file-level lexical named `bare`: the eval stands in
  // a named sub (nested subs and blocks aside) whose text never spells the
  // name after a sigil (a sub naming it, or a sub inside it naming it,
  // holds it) and which nothing that may run while the file loads can
  // call. What runs then is every text outside the named subs, with the
  // subs perl calls on its own (DESTROY, import, the tie methods...), and
  // whatever sub those texts name in a word, string or quoted word, in
  // turn; a call whose target they cannot tell (`->$m`, `&$code`, `&{...}`,
  // `->can($m)`, a method of the file's class found elsewhere, one found
  // elsewhere on a value where the file's class may be one: `__PACKAGE__`,
  // `bless`, `caller` or the package's name stand there too; an eval of
  // text made at run time) could be any sub, and every eval is then in
  // reach. Calls into other modules are taken to come back only so.
  bool eval_out_of_reach(std::size_t at, std::string_view bare) const;

private:
  struct Region {
    std::size_t start = 0, end = 0;
  };
  std::string_view text_;
  std::vector<Region> closures_; // outermost subs, phase blocks and class bodies
  std::vector<Region> named_;    // the outermost named subs, in text order
  std::vector<bool> reached_;    // per named sub: may run while the file loads
  bool any_call_ = false;        // some code run while loading may call any sub

  // The named sub holding `at`, or none (`named_.size()`).
  std::size_t named_at(std::size_t at) const;
};

// Whether `uri` names a file perl loads through `require` or `use`: a `.pm`.
bool is_module_file(std::string_view uri);

} // namespace vandrel::ide::rename

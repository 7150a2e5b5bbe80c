// Which sub a method call on a class reaches when a class imports it: `use
// Ex qw(mk)` in package A puts Ex's `mk` in A's symbol table, so `A->mk`,
// `__PACKAGE__->mk` in A and `B->mk` for a class B inheriting from A all
// call `Ex::mk` (HTML::FormFu's elements call `__PACKAGE__->mk_attrs`,
// imported by their base class). The classes are walked as perl searches
// them (the class, then each parent with its ancestors in turn) through
// what the workspace index records; no file is parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vandrel::workspace { class WorkspaceIndex; }

namespace vandrel::ide::references {

enum class MethodOwner : std::uint8_t {
  Key,   // the key's package, or a class importing the sub from it
  Other, // a sub of the name defined in a class searched first
  None,  // nothing of the name in the classes the index knows
};

class ImportedMethodOwners {
public:
  using TextOf = std::function<std::optional<std::string>(const std::string& uri)>;
  // Whether a file that reads as the text imports the key's sub.
  using Imports = std::function<bool(std::string_view text)>;

  ImportedMethodOwners(const workspace::WorkspaceIndex& index, std::string pkg, std::string name, TextOf text_of,
                       Imports imports);

  MethodOwner owner(const std::string& cls);
  // The classes found importing the sub so far.
  const std::set<std::string>& importing_classes() const { return importing_; }

private:
  MethodOwner walk(const std::string& cls, int depth);

  const workspace::WorkspaceIndex& index_;
  std::string pkg_, name_;
  TextOf text_of_;
  Imports imports_;
  std::map<std::string, MethodOwner> known_;
  std::set<std::string> importing_;
};

} // namespace vandrel::ide::references

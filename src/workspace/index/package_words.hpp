// The words of a file's text that may name a package, for the references
// of a method: a site in another file counts only where that file spells
// the method's package as a word (`Pkg->name`, `Pkg::name`, `package Pkg`,
// `use Pkg`, `name Pkg`), and a common name's lists hold thousands of files
// that never do. Kept as 16-bit hashes, sorted: a few hundred bytes a file
// instead of its text searched on every request.
//
// A word is a run of letters, digits, `_`, `:`, `'` and bytes from 0x80
// that starts where no letter, digit or `_` (nor a `::`) comes before it,
// cut wherever the next byte is none of letters, digits and `_` (so
// `Foo::Bar::baz` gives `Foo`, `Foo::Bar` and `Foo::Bar::baz`). Only words
// with an ASCII capital or a `::` are kept; a package of neither (`strict`)
// is not covered, and the caller searches the text for it instead. A class
// written with its separator left on (`Foo::->new`) is asked for as `Foo`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::workspace {

class PackageWords {
public:
  static PackageWords of(std::string_view text);
  // Whether the words can answer for `package`.
  static bool covers(std::string_view package);
  // False when the text has no word `package` (which `covers`); true when
  // it has, or by a rare clash of hashes.
  bool may_spell(std::string_view package) const;
  std::size_t size() const { return hashes_.size(); }
  friend bool operator==(const PackageWords&, const PackageWords&) = default;

  // The words of a text kept with how often each occurs, for a document
  // edited again and again: an edit reads only the runs of word bytes it
  // touched, not the whole text.
  class Tally {
  public:
    // From `before` (the text last tallied; empty at first) to `after`,
    // which share their first `prefix` and last `suffix` bytes.
    void edit(std::string_view before, std::string_view after, std::size_t prefix, std::size_t suffix);
    void clear() { counts_.clear(); }
    PackageWords words() const;

  private:
    std::vector<std::pair<std::uint16_t, std::uint32_t>> counts_; // sorted by hash, none zero
  };

private:
  std::vector<std::uint16_t> hashes_; // sorted, each once
};

} // namespace vandrel::workspace

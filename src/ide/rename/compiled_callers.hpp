// Subs compiled code calls by name. A module that loads a shared object
// (`XSLoader::load`, `bootstrap`) may be called back from C by a sub's
// fully-qualified name (Encode.so calls `Encode::define_encoding` through
// `call_pv`), a call no Perl text shows: renamed or deleted, the sub is
// gone for that call. Only files inside the roots given are read (the
// workspace's folders, the document's include path), each bounded in size;
// nothing is run. Safe on any thread.
#pragma once

#include "base/file_read.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::rename {

// One loader call of a module's text: the module whose object it loads and
// the package in effect where it stands (XSLoader finds the object from the
// calling file's path, as many folders up as that package has parts).
struct CompiledLoad {
  std::string module;
  std::string caller;
};
std::vector<CompiledLoad> compiled_loads(std::string_view text);

// The first file of compiled code that `module_path`'s text loads which
// names `package::name` for a call by name: the loader's shared object
// (`auto/Pkg/Path/Name.so` under the root XSLoader reckons from the file's
// path, or under any of `roots`, as DynaLoader searches @INC) holding the
// name as a NUL-terminated string, or a `.xs` or `.c` file beside the module,
// at that root or just above it (a distribution's top, beside `lib`) holding
// it as a quoted string. None when the text loads no compiled code, or no
// file inside `roots` names it. Files over `kMaxCompiledBytes` are skipped.
inline constexpr std::size_t kMaxCompiledBytes = 8u << 20;
std::optional<std::filesystem::path> compiled_code_naming(const std::filesystem::path& module_path,
                                                          std::string_view text, std::string_view package,
                                                          std::string_view name, const base::PathRoots& roots);

// The reason shown for a sub `package::name` the file `named_in` calls by
// name, or for a package variable of that name (`sigil` given) it reads
// (`get_sv("Coro::State::diehook", ...)`): the same string names either.
std::string compiled_caller_reason(std::string_view package, std::string_view name,
                                   const std::filesystem::path& named_in, char sigil = 0);

} // namespace vandrel::ide::rename

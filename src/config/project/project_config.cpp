// The project-file loader: size and type checks before reading, a bounded
// read, then TOML mapped onto the known tables with strict value types.
#include "config/project/project_config.hpp"

#include "base/utf8.hpp"
#include "config/project/workspace_file.hpp"

#include <toml++/toml.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel::config {
namespace {

// Turns a folder's .vandrel.toml into a ProjectConfigLoad. load_project_config checks the path,
// opens it, reads it under a size cap and passes valid UTF-8 on to parse_project_config. That
// function parses the TOML and lets read_tables visit the known tables, with a TableReader for
// each one present. The first bad value becomes a SchemaError, which stops further lookups and
// ends as a Failed result with its position. Unknown tables and keys are never looked up, so they
// raise no error.
std::string project_os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

std::string unreadable_message(int err) {
  return "Could not read .vandrel.toml: " + project_os_error_text(err) +
         ". Check that the file is readable and not locked by another process.";
}

std::string too_large_message(std::uint64_t size) {
  return "Could not read .vandrel.toml: file is too large (" + std::to_string(size) + " bytes, max " +
         std::to_string(kProjectFileMaxBytes) + " bytes).";
}

// A value of the wrong type or range in a known table.
struct SchemaError {
  std::string description;
  // Position of the offending node, which at_position turns into the end of the message.
  toml::source_region where;
};

std::string at_position(const toml::source_region& where) {
  // Lines count from 1 in toml++, so 0 means that no position is known and nothing is appended.
  if (where.begin.line == 0) return {};
  return " at line " + std::to_string(where.begin.line) + ", column " + std::to_string(where.begin.column);
}

// Typed access to one table. A missing key leaves the output untouched, while a wrong value sets
// `error` and turns the remaining reads into no-ops, so callers can list their keys without
// checking after each. It keeps a reference to the table, which must outlive the reader.
class TableReader {
public:
  TableReader(const toml::table& table, std::string name) : table_(table), name_(std::move(name)) {}

  void boolean(std::string_view key, std::optional<bool>& out) {
    const toml::node* n = find(key);
    if (n == nullptr) return;
    // value_exact does no conversion: `1` is refused as a boolean, where the looser value() would
    // accept it.
    if (auto v = n->value_exact<bool>()) out = *v;
    else fail(*n, key, "a boolean");
  }

  void text(std::string_view key, std::optional<std::string>& out) {
    const toml::node* n = find(key);
    if (n == nullptr) return;
    if (auto v = n->value_exact<std::string>()) out = *v;
    else fail(*n, key, "a string");
  }

  // The caller's `max` must fit in T, since the cast at the end does not check. With 255 for an
  // 8-bit field, 256 is refused here; the cast alone would turn it into 0.
  template <class T>
  void integer(std::string_view key, std::optional<T>& out, std::int64_t max) {
    const toml::node* n = find(key);
    if (n == nullptr) return;
    auto v = n->value_exact<std::int64_t>();
    if (!v || *v < 0 || *v > max) {
      fail(*n, key, "an integer from 0 to " + std::to_string(max));
      return;
    }
    out = static_cast<T>(*v);
  }

  // Returns true only when the key is present and each element is a string, so an empty array
  // gives true and a missing key false. `out` is replaced only on success.
  bool strings(std::string_view key, std::vector<std::string>& out) {
    const toml::node* n = find(key);
    if (n == nullptr) return false;
    const toml::array* arr = n->as_array();
    if (arr == nullptr) {
      fail(*n, key, "an array of strings");
      return false;
    }
    std::vector<std::string> items;
    for (const toml::node& e : *arr) {
      auto v = e.value_exact<std::string>();
      if (!v) {
        // Reports the element, not the array, so the position leads to the bad entry.
        fail(e, key, "an array of strings");
        return false;
      }
      items.push_back(*v);
    }
    out = std::move(items);
    return true;
  }

  void precedence(std::string_view key, std::optional<Perl5libPrecedence>& out) {
    const toml::node* n = find(key);
    if (n == nullptr) return;
    auto v = n->value_exact<std::string>();
    // A value that is not a string and an unknown word both end up empty here and share one
    // message.
    auto p = v ? parse_perl5lib_precedence(*v) : std::nullopt;
    if (p) out = *p;
    else fail(*n, key, "\"prepend\" or \"append\"");
  }

  std::optional<SchemaError> error;

private:
  const toml::node* find(std::string_view key) const {
    // After an error each key looks absent, which keeps the first error and skips the remaining
    // work.
    if (error) return nullptr;
    return table_.get(key);
  }
  void fail(const toml::node& n, std::string_view key, const std::string& expected) {
    // For a number under `version` in the perl table this gives: invalid value for `perl.version`:
    // expected a string.
    if (!error) error = SchemaError{"invalid value for `" + name_ + "." + std::string(key) + "`: expected " + expected,
                                    n.source()};
  }

  const toml::table& table_;
  std::string name_;
};

// The known table `name`: none when absent; an error when not a table.
const toml::table* known_table(const toml::table& root, std::string_view name, std::optional<SchemaError>& error) {
  const toml::node* n = root.get(name);
  if (n == nullptr || error) return nullptr;
  if (const toml::table* t = n->as_table()) return t;
  error = SchemaError{"invalid value for `" + std::string(name) + "`: expected a table", n->source()};
  return nullptr;
}

// Errors surface in the order of the read calls below, not in file order: a bad value in `perl` is
// reported even if a bad `critic` table stands above it. On error `c` may be partly filled, and
// the caller discards it.
std::optional<SchemaError> read_tables(const toml::table& root, ProjectConfig& c) {
  std::optional<SchemaError> error;
  // Skips the body when an earlier table failed or this one is missing, and lifts the reader's
  // error out before the reader goes away.
  const auto read = [&](std::string_view name, auto&& body) {
    if (error) return;
    const toml::table* t = known_table(root, name, error);
    if (t == nullptr) return;
    TableReader r(*t, std::string(name));
    body(r);
    if (r.error) error = std::move(r.error);
  };
  constexpr std::int64_t kU32 = 4294967295;
  // With this limit the upper check can never fail, so only negative numbers and other types are
  // refused.
  constexpr std::int64_t kI64 = INT64_MAX;
  read("perl", [&](TableReader& r) {
    r.strings("include_paths", c.perl.include_paths);
    r.text("version", c.perl.version);
    r.boolean("use_perl5lib", c.perl.use_perl5lib);
    r.precedence("perl5lib_precedence", c.perl.perl5lib_precedence);
  });
  read("diagnostics", [&](TableReader& r) {
    r.boolean("perlcritic", c.diagnostics.perlcritic);
    r.integer("perlcritic_severity", c.diagnostics.perlcritic_severity, 255);
  });
  read("features", [&](TableReader& r) { r.boolean("inlay_hints", c.features.inlay_hints); });
  read("ai_completion", [&](TableReader& r) {
    auto& a = c.ai_completion;
    r.boolean("enabled", a.enabled);
    r.text("provider", a.provider);
    r.text("endpoint", a.endpoint);
    r.text("model", a.model);
    r.text("api_key_env", a.api_key_env);
    r.text("api_key_header", a.api_key_header);
    r.text("api_key_prefix", a.api_key_prefix);
  });
  read("next_edit", [&](TableReader& r) { r.boolean("enabled", c.next_edit.enabled); });
  read("formatting", [&](TableReader& r) {
    auto& f = c.formatting;
    r.boolean("enabled", f.enabled);
    r.text("engine", f.engine);
    r.text("perltidy_profile", f.perltidy_profile);
    r.integer("perltidy_maximum_line_length", f.perltidy_maximum_line_length, kU32);
    r.integer("perltidy_indent_columns", f.perltidy_indent_columns, kU32);
    r.boolean("perltidy_tabs", f.perltidy_tabs);
    r.boolean("perltidy_opening_brace_on_new_line", f.perltidy_opening_brace_on_new_line);
    r.boolean("perltidy_cuddled_else", f.perltidy_cuddled_else);
    r.boolean("perltidy_space_after_keyword", f.perltidy_space_after_keyword);
    r.boolean("perltidy_add_trailing_commas", f.perltidy_add_trailing_commas);
    r.boolean("perltidy_vertical_alignment", f.perltidy_vertical_alignment);
    r.integer("perltidy_block_comment_indentation", f.perltidy_block_comment_indentation, kU32);
    r.strings("perltidy_extra_args", f.perltidy_extra_args);
    r.integer("perltidy_timeout_secs", f.perltidy_timeout_secs, kI64);
  });
  read("critic", [&](TableReader& r) {
    auto& k = c.critic;
    r.text("engine", k.engine);
    r.text("profile", k.profile);
    std::vector<std::string> list;
    // The bool separates a missing key from an empty list: `include = []` stores an empty list, a
    // missing key leaves the optional unset.
    if (r.strings("include", list)) k.include = std::move(list);
    // The list may have been moved from, so clear() returns it to a known state before reuse.
    list.clear();
    if (r.strings("exclude", list)) k.exclude = std::move(list);
  });
  return error;
}

} // namespace

ProjectConfigLoad parse_project_config(std::string_view text) {
  const std::string prefix = ".vandrel.toml has a syntax error: ";
  try {
    const toml::table root = toml::parse(text, kProjectFileName);
    ProjectConfig config;
    // Wrong values share the syntax error prefix. A perlcritic_severity of 300 reads:
    // .vandrel.toml has a syntax error: invalid value for `diagnostics.perlcritic_severity`:
    // expected an integer from 0 to 255, followed by the position.
    if (auto err = read_tables(root, config)) {
      return ProjectConfigLoad::failed(prefix + err->description + at_position(err->where));
    }
    return ProjectConfigLoad::loaded(std::move(config));
  } catch (const toml::parse_error& e) {
    // This handler has to precede the std::exception one, which would also match a parse error and
    // lose its position.
    return ProjectConfigLoad::failed(prefix + std::string(e.description()) + at_position(e.source()));
  } catch (const std::exception& e) {
    return ProjectConfigLoad::failed(prefix + e.what());
  }
}

ProjectConfigLoad load_project_config(const std::filesystem::path& folder_root) {
  std::filesystem::path path = folder_root / std::string(kProjectFileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // stat follows links, so a link to a missing target counts as Absent too.
    if (errno == ENOENT) return ProjectConfigLoad::absent();
    return ProjectConfigLoad::failed(unreadable_message(errno));
  }
  // The checkout is untrusted: a link that leads out of the folder would
  // have the server read (and report parts of) any file the user can read.
  if (S_ISREG(st.st_mode)) {
    auto inside = regular_file_inside(folder_root, kProjectFileName);
    if (!inside) return ProjectConfigLoad::failed(std::string(kOutsideFolderMessage));
    // From here on the resolved path is used. O_NOFOLLOW below would refuse the original name if
    // it were a link, even one that stays inside the folder.
    path = std::move(*inside);
  }
  // Directories, pipes and devices skip the block above and get their own message here.
  if (!S_ISREG(st.st_mode)) {
    return ProjectConfigLoad::failed(
        "Could not read .vandrel.toml: path must be a regular file (not a directory, pipe, or device).");
  }
  if (static_cast<std::uint64_t>(st.st_size) > kProjectFileMaxBytes) {
    return ProjectConfigLoad::failed(too_large_message(static_cast<std::uint64_t>(st.st_size)));
  }
  // Non-blocking, so a pipe swapped in after the check cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    // A file deleted between the check and the open is treated as if it had never been there.
    if (errno == ENOENT) return ProjectConfigLoad::absent();
    return ProjectConfigLoad::failed(unreadable_message(errno));
  }
  struct stat opened {};
  // Looks at the opened descriptor, because the path may name something else by now than when stat
  // saw it.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return ProjectConfigLoad::failed(
        "Could not read .vandrel.toml: path must be a regular file (not a directory, pipe, or device).");
  }
  std::string bytes;
  // One byte over the limit tells a full file from an oversized one: 1048576 bytes are accepted,
  // while a 1048577th byte fails the check after the loop. It also bounds the read for a file that
  // keeps growing.
  bytes.resize(kProjectFileMaxBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may deliver less than asked, so each one continues at `got` until the end of file or
    // a full buffer.
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return ProjectConfigLoad::failed("Could not read .vandrel.toml: " + project_os_error_text(err));
  }
  ::close(fd);
  // Cuts off the zero bytes from the earlier resize, which would otherwise reach the parser.
  bytes.resize(got);
  if (got > kProjectFileMaxBytes) {
    return ProjectConfigLoad::failed(too_large_message(got) + " The file may have grown between the size check and the read.");
  }
  if (!base::is_valid_utf8(bytes)) {
    return ProjectConfigLoad::failed("Could not read .vandrel.toml: stream did not contain valid UTF-8");
  }
  return parse_project_config(bytes);
}

} // namespace vandrel::config

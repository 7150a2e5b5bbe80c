// The command-line parser: long options with "=" or separate values, a
// trailing list of files, repeated-option and conflict checks, and rendered
// messages in the "error: ..." / "Usage: ..." / "For more information" form.
#include "app/cli/lsp_args.hpp"

#include "app/cli/tuning.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <variant>

namespace vandrel::app {
namespace {

// Turns the argument list into an `LspArgs` in one left-to-right pass driven by the option table.
// The text before "=" is looked up there, a value is taken from the same or the next argument, and
// `store` converts it by kind and writes it through the entry's member pointer. Names already met
// are kept for the repeat check during the pass and the conflict check after it. The first problem
// ends parsing with a fully rendered message, while help and version end it at once with success.
enum class Kind { Flag, Text, OptionalText, Port, U64, Bool };

// Where an option's value goes in `LspArgs`.
using Target = std::variant<bool LspArgs::*, std::optional<std::uint16_t> LspArgs::*,
                            std::optional<std::uint64_t> LspArgs::*, std::optional<bool> LspArgs::*,
                            std::optional<std::optional<std::string>> LspArgs::*,
                            std::optional<std::string> LspArgs::*, std::string LspArgs::*>;

// `kind` has to agree with the member type held in `target`: `store` picks the `std::get`
// alternative from the kind, so a mismatched row compiles but throws `std::bad_variant_access`
// once the option is used.
struct OptionDef {
  std::string_view name;       // long name without "--"
  std::string_view value_name; // for the display form
  Kind kind;
  Target target;
};

// Order matters: `find_option` relies on "stdio" being entry 0, conflict messages list options in
// this order, and equal similarity scores favour the earlier entry.
constexpr std::array<OptionDef, 27> kOptions = {{
    {"stdio", "STDIO", Kind::Flag, &LspArgs::stdio},
    {"socket", "SOCKET", Kind::Flag, &LspArgs::socket},
    {"port", "PORT", Kind::Port, &LspArgs::port},
    {"log", "LOG", Kind::Flag, &LspArgs::log},
    {"health", "HEALTH", Kind::Flag, &LspArgs::health},
    {"info", "INFO", Kind::Flag, &LspArgs::info},
    {"check", "CHECK", Kind::Flag, &LspArgs::check},
    {"check-project", "CHECK_PROJECT", Kind::OptionalText, &LspArgs::check_project},
    {"doctor", "DOCTOR", Kind::OptionalText, &LspArgs::doctor},
    {"completion", "COMPLETION", Kind::Text, &LspArgs::completion},
    {"features-json", "FEATURES_JSON", Kind::Flag, &LspArgs::features_json},
    {"perltidy-compat-report", "PROFILE", Kind::Text, &LspArgs::perltidy_compat_report},
    {"perlcritic-compat-report", "PROFILE", Kind::Text, &LspArgs::perlcritic_compat_report},
    {"kestro-facts", "KESTRO_FACTS", Kind::Flag, &LspArgs::kestro_facts},
    {"kestro-schema", "SCHEMA", Kind::Text, &LspArgs::kestro_schema},
    {"kestro-root", "ROOT", Kind::Text, &LspArgs::kestro_root},
    {"kestro-base", "BASE", Kind::Text, &LspArgs::kestro_base},
    {"kestro-head", "HEAD", Kind::Text, &LspArgs::kestro_head},
    {"kestro-fact-classes", "CLASSES", Kind::Text, &LspArgs::kestro_fact_classes},
    {"kestro-out", "OUT", Kind::Text, &LspArgs::kestro_out},
    {"feature-profile", "FEATURE_PROFILE", Kind::Text, &LspArgs::feature_profile},
    {"runtime-mode", "MODE", Kind::Text, &LspArgs::runtime_mode},
    {"diagnostic-mode", "MODE", Kind::Text, &LspArgs::diagnostic_mode},
    {"diagnostic-debounce-ms", "MS", Kind::U64, &LspArgs::diagnostic_debounce_ms},
    {"eager-workspace-indexing", "BOOL", Kind::Bool, &LspArgs::eager_workspace_indexing},
    {"file-watchers", "BOOL", Kind::Bool, &LspArgs::file_watchers},
    {"mcp", "STDIO", Kind::Flag, &LspArgs::stdio}, // another name of --stdio
}};

// Options that cannot be given together (checked both ways). --port with
// --stdio is refused too: asking for stdio and a socket at once is ambiguous.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kConflicts = {{
    {"stdio", "socket"},
    {"stdio", "port"},
    {"check-project", "check"},
    {"doctor", "check"},
    {"doctor", "check-project"},
    {"perltidy-compat-report", "perlcritic-compat-report"},
    {"kestro-facts", "check"},
    {"kestro-facts", "check-project"},
    {"kestro-facts", "doctor"},
    {"kestro-facts", "features-json"},
    {"kestro-facts", "perltidy-compat-report"},
    {"kestro-facts", "perlcritic-compat-report"},
}};

// Gives null for an unknown name. "mcp" resolves to the "stdio" entry, so `--mcp --stdio` counts
// as a repeat and `--mcp --socket` as a conflict without rows of their own.
const OptionDef* find_option(std::string_view name) {
  for (const auto& def : kOptions) {
    if (def.name == name) return def.name == "mcp" ? &kOptions[0] : &def;
  }
  return nullptr;
}

// The brackets show whether the value may be left out: "--stdio", "--port <PORT>", "--doctor
// [<DOCTOR>]".
std::string display(const OptionDef& def) {
  std::string out = "--" + std::string(def.name);
  switch (def.kind) {
  case Kind::Flag: break;
  case Kind::OptionalText: out += " [<" + std::string(def.value_name) + ">]"; break;
  default: out += " <" + std::string(def.value_name) + ">"; break;
  }
  return out;
}

class Renderer {
 public:
  explicit Renderer(std::string bin) : bin_(std::move(bin)) {}

  std::string usage() const { return "Usage: " + bin_ + " [OPTIONS] [FILES]..."; }

  // "error: " + message [+ "\n\n" + tip] [+ "\n\n" + usage] + hint.
  std::string render(const std::string& message, const std::string& tip, bool with_usage,
                     const std::string& usage_line = {}) const {
    std::string out = "error: " + message;
    if (!tip.empty()) out += "\n\n  tip: " + tip;
    if (with_usage) out += "\n\n" + (usage_line.empty() ? usage() : usage_line);
    out += "\n\nFor more information, try '--help'.\n";
    return out;
  }

  // Usage line naming an option the user has to add, such as "Usage: vandrel --check [FILES]...".
  std::string usage_with(const std::string& required) const {
    return "Usage: " + bin_ + " " + required + " [FILES]...";
  }

 private:
  std::string bin_;
};

// Keeps any extension, unlike `program_name_from`. A path ending in "/" has no file name and falls
// back to the fixed name, and bytes that are not UTF-8 are replaced so that the usage line stays
// printable.
std::string bin_name(const std::vector<std::string>& args) {
  if (args.empty()) return "vandrel";
  const std::filesystem::path path(args[0]);
  std::string name = path.filename().string();
  if (name.empty()) return "vandrel";
  return base::lossy_utf8(name);
}

// A lone "-" is not an option, so it can serve as a value or a file. "--" does count, so `--port
// --` reports a missing value.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

} // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal characters match only within this distance. Taking at least 1 before subtracting keeps
  // the unsigned result from wrapping for one-character texts; two texts of length 4 get a window
  // of 1.
  const std::size_t window = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> a_match(a.size()), b_match(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of `b` can be used once, so a repeated letter in `a` needs its own partner.
      if (!b_match[j] && a[i] == b[j]) {
        a_match[i] = b_match[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  // Walks both sets of matched characters in order and counts places that differ. The sets have
  // equal size, so `k` stays in range. A swapped pair counts twice, hence the halving below:
  // "prot" against "port" has 4 matches and 2 differences, giving (1 + 1 + 3/4) / 3, about 0.92.
  std::size_t transpositions = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_match[i]) continue;
    while (!b_match[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

base::Result<ParsedArgs, std::string> parse_lsp_args(const std::vector<std::string>& args) {
  const Renderer r(bin_name(args));
  using Err = base::Err<std::string>;
  ParsedArgs parsed;
  LspArgs& out = parsed.args;
  // Holds names from the table, not the typed text, so the views stay valid and an alias is
  // recorded under its main name.
  std::vector<std::string_view> seen; // option names in command-line order
  bool files_only = false;

  auto invalid_utf8 = [&] { return Err{r.render("invalid UTF-8 was detected in one or more arguments", "", true)}; };

  // Stores one value (or none for a flag) of `def`; an error text on failure.
  auto store = [&](const OptionDef& def, std::optional<std::string> value) -> std::optional<std::string> {
    if (value && !base::is_valid_utf8(*value)) return r.render("invalid UTF-8 was detected in one or more arguments", "", true);
    const std::string shown = display(def);
    // Dereferences `value`, so it may be called only after the two kinds that can come without one
    // have returned.
    auto invalid = [&](std::string_view reason) {
      return r.render("invalid value '" + *value + "' for '" + shown + "': " + std::string(reason), "", false);
    };
    if (def.kind == Kind::Flag) {
      out.*std::get<bool LspArgs::*>(def.target) = true;
      return std::nullopt;
    }
    if (def.kind == Kind::OptionalText) {
      // The explicit outer optional keeps "given without a value" apart from "not given": a bare
      // `--doctor` stores a present outer optional with an empty inner one.
      out.*std::get<std::optional<std::optional<std::string>> LspArgs::*>(def.target) =
          std::optional<std::optional<std::string>>(value);
      return std::nullopt;
    }
    // Safe to dereference because the main loop refuses a missing value for the kinds that get
    // this far.
    const std::string& v = *value;
    if (def.kind == Kind::Port || def.kind == Kind::U64) {
      std::string_view digits = v;
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      // Tested ahead of the digit check so that `--port=` gets its own message; a lone "+" falls
      // to the digit message instead.
      if (v.empty()) return invalid("cannot parse integer from empty string");
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return invalid("invalid digit found in string");
      const auto number = parse_u64_decimal(v);
      // The port limit has to be checked before the narrowing cast: 65535 fits, while 65536 would
      // become 0.
      if (!number || (def.kind == Kind::Port && *number > 65535)) return invalid("number too large to fit in target type");
      if (def.kind == Kind::Port)
        out.*std::get<std::optional<std::uint16_t> LspArgs::*>(def.target) = static_cast<std::uint16_t>(*number);
      else out.*std::get<std::optional<std::uint64_t> LspArgs::*>(def.target) = *number;
      return std::nullopt;
    }
    if (def.kind == Kind::Bool) {
      // The match is exact, so "True" and "1" are refused.
      if (v != "true" && v != "false") {
        return r.render("invalid value '" + v + "' for '" + shown + "'\n  [possible values: true, false]", "", false);
      }
      out.*std::get<std::optional<bool> LspArgs::*>(def.target) = (v == "true");
      return std::nullopt;
    }
    // Text options without a default are optional strings; those with one are plain strings whose
    // default is overwritten here, even by an empty value such as `--kestro-root=`.
    if (const auto* text = std::get_if<std::optional<std::string> LspArgs::*>(&def.target)) out.**text = v;
    else out.*std::get<std::string LspArgs::*>(def.target) = v;
    return std::nullopt;
  };

  // Suggests the closest name scoring strictly above 0.7. For example, "-p" scores (1 + 1/4 + 1) /
  // 3 = 0.75 against "port", so the tip names `--port`.
  auto unknown = [&](const std::string& shown, std::string_view name) {
    std::string best;
    double best_score = 0.7;
    for (const auto& def : kOptions) {
      const double score = jaro_similarity(name, def.name);
      if (score > best_score) best_score = score, best = "--" + std::string(def.name);
    }
    // These two are handled outside the option table, so they are scored separately.
    for (std::string_view builtin : {"help", "version"}) {
      const double score = jaro_similarity(name, builtin);
      if (score > best_score) best_score = score, best = "--" + std::string(builtin);
    }
    // With no close name, the tip shows how to pass the text as a file, since everything after
    // "--" is taken literally.
    std::string tip = best.empty() ? "to pass '" + shown + "' as a value, use '-- " + shown + "'"
                                   : "a similar argument exists: '" + best + "'";
    return Err{r.render("unexpected argument '" + shown + "' found", tip, true)};
  };

  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tested before anything else, so once files have begun even "--help" or a second "--" is
    // stored as a file name.
    if (files_only) {
      if (!base::is_valid_utf8(arg)) return invalid_utf8();
      out.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
      continue;
    }
    if (arg.size() > 2 && arg.starts_with("--")) {
      // The first "=" splits, so a value may itself contain "=". In `--port=80` it is at index 6
      // and the name is the 4 characters from index 2.
      const std::size_t eq = arg.find('=');
      const std::string name = base::lossy_utf8(arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      std::optional<std::string> attached;
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
      // Returning here skips the rest of the list and the final checks: `--help --bogus` shows
      // help, while `--bogus --help` fails on the first option.
      if (name == "help" || name == "version") {
        if (attached) {
          return Err{r.render("unexpected value '" + base::lossy_utf8(*attached) + "' for '--" + name +
                                  "' found; no more were expected", "", true)};
        }
        parsed.outcome = name == "help" ? ParsedArgs::Outcome::Help : ParsedArgs::Outcome::Version;
        return parsed;
      }
      const OptionDef* def = find_option(name);
      if (def == nullptr) return unknown("--" + name, name);
      if (std::find(seen.begin(), seen.end(), def->name) != seen.end()) {
        return Err{r.render("the argument '" + display(*def) + "' cannot be used multiple times", "", true)};
      }
      seen.push_back(def->name);
      std::optional<std::string> value;
      if (def->kind == Kind::Flag) {
        if (attached) {
          return Err{r.render("unexpected value '" + base::lossy_utf8(*attached) + "' for '" + display(*def) +
                                  "' found; no more were expected", "", true)};
        }
      } else if (attached) {
        // An attached value may start with "-", which a separate one may not, and may be empty
        // without counting as missing.
        value = *attached;
      } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
        // Advancing `i` consumes the next argument so the loop does not read it again as a file.
        // An optional value is taken greedily too: `--doctor lib` uses "lib" as the directory.
        value = args[++i];
      } else if (def->kind != Kind::OptionalText) {
        return Err{r.render("a value is required for '" + display(*def) + "' but none was supplied", "", false)};
      }
      if (auto error = store(*def, std::move(value))) return Err{*error};
      continue;
    }
    if (arg.size() > 1 && arg.front() == '-' && arg != "--") {
      // Short options: only the built-in -h and -V exist.
      const char c = arg[1];
      // Only the character after the dash is examined, so "-hx" also means help.
      if (c == 'h') { parsed.outcome = ParsedArgs::Outcome::Help; return parsed; }
      if (c == 'V') { parsed.outcome = ParsedArgs::Outcome::Version; return parsed; }
      // Cuts after one whole UTF-8 character, not one byte, so "-xyz" is reported as "-x" and a
      // multibyte letter is not split.
      const std::string shown = base::lossy_utf8(arg.substr(0, 1 + base::decode_utf8(arg, 1).len));
      return unknown(shown, shown.substr(1));
    }
    // The first positional argument starts the file list; all that follows
    // is taken as further files.
    if (!base::is_valid_utf8(arg)) return invalid_utf8();
    out.files.push_back(arg);
    // Options have to come before files: in `a.pl --check` the second word becomes a file, and the
    // check for `--check` below then fails.
    files_only = true;
  }

  // Conflicts: the option met first names the error.
  for (std::string_view subject : seen) {
    // Gathers every given option that clashes with `subject`, in table order. `--port 80 --stdio`
    // blames `--port <PORT>` because it was typed first, and `--kestro-facts --doctor --check`
    // lists `--check` before `--doctor`.
    std::vector<std::string> others;
    for (const auto& def : kOptions) {
      if (def.name == "mcp") continue;
      for (const auto& [a, b] : kConflicts) {
        const bool pair = (a == subject && b == def.name) || (b == subject && a == def.name);
        if (pair && std::find(seen.begin(), seen.end(), def.name) != seen.end()) others.push_back(display(def));
      }
    }
    if (others.empty()) continue;
    std::string message = "the argument '" + display(*find_option(subject)) + "' cannot be used with";
    if (others.size() == 1) {
      message += " '" + others.front() + "'";
    } else {
      message += ":";
      for (const auto& other : others) message += "\n  " + other;
    }
    return Err{r.render(message, "", true)};
  }
  // Runs after the conflict check, so a conflict is reported first. `--check` without files is
  // accepted here.
  if (!out.files.empty() && !out.check) {
    return Err{r.render("the following required arguments were not provided:\n  --check", "", true, r.usage_with("--check"))};
  }
  return parsed;
}

} // namespace vandrel::app

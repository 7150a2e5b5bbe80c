// The Perl interpreter search order and its user-facing texts.
#include "lsp/lifecycle/perl_interpreter.hpp"

#include "base/text.hpp"

namespace vandrel::lsp::lifecycle {
namespace {

// Searches for Perl in a fixed order and words the outcome for the user. A configured path decides
// the result alone; otherwise the two detectors run, then the PATH entries, then the fallbacks,
// and the first hit returns. The variant's alternative tells the caller which stage hit, and the
// not-found one carries the list of places that its message prints.
bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec); // links followed; a failed probe is "not found"
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

} // namespace

PerlInterpreterResult find_perl_interpreter(const PerlSearchInputs& in) {
  if (in.configured_path) {
    // A path of blanks only trims to empty and counts as not configured, so the search goes on.
    const std::string path(base::trim(*in.configured_path));
    if (!path.empty()) {
      if (is_regular_file(path)) return PerlConfigured{path};
      // A wrong setting ends the search here instead of quietly picking another Perl, so the
      // message can name the configured path.
      return PerlNotFound{{"configured path: " + path}};
    }
  }
  // PATH is listed as one item whatever it holds; each fallback adds its own path when its turn
  // comes.
  std::vector<std::string> searched = {"PATH"};
  if (in.detect_perlbrew) {
    // The detector's answer is taken as it is, with no file probe here.
    if (auto p = in.detect_perlbrew()) return PerlOnPath{*p};
  }
  if (in.detect_plenv) {
    if (auto p = in.detect_plenv()) return PerlOnPath{*p};
  }
  if (in.path_env) {
    std::string_view rest = *in.path_env;
    for (;;) {
      // For `/a::"/b"` the entries are /a, an empty one that is skipped, and /b once its quotes
      // are stripped, so /a/perl and /b/perl are probed.
      const auto colon = rest.find(':');
      std::string entry(base::trim(rest.substr(0, colon)));
      while (!entry.empty() && entry.front() == '"') entry.erase(entry.begin());
      while (!entry.empty() && entry.back() == '"') entry.pop_back();
      if (!entry.empty()) {
        const std::string candidate = (std::filesystem::path(entry) / "perl").string();
        if (is_regular_file(candidate)) return PerlOnPath{candidate};
      }
      // Tested after the probe because the last entry has no colon behind it; substr with npos has
      // already taken the whole rest.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& [path, label] : in.fallbacks) {
    searched.push_back(path);
    if (is_regular_file(path)) return PerlFallback{path, label};
  }
  return PerlNotFound{std::move(searched)};
}

std::string perl_fallback_message(const PerlFallback& f) {
  return "vandrel: Perl not found on PATH; using " + f.label + " at " + f.path +
         ". Add Perl to PATH or set `vandrel.perl.path` to suppress this message.";
}

std::string perl_not_found_message(const PerlNotFound& nf, const std::optional<std::string>& configured_path) {
  const std::string searched = join(nf.searched);
  if (configured_path && !configured_path->empty()) {
    return "vandrel: The configured Perl interpreter was not found. Searched: " + searched +
           ". Check `vandrel.perl.path` in your settings and reload the window (Ctrl+Shift+P \xE2\x86\x92 Developer: "
           "Reload Window).";
  }
  return "vandrel: Perl interpreter not found on PATH. Searched: " + searched +
         ". Install Perl (https://strawberryperl.com on Windows, `brew install perl` on macOS, or your system package "
         "manager) and reload the window, or set `vandrel.perl.path` in settings.";
}

} // namespace vandrel::lsp::lifecycle

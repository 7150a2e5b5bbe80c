// The four completion scripts. "@FUNC@" marks the bash function name and
// "@CMD@" the command name; both are replaced in one pass.
#include "app/cli/completion.hpp"

#include "base/text.hpp"


namespace vandrel::app {
namespace {

// Holds one completion template per shell and fills in the command name on request. A shell name
// goes through normalize_completion_shell, shell_completion picks the template by the canonical
// name, and render_shell_completion replaces the markers. The templates share no option list, so a
// new option or a new value has to be added to each of them by hand. In this bash template the
// previous word is looked at first, and option names are offered only when the current word starts
// with "-".
constexpr std::string_view kBash = R"SCRIPT(@FUNC@() {
    local cur prev opts
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    opts="--stdio --mcp --socket --port --log --health --info --check --check-project --doctor --version --features-json --perltidy-compat-report --perlcritic-compat-report --feature-profile --completion --help"

    case "${prev}" in
        --port)
            return 0
            ;;
        --feature-profile)
            COMPREPLY=( $(compgen -W "ga-lock ga prod production all auto" -- "${cur}") )
            return 0
            ;;
        --completion)
            COMPREPLY=( $(compgen -W "bash zsh fish powershell pwsh" -- "${cur}") )
            return 0
            ;;
        --perltidy-compat-report|--perlcritic-compat-report)
            COMPREPLY=( $(compgen -f -- "${cur}") )
            return 0
            ;;
        --check)
            COMPREPLY=( $(compgen -f -X '!*.pl' -- "${cur}") $(compgen -f -X '!*.pm' -- "${cur}") $(compgen -f -X '!*.t' -- "${cur}") $(compgen -d -- "${cur}") )
            return 0
            ;;
    esac

    if [[ "${cur}" == -* ]]; then
        COMPREPLY=( $(compgen -W "${opts}" -- "${cur}") )
        return 0
    fi
}
complete -F @FUNC@ @CMD@
)SCRIPT";

// The "#compdef" tag has to be on the first line for zsh to pick the file up, so the text starts
// right after the opening parenthesis. The named raw-string delimiter is needed as well: the file
// patterns contain a parenthesis followed by a quote, which would end a plain raw string. The
// function name is built from the command marker, so hyphens stay in it, unlike in the bash
// template.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @CMD@

_@CMD@() {
    _arguments \
        '--stdio[Use stdio for communication (default)]' \
        '--mcp[Alias for stdio mode (MCP clients)]' \
        '--socket[Use TCP socket for communication]' \
        '--port[Port to listen on]:port:' \
        '--log[Enable logging to stderr]' \
        '--health[Quick health check]' \
        '--info[Show server info]' \
        '--check[Validate Perl files]:file:_files -g "*.(pl|pm|t)"' \
        '--check-project[Scan project directory for parsability report]:dir:_files -/' \
        '--doctor[Explain Perl path, config, and effective @INC roots]:dir:_files -/' \
        '--version[Show version information]' \
        '--features-json[Output features catalog as JSON]' \
        '--perltidy-compat-report[Report native formatter compatibility for .perltidyrc]:profile:_files' \
        '--perlcritic-compat-report[Report native critic compatibility for .perlcriticrc]:profile:_files' \
        '--feature-profile[Set feature profile]:profile:(ga-lock ga prod production all auto)' \
        '--completion[Generate shell completions]:shell:(bash zsh fish powershell pwsh)' \
        '--help[Show help message]' \
        '*:file:_files -g "*.(pl|pm|t)"'
}

_@CMD@ "$@"
)SCRIPT";

// Each option is a separate command. With -x fish requires a value and offers no files, as suits a
// port or a fixed list; with -F it offers files even where other rules turn them off.
constexpr std::string_view kFish = R"SCRIPT(complete -c @CMD@ -l stdio -d 'Use stdio for communication (default)'
complete -c @CMD@ -l mcp -d 'Alias for stdio mode (MCP clients)'
complete -c @CMD@ -l socket -d 'Use TCP socket for communication'
complete -c @CMD@ -l port -x -d 'Port to listen on'
complete -c @CMD@ -l log -d 'Enable logging to stderr'
complete -c @CMD@ -l health -d 'Quick health check'
complete -c @CMD@ -l info -d 'Show server info'
complete -c @CMD@ -l check -F -d 'Validate Perl files'
complete -c @CMD@ -l check-project -d 'Scan project directory for parsability report'
complete -c @CMD@ -l doctor -d 'Explain Perl path, config, and effective @INC roots'
complete -c @CMD@ -l version -d 'Show version information'
complete -c @CMD@ -l features-json -d 'Output features catalog as JSON'
complete -c @CMD@ -l perltidy-compat-report -F -d 'Report native formatter compatibility for .perltidyrc'
complete -c @CMD@ -l perlcritic-compat-report -F -d 'Report native critic compatibility for .perlcriticrc'
complete -c @CMD@ -l feature-profile -x -a 'ga-lock ga prod production all auto' -d 'Set feature profile'
complete -c @CMD@ -l completion -x -a 'bash zsh fish powershell pwsh' -d 'Generate shell completions'
complete -c @CMD@ -l help -d 'Show help message'
)SCRIPT";

// The value lists appear when the element before the last one is --completion or
// --feature-profile: for "--completion ba" that leaves "bash". The count test keeps the index from
// going below zero when only the command has been typed. Otherwise the option names are filtered
// by the word so far.
constexpr std::string_view kPowerShell = R"SCRIPT(Register-ArgumentCompleter -Native -CommandName @CMD@ -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $options = @(
        @{ Name = '--stdio'; Description = 'Use stdio for communication (default)' }
        @{ Name = '--mcp'; Description = 'Alias for stdio mode (MCP clients)' }
        @{ Name = '--socket'; Description = 'Use TCP socket for communication' }
        @{ Name = '--port'; Description = 'Port to listen on' }
        @{ Name = '--log'; Description = 'Enable logging to stderr' }
        @{ Name = '--health'; Description = 'Quick health check' }
        @{ Name = '--info'; Description = 'Show server info' }
        @{ Name = '--check'; Description = 'Validate Perl files' }
        @{ Name = '--check-project'; Description = 'Scan project directory for parsability report' }
        @{ Name = '--doctor'; Description = 'Explain Perl path, config, and effective @INC roots' }
        @{ Name = '--version'; Description = 'Show version information' }
        @{ Name = '--features-json'; Description = 'Output features catalog as JSON' }
        @{ Name = '--perltidy-compat-report'; Description = 'Report native formatter compatibility for .perltidyrc' }
        @{ Name = '--perlcritic-compat-report'; Description = 'Report native critic compatibility for .perlcriticrc' }
        @{ Name = '--feature-profile'; Description = 'Set feature profile' }
        @{ Name = '--completion'; Description = 'Generate shell completions' }
        @{ Name = '--help'; Description = 'Show help message' }
    )

    $elements = $commandAst.CommandElements
    $previous = ''
    if ($elements.Count -ge 2) {
        $previous = $elements[$elements.Count - 2].ToString()
    }

    $values = $null
    if ($previous -eq '--completion') {
        $values = @('bash', 'zsh', 'fish', 'powershell', 'pwsh')
    } elseif ($previous -eq '--feature-profile') {
        $values = @('ga-lock', 'ga', 'prod', 'production', 'all', 'auto')
    }
    if ($null -ne $values) {
        $values | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
        }
        return
    }

    $options | Where-Object { $_.Name -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_.Name, $_.Name, 'ParameterName', $_.Description)
    }
}
)SCRIPT";

} // namespace

std::optional<std::string_view> normalize_completion_shell(std::string_view shell) {
  if (shell.empty()) return std::nullopt;
  // A local copy, so the results below are views of string literals, which stay valid after this
  // function returns.
  const std::string lower = base::ascii_lower(shell);
  if (lower == "bash") return "bash";
  if (lower == "zsh") return "zsh";
  if (lower == "fish") return "fish";
  // Both names lead to one script, so callers further on need to know only "powershell".
  if (lower == "powershell" || lower == "pwsh") return "powershell";
  return std::nullopt;
}

// Accepts the same spellings as normalize_completion_shell, and the view it returns refers to
// static storage, so it never dangles.
std::optional<std::string_view> shell_completion(std::string_view shell) {
  const auto canonical = normalize_completion_shell(shell);
  if (!canonical) return std::nullopt;
  if (*canonical == "bash") return kBash;
  if (*canonical == "zsh") return kZsh;
  if (*canonical == "fish") return kFish;
  // Only "powershell" is left at this point. A further canonical name would need its own branch
  // above, or it would get this script.
  return kPowerShell;
}

// For "my-tool" the bash template yields the function "_my_tool" and ends with "complete -F
// _my_tool my-tool".
std::string render_shell_completion(std::string_view script, std::string_view program_name) {
  std::string function_name = "_";
  // Only hyphens are changed; other characters of the command name pass through as they are.
  for (char c : program_name) function_name += (c == '-') ? '_' : c;
  std::string out;
  // The extra 64 bytes are only a guess at the growth; a longer name makes the string reallocate
  // and is still correct.
  out.reserve(script.size() + 64);
  std::size_t i = 0;
  // The scan reads the template and never the output, so a command name that itself contains a
  // marker is not expanded again.
  while (i < script.size()) {
    // substr shortens its result near the end of the text, so the comparison fails there without
    // reading past it.
    if (script.substr(i, 6) == "@FUNC@") {
      out += function_name;
      i += 6;
    } else if (script.substr(i, 5) == "@CMD@") {
      out += program_name;
      i += 5;
    } else {
      // A lone "@" that starts no marker is copied like other text, as the "$@" in the zsh
      // template and the "@(" in the PowerShell one require.
      out += script[i++];
    }
  }
  return out;
}

} // namespace vandrel::app

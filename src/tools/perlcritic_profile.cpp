// Filtering a checkout's perlcritic profile and writing the kept part where
// the checkout cannot reach it.
#include "tools/perlcritic_profile.hpp"

#include "base/file_read.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel::tools {
namespace fs = std::filesystem;

namespace {

// The policies of Perl::Critic's own distribution, sorted for binary search.
constexpr std::array<std::string_view, 145> kCorePolicies = {
    "BuiltinFunctions::ProhibitBooleanGrep",
    "BuiltinFunctions::ProhibitComplexMappings",
    "BuiltinFunctions::ProhibitLvalueSubstr",
    "BuiltinFunctions::ProhibitReverseSortBlock",
    "BuiltinFunctions::ProhibitShiftRef",
    "BuiltinFunctions::ProhibitSleepViaSelect",
    "BuiltinFunctions::ProhibitStringyEval",
    "BuiltinFunctions::ProhibitStringySplit",
    "BuiltinFunctions::ProhibitUniversalCan",
    "BuiltinFunctions::ProhibitUniversalIsa",
    "BuiltinFunctions::ProhibitUselessTopic",
    "BuiltinFunctions::ProhibitVoidGrep",
    "BuiltinFunctions::ProhibitVoidMap",
    "BuiltinFunctions::RequireBlockGrep",
    "BuiltinFunctions::RequireBlockMap",
    "BuiltinFunctions::RequireGlobFunction",
    "BuiltinFunctions::RequireSimpleSortBlock",
    "ClassHierarchies::ProhibitAutoloading",
    "ClassHierarchies::ProhibitExplicitISA",
    "ClassHierarchies::ProhibitOneArgBless",
    "CodeLayout::ProhibitHardTabs",
    "CodeLayout::ProhibitParensWithBuiltins",
    "CodeLayout::ProhibitQuotedWordLists",
    "CodeLayout::ProhibitTrailingWhitespace",
    "CodeLayout::RequireConsistentNewlines",
    "CodeLayout::RequireTidyCode",
    "CodeLayout::RequireTrailingCommas",
    "ControlStructures::ProhibitCStyleForLoops",
    "ControlStructures::ProhibitCascadingIfElse",
    "ControlStructures::ProhibitDeepNests",
    "ControlStructures::ProhibitLabelsWithSpecialBlockNames",
    "ControlStructures::ProhibitMutatingListFunctions",
    "ControlStructures::ProhibitNegativeExpressionsInUnlessAndUntilConditions",
    "ControlStructures::ProhibitPostfixControls",
    "ControlStructures::ProhibitUnlessBlocks",
    "ControlStructures::ProhibitUnreachableCode",
    "ControlStructures::ProhibitUntilBlocks",
    "ControlStructures::ProhibitYadaOperator",
    "Documentation::PodSpelling",
    "Documentation::RequirePackageMatchesPodName",
    "Documentation::RequirePodAtEnd",
    "Documentation::RequirePodSections",
    "ErrorHandling::RequireCarping",
    "ErrorHandling::RequireCheckingReturnValueOfEval",
    "InputOutput::ProhibitBacktickOperators",
    "InputOutput::ProhibitBarewordDirHandles",
    "InputOutput::ProhibitBarewordFileHandles",
    "InputOutput::ProhibitExplicitStdin",
    "InputOutput::ProhibitInteractiveTest",
    "InputOutput::ProhibitJoinedReadline",
    "InputOutput::ProhibitOneArgSelect",
    "InputOutput::ProhibitReadlineInForLoop",
    "InputOutput::ProhibitTwoArgOpen",
    "InputOutput::RequireBracedFileHandleWithPrint",
    "InputOutput::RequireBriefOpen",
    "InputOutput::RequireCheckedClose",
    "InputOutput::RequireCheckedOpen",
    "InputOutput::RequireCheckedSyscalls",
    "InputOutput::RequireEncodingWithUTF8Layer",
    "Miscellanea::ProhibitFormats",
    "Miscellanea::ProhibitTies",
    "Miscellanea::ProhibitUnrestrictedNoCritic",
    "Miscellanea::ProhibitUselessNoCritic",
    "Modules::ProhibitAutomaticExportation",
    "Modules::ProhibitConditionalUseStatements",
    "Modules::ProhibitEvilModules",
    "Modules::ProhibitExcessMainComplexity",
    "Modules::ProhibitMultiplePackages",
    "Modules::RequireBarewordIncludes",
    "Modules::RequireEndWithOne",
    "Modules::RequireExplicitPackage",
    "Modules::RequireFilenameMatchesPackage",
    "Modules::RequireNoMatchVarsWithUseEnglish",
    "Modules::RequireVersionVar",
    "NamingConventions::Capitalization",
    "NamingConventions::ProhibitAmbiguousNames",
    "Objects::ProhibitIndirectSyntax",
    "References::ProhibitDoubleSigils",
    "RegularExpressions::ProhibitCaptureWithoutTest",
    "RegularExpressions::ProhibitComplexRegexes",
    "RegularExpressions::ProhibitEnumeratedClasses",
    "RegularExpressions::ProhibitEscapedMetacharacters",
    "RegularExpressions::ProhibitFixedStringMatches",
    "RegularExpressions::ProhibitSingleCharAlternation",
    "RegularExpressions::ProhibitUnusedCapture",
    "RegularExpressions::ProhibitUnusualDelimiters",
    "RegularExpressions::ProhibitUselessTopic",
    "RegularExpressions::RequireBracesForMultiline",
    "RegularExpressions::RequireDotMatchAnything",
    "RegularExpressions::RequireExtendedFormatting",
    "RegularExpressions::RequireLineBoundaryMatching",
    "Subroutines::ProhibitAmpersandSigils",
    "Subroutines::ProhibitBuiltinHomonyms",
    "Subroutines::ProhibitExcessComplexity",
    "Subroutines::ProhibitExplicitReturnUndef",
    "Subroutines::ProhibitManyArgs",
    "Subroutines::ProhibitNestedSubs",
    "Subroutines::ProhibitReturnSort",
    "Subroutines::ProhibitSubroutinePrototypes",
    "Subroutines::ProhibitUnusedPrivateSubroutines",
    "Subroutines::ProtectPrivateSubs",
    "Subroutines::RequireArgUnpacking",
    "Subroutines::RequireFinalReturn",
    "TestingAndDebugging::ProhibitNoStrict",
    "TestingAndDebugging::ProhibitNoWarnings",
    "TestingAndDebugging::ProhibitProlongedStrictureOverride",
    "TestingAndDebugging::RequireTestLabels",
    "TestingAndDebugging::RequireUseStrict",
    "TestingAndDebugging::RequireUseWarnings",
    "ValuesAndExpressions::ProhibitCommaSeparatedStatements",
    "ValuesAndExpressions::ProhibitComplexVersion",
    "ValuesAndExpressions::ProhibitConstantPragma",
    "ValuesAndExpressions::ProhibitEmptyQuotes",
    "ValuesAndExpressions::ProhibitEscapedCharacters",
    "ValuesAndExpressions::ProhibitImplicitNewlines",
    "ValuesAndExpressions::ProhibitInterpolationOfLiterals",
    "ValuesAndExpressions::ProhibitLeadingZeros",
    "ValuesAndExpressions::ProhibitLongChainsOfMethodCalls",
    "ValuesAndExpressions::ProhibitMagicNumbers",
    "ValuesAndExpressions::ProhibitMismatchedOperators",
    "ValuesAndExpressions::ProhibitMixedBooleanOperators",
    "ValuesAndExpressions::ProhibitNoisyQuotes",
    "ValuesAndExpressions::ProhibitQuotesAsQuotelikeOperatorDelimiters",
    "ValuesAndExpressions::ProhibitSpecialLiteralHeredocTerminator",
    "ValuesAndExpressions::ProhibitVersionStrings",
    "ValuesAndExpressions::RequireConstantVersion",
    "ValuesAndExpressions::RequireInterpolationOfMetachars",
    "ValuesAndExpressions::RequireNumberSeparators",
    "ValuesAndExpressions::RequireQuotedHeredocTerminator",
    "ValuesAndExpressions::RequireUpperCaseHeredocTerminator",
    "Variables::ProhibitAugmentedAssignmentInDeclaration",
    "Variables::ProhibitConditionalDeclarations",
    "Variables::ProhibitEvilVariables",
    "Variables::ProhibitLocalVars",
    "Variables::ProhibitMatchVars",
    "Variables::ProhibitPackageVars",
    "Variables::ProhibitPerl4PackageNames",
    "Variables::ProhibitPunctuationVars",
    "Variables::ProhibitReusedNames",
    "Variables::ProhibitUnusedVariables",
    "Variables::ProtectPrivateVars",
    "Variables::RequireInitializationForLocalVars",
    "Variables::RequireLexicalLoopIterators",
    "Variables::RequireLocalizedPunctuationVars",
    "Variables::RequireNegativeIndices",
};

// Stripped before the lookup, so a policy may be written in its long form while kCorePolicies
// lists only short names.
constexpr std::string_view kPolicyPrefix = "Perl::Critic::Policy::";

// Blanks go from both ends, and the carriage return of a CRLF line from its end.
constexpr std::string_view kTrailingBlanks = " \t\r";

// Exact names are tried first, then endings. The ending "rc" has no underscore, so it refuses any
// key that ends in those two letters, not just "perltidyrc". A harmless parameter with such an
// ending is lost too and shows up in `dropped`.
bool refused_parameter(std::string_view key) {
  for (const auto name : kProfileRefusedParameters)
    if (key == name) return true;
  for (const auto suffix : kProfileRefusedSuffixes)
    if (key.ends_with(suffix)) return true;
  return false;
}

// The global part works the other way round from policy sections: only the keys listed here pass,
// so an unknown one such as "verbose" is dropped, whereas a core policy keeps whatever
// `refused_parameter` does not name.
bool kept_global(std::string_view key) {
  for (const std::string_view name : {"severity", "theme", "include", "exclude", "only", "force"})
    if (key == name) return true;
  return false;
}

// Guards the names that are written back into the new profile: with no bracket, blank, '=' or line
// break allowed, a name cannot open a second section or parameter there. The ranges are spelled
// out so that the locale plays no part. A leading '-' passes, so section names are checked for it
// separately.
bool plain_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-';
  });
}

} // namespace

// "Perl::Critic::Policy::Modules::RequireVersionVar" and "Modules::RequireVersionVar" both give
// true. The comparison is bytewise and case-sensitive, and the binary search relies on the table
// staying in that same byte order: an entry added out of place can make other names unfindable.
bool is_core_perlcritic_policy(std::string_view name) {
  if (name.starts_with(kPolicyPrefix)) name.remove_prefix(kPolicyPrefix.size());
  return std::binary_search(kCorePolicies.begin(), kCorePolicies.end(), name);
}

// Reads the text line by line and builds a new profile from the parts it accepts, with `section`
// deciding what a parameter line may do. For example "severity = 3", "[-Foo::Bar]", "x = 1" gives
// the text "severity = 3" and "[-Foo::Bar]", while "[-Foo::Bar] x" goes to `dropped`, since
// Foo::Bar is not a core policy.
FilteredProfile filter_perlcritic_profile(std::string_view text) {
  FilteredProfile out;
  // Global lasts until the first header. Other keeps its header but none of its parameters;
  // Dropped keeps neither.
  enum class Section : std::uint8_t { Global, Core, Other, Dropped };
  Section section = Section::Global;
  // Only used to label entries in `dropped`; the file itself needs no such header for its global
  // part.
  std::string header = "[global]";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line feed runs to the end of the text; `at` then becomes one more than
    // the size, which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line =
        base::trim_end(base::trim_start(text.substr(at, end - at), base::is_blank), kTrailingBlanks);
    at = end + 1;
    // Blank lines and comments vanish without being reported, as they carry no setting.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      header = std::string(line);
      // A header without its closing bracket yields an empty name and so fails `plain_name` below.
      // A line holding just "[" takes that way too, which keeps `size() - 2` from wrapping; the
      // shortest line that reaches the subtraction is "[]", with an empty name.
      std::string_view name =
          line.back() == ']'
              ? base::trim_end(base::trim_start(line.substr(1, line.size() - 2), base::is_blank), kTrailingBlanks)
              : std::string_view{};
      // "[-Name]" switches a policy off. The dash is taken away for the checks and the lookup and
      // put back on output, so "[- Name ]" comes out as "[-Name]".
      const bool disabled = name.starts_with('-');
      if (disabled) name = base::trim_end(base::trim_start(name.substr(1), base::is_blank), kTrailingBlanks);
      // One dash has already been removed, so a name that still starts with one, as in "[--Foo]",
      // is malformed.
      if (!plain_name(name) || name.starts_with('-')) {
        // The section must change even though no header is written: otherwise the parameters that
        // follow would be attached to the section before this one.
        section = Section::Dropped;
        out.dropped.push_back(header);
        continue;
      }
      // The name is written as the checkout gave it, with or without the long prefix.
      section = is_core_perlcritic_policy(name) ? Section::Core : Section::Other;
      out.text += '[';
      if (disabled) out.text += '-';
      out.text += name;
      out.text += "]\n";
      continue;
    }
    const std::size_t eq = line.find('=');
    // A line without '=' counts as a key as a whole, so that the report can show it; the `keep`
    // test below then turns it down.
    const std::string_view key =
        eq == std::string_view::npos
            ? line
            : base::trim_end(base::trim_start(line.substr(0, eq), base::is_blank), kTrailingBlanks);
    // Other and Dropped match neither branch, so no parameter of theirs is kept. In
    // [Documentation::PodSpelling] the key "spell_command" is refused, but the section header,
    // already written, stays.
    const bool keep = eq != std::string_view::npos && plain_name(key) &&
                      ((section == Section::Global && kept_global(key)) ||
                       (section == Section::Core && !refused_parameter(key)));
    if (!keep) {
      out.dropped.push_back(header + " " + std::string(key));
      continue;
    }
    out.text += key;
    out.text += " = ";
    // Only the first '=' separates, so "a = b=c" has the value "b=c". The value is trimmed but not
    // inspected; it holds no line feed, because the text was split at those, and so stays on its
    // one line.
    out.text += base::trim_end(base::trim_start(line.substr(eq + 1), base::is_blank), kTrailingBlanks);
    out.text += '\n';
  }
  return out;
}

// Walks from the document's directory up to the root and stops at the first profile it meets,
// whether accepted or refused. With the root /w and the document /w/a/b/x.pl it looks in /w/a/b,
// /w/a and /w. When nothing is found, both `path` and `refusal` stay empty.
WorkspaceProfileLookup find_workspace_perlcritic_profile(const fs::path& workspace_root, const fs::path& document) {
  WorkspaceProfileLookup out;
  const base::PathRoots inside(std::vector<fs::path>{workspace_root});
  if (inside.empty() || !document.has_parent_path()) return out;
  // Taken from `inside` rather than from the argument, because the loop compares it with a
  // resolved directory to know where to stop.
  const auto root = inside.roots().front();
  // The document's own directory, resolved: one outside the workspace gets no
  // profile (a `.perlcriticrc` above the workspace is nobody's choice).
  auto dir = base::resolved_path(document.parent_path());
  if (!dir || !base::lies_under(*dir, root)) return out;
  for (;;) {
    // Within one directory the dotted name wins.
    for (const char* name : {".perlcriticrc", "perlcriticrc"}) {
      const fs::path candidate = *dir / name;
      std::error_code ec;
      // `symlink_status` looks at the entry itself; `status` would follow a link and report its
      // target, and the link test below would not see it. An entry that cannot be examined is
      // passed over like a missing one.
      const auto st = fs::symlink_status(candidate, ec);
      if (ec || st.type() == fs::file_type::not_found) continue;
      if (st.type() == fs::file_type::symlink) {
        // A refusal ends the search: a profile higher up does not take the place of the one that
        // was refused.
        out.refusal = candidate.string() + " is a symbolic link";
        return out;
      }
      if (!inside.contains(candidate)) {
        out.refusal = candidate.string() + " lies outside the workspace";
        return out;
      }
      out.path = candidate;
      return out;
    }
    // Tested after the directory has been searched, so the root itself is included. The parent
    // checks end the walk at the top of the file system, whose parent is itself.
    if (*dir == root || !dir->has_parent_path() || dir->parent_path() == *dir) return out;
    *dir = dir->parent_path();
  }
}

// The object that removes the directory exists only from the last line on, so each failure after
// `mkdtemp` has to remove the directory itself.
base::Result<PrivateProfile, std::string> PrivateProfile::write(std::string_view text) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "vandrel-critic-XXXXXX").string();
  // `mkdtemp` replaces the six X's in place, so `templ` holds the real name only after this call
  // and `dir` must be built from it afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return base::Err(std::string("cannot make a private directory: ") + std::strerror(errno));
  const fs::path dir(templ);
  const fs::path file = dir / "perlcriticrc";
  // O_EXCL makes the open fail if the name already exists, O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile, and 0600 limits the file to its owner.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Copied before the cleanup, which may change errno.
    const std::string why = std::strerror(errno);
    fs::remove_all(dir, ec);
    return base::Err("cannot write the profile: " + why);
  }
  if (const int error = base::write_all(fd, text); error != 0) {
    const std::string why = std::strerror(error);
    ::close(fd);
    fs::remove_all(dir, ec);
    return base::Err("cannot write the profile: " + why);
  }
  ::close(fd);
  return PrivateProfile(dir, file);
}

// A moved-from path has an unspecified value, so the source is cleared explicitly; otherwise its
// destructor could remove the directory that this object now owns.
PrivateProfile::PrivateProfile(PrivateProfile&& other) noexcept
    : dir_(std::move(other.dir_)), file_(std::move(other.file_)) {
  other.dir_.clear();
  other.file_.clear();
}

// An empty `dir_` marks an object that was moved from. Errors go into `ec` and are ignored, since
// a destructor must not throw. The path from `path()` is gone after this, so the object has to
// outlive the perlcritic run that reads it.
PrivateProfile::~PrivateProfile() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

} // namespace vandrel::tools

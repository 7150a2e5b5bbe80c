// A document's effective include context over a temporary workspace with a
// fake perl on PATH: order, origins, kinds, de-duplication, no lib, the
// folder choice, reachability and module resolution through it.
#include "config/inc/inc_context.hpp"
#include "config/inc/module_resolution.hpp"

#include "config_test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::config {
namespace {

namespace fs = std::filesystem;
using RootKind = perl::IncRootKind;

// A comparable and printable form of a context entry. It leaves out the order number, which
// entries_of checks itself, and the stream operator makes a failed comparison of lists readable.
struct Entry {
  std::string path;
  std::string origin;
  RootKind kind;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.path << " (" << e.origin << ", " << inc_root_kind_name(e.kind) << ")";
  }
};

// Flattens a context for comparison, and on the way checks that each entry's order number equals
// its index, so every test that goes through here covers the numbering too.
std::vector<Entry> entries_of(const EffectiveIncContext& ctx) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < ctx.entries.size(); ++i) {
    EXPECT_EQ(ctx.entries[i].order, i);
    out.push_back({ctx.entries[i].path, ctx.entries[i].origin, ctx.entries[i].kind});
  }
  return out;
}

// Holds the state the computation reads: the folders, the server-wide settings, an optional server
// root and an environment. Tests change these members directly and then call context(), which
// computes from their current values.
class IncContext : public ::testing::Test {
protected:
  void SetUp() override {
    // The fake perl prints the same four lines whatever arguments it gets. The doubled backslashes
    // reach the script as \n, which printf turns into line breaks. The list holds a dot and a
    // directory with a trailing slash on purpose, to exercise filtering and key comparison.
    write_script(tmp_ / "bin/perl", "printf '/opt/perl/lib\\n" + (root() / "vendor").string() +
                                        "/\\n.\\n/usr/share/perl5\\n'\n");
    // PATH names just the directory of the fake, so a real perl cannot be picked up. PERL5LIB
    // holds one absolute and one relative directory.
    env_ = Environment({{"PATH", (tmp_ / "bin").string()}, {"PERL5LIB", "/env/lib:vendor"}});
    folders_.push_back(WorkspaceFolderState::make("file://" + root().string(), root().string()));
    // The interpreter's @INC is on by default; the cases that look at it
    // switch it on again.
    folders_[0].workspace_config.use_system_inc = false;
    server_wide_.use_system_inc = false;
  }
  // SetUp does not create this directory or the document below it; a test that needs files there
  // writes them itself.
  fs::path root() const { return tmp_ / "ws"; }
  std::string doc() const { return "file://" + (root() / "script/run.pl").string(); }

  // The whole computation, as the server runs it: choose under the folder
  // lock, probe the live configuration, assemble without locks.
  std::optional<EffectiveIncContext> context(std::optional<std::string> doc_uri, std::optional<std::string_view> source,
                                             std::optional<std::size_t> offset) {
    auto choice = choose_inc_settings(folders_, server_wide_, server_root_, doc_uri);
    // Without a workspace root there is nothing to resolve relative entries against, so there is
    // no context at all.
    if (!choice) return std::nullopt;
    std::vector<std::string> system_inc;
    if (choice->settings.use_system_inc) {
      // The probe must run on the configuration object held by the fixture, because it stores its
      // result in that object's system_inc_cache. The server-wide object is used when the choice
      // names no folder.
      WorkspaceConfig* live = &server_wide_;
      for (auto& f : folders_) {
        if (choice->folder_uri && f.uri == *choice->folder_uri) live = &f.workspace_config;
      }
      system_inc = live->get_system_inc(env_);
    }
    return assemble_effective_inc_context(*choice, env_.raw("PERL5LIB"), {doc_uri, source, offset}, system_inc);
  }

  TempDir tmp_;
  Environment env_;
  std::vector<WorkspaceFolderState> folders_;
  WorkspaceConfig server_wide_;
  std::optional<std::string> server_root_;
};

// The later use lib comes first, as in Perl, where each statement puts its directories at the
// front of @INC. Of the four include paths just /abs/lib is left: lib and lib/ repeat the lexical
// lib, and vendor repeats the PERL5LIB entry. Duplicates are compared by spelling, so the
// interpreter's absolute vendor directory stays beside the relative one. The dot printed by the
// fake perl is dropped.
TEST_F(IncContext, OrderOriginsAndKinds) {
  folders_[0].workspace_config.use_system_inc = true;
  folders_[0].workspace_config.include_paths = {"lib", "vendor", "/abs/lib", "lib/"};
  const std::string source = "use lib 'extlib';\nuse lib 'lib';\nprint 1;\n";
  // Passing the text's length as the offset puts both use lib statements before it.
  auto ctx = context(doc(), source, source.size());
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->workspace_root, root());
  EXPECT_EQ(ctx->folder_uri, folders_[0].uri);
  EXPECT_EQ(ctx->doc_uri, doc());
  EXPECT_TRUE(ctx->use_system_inc);
  EXPECT_EQ(entries_of(*ctx), (std::vector<Entry>{
                                  {"lib", "use-lib-lexical", RootKind::LexicalRelative},
                                  {"extlib", "use-lib-lexical", RootKind::LexicalRelative},
                                  {"/env/lib", "perl5lib-env", RootKind::Perl5Lib},
                                  {"vendor", "perl5lib-env", RootKind::Perl5Lib},
                                  {"/abs/lib", "workspace-include-paths", RootKind::Absolute},
                                  {"/opt/perl/lib", "interpreter-startup-inc", RootKind::InterpreterStartup},
                                  {(root() / "vendor").string() + "/", "interpreter-startup-inc",
                                   RootKind::InterpreterStartup},
                                  {"/usr/share/perl5", "interpreter-startup-inc", RootKind::InterpreterStartup},
                              }));
  // Probed once, on the folder's live configuration.
  EXPECT_TRUE(folders_[0].workspace_config.system_inc_cache);
  // The document belongs to a folder, so the server-wide configuration was not probed.
  EXPECT_FALSE(server_wide_.system_inc_cache);

  const auto display = ctx->search_display_paths();
  EXPECT_EQ(display[0], (std::pair<std::string, std::string>{"lib", "use lib"}));
  EXPECT_EQ(display[2].second, "PERL5LIB");
  EXPECT_EQ(display[4].second, "workspace includePaths");
  EXPECT_EQ(display[5].second, "interpreter startup @INC");
  EXPECT_EQ(inc_origin_label("other"), "unknown @INC source");
}

TEST_F(IncContext, Perl5libSwitchAndPrecedence) {
  folders_[0].workspace_config.include_paths = {"vendor", "lib"};
  folders_[0].workspace_config.perl5lib_precedence = Perl5libPrecedence::Append;
  // With Append the include paths come first and the rest of PERL5LIB follows. The directory
  // vendor is in both lists: it keeps its place among the include paths but is reported with the
  // PERL5LIB origin. Once PERL5LIB is switched off below, the same entry is labelled as an include
  // path.
  EXPECT_EQ(entries_of(*context(doc(), std::nullopt, std::nullopt)),
            (std::vector<Entry>{{"vendor", "perl5lib-env", RootKind::Perl5Lib},
                                {"lib", "workspace-include-paths", RootKind::WorkspaceRelative},
                                {"/env/lib", "perl5lib-env", RootKind::Perl5Lib}}));
  folders_[0].workspace_config.use_perl5lib = false;
  const auto ctx = context(doc(), std::nullopt, std::nullopt);
  EXPECT_FALSE(ctx->use_perl5lib);
  EXPECT_EQ(entries_of(*ctx), (std::vector<Entry>{{"vendor", "workspace-include-paths", RootKind::WorkspaceRelative},
                                                  {"lib", "workspace-include-paths", RootKind::WorkspaceRelative}}));
}

TEST_F(IncContext, UseLibBelowTheOffsetAndNoLib) {
  folders_[0].workspace_config.include_paths = {"lib", "."};
  const std::string source = "no lib 'lib';\nmy $x = 1;\nuse lib 'late';\n";
  // The offset lies after the no lib and before the use lib. So the configured lib is cancelled,
  // late is not yet in force, and the dot entry stays.
  const std::size_t mid = source.find("my $x");
  EXPECT_EQ(entries_of(*context(doc(), source, mid)),
            (std::vector<Entry>{{"/env/lib", "perl5lib-env", RootKind::Perl5Lib},
                                {"vendor", "perl5lib-env", RootKind::Perl5Lib},
                                {".", "workspace-include-paths", RootKind::WorkspaceRelative}}));
  // Without an offset nothing is cancelled and the whole text counts.
  const auto whole = entries_of(*context(doc(), source, std::nullopt));
  EXPECT_EQ(whole.front(), (Entry{"late", "use-lib-lexical", RootKind::LexicalRelative}));
  EXPECT_NE(std::find(whole.begin(), whole.end(), Entry{"lib", "workspace-include-paths", RootKind::WorkspaceRelative}),
            whole.end());
}

// However `use lib` is spelled across blanks and lines it is found; texts
// that only mention `lib` add nothing.
TEST_F(IncContext, UseLibSpellingsAndTextsWithoutOne) {
  // Directories listed in one statement keep their written order, a before b, unlike those of
  // separate statements, where the later one leads.
  const struct {
    std::string source;
    std::vector<std::string> lexical;
  } cases[] = {
      {"use lib 'a';\n", {"a"}},
      {"use\n\tlib ('a', 'b');\n", {"a", "b"}},
      {"no lib 'x';\nuse  lib qw(c);\n", {"c"}},
      {"my $library = 'lib';\n# use lib 'd'\nsub use_lib { }\nuse_lib();\n", {}},
      {"print 1;\n", {}},
      // Other `b`s and `lib`s around the statement that names one.
      {"b => 1;\nmy $b = 'bb';\nuse blib;\nuse lib 'h';\n", {"h"}},
      {"use lib 'i'; # lib\n", {"i"}},
  };
  // PERL5LIB and the include paths contribute entries here too, so the lists are filtered by
  // origin before they are compared.
  for (const auto& c : cases) {
    std::vector<std::string> lexical;
    for (const Entry& e : entries_of(*context(doc(), c.source, std::nullopt)))
      if (e.origin == "use-lib-lexical") lexical.push_back(e.path);
    EXPECT_EQ(lexical, c.lexical) << c.source;
  }
}

// Root and settings can come from different places: a document outside every folder gets the first
// folder's root but the server-wide include paths. With no folders left, the server root is the
// remaining source, and without it there is no context.
TEST_F(IncContext, DocumentOutsideFoldersAndNoRoot) {
  server_wide_.include_paths = {"srv"};
  server_wide_.use_perl5lib = false;
  auto ctx = context("file:///elsewhere/a.pl", std::nullopt, std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->workspace_root, root()); // the first folder's root
  EXPECT_FALSE(ctx->folder_uri);          // with the server-wide settings
  EXPECT_EQ(entries_of(*ctx), (std::vector<Entry>{{"srv", "workspace-include-paths", RootKind::WorkspaceRelative}}));

  folders_.clear();
  EXPECT_FALSE(context(doc(), std::nullopt, std::nullopt));
  server_root_ = "/srv/root";
  EXPECT_EQ(context(doc(), std::nullopt, std::nullopt)->workspace_root, fs::path("/srv/root"));
}

// An untitled: folder has no directory of its own. It still matches the document and supplies the
// settings, but the root has to come from the server; until that is set, no context results.
TEST_F(IncContext, FolderWithoutPathUsesServerRootWithFolderSettings) {
  folders_.assign(1, WorkspaceFolderState::make("untitled:proj"));
  folders_[0].workspace_config.include_paths = {"only"};
  folders_[0].workspace_config.use_perl5lib = false;
  EXPECT_FALSE(context("untitled:proj/a.pl", std::nullopt, std::nullopt));
  server_root_ = "/srv";
  auto ctx = context("untitled:proj/a.pl", std::nullopt, std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->workspace_root, fs::path("/srv"));
  EXPECT_EQ(ctx->folder_uri, "untitled:proj");
  EXPECT_EQ(ctx->entries.at(0).path, "only");
}

TEST_F(IncContext, SymbolReachability) {
  EffectiveIncContext ctx;
  ctx.workspace_root = "/w";
  EXPECT_FALSE(ctx.symbol_uri_reachable("file:///w/lib/A.pm"));
  // The dot entry does not make everything below the root reachable: /w/A.pm and /w/libx/A.pm are
  // refused although they lie under /w. The relative lib is resolved against workspace_root to
  // /w/lib and must match a whole segment.
  ctx.entries = {perl::IncRoot{".", "workspace-include-paths", 0, RootKind::WorkspaceRelative},
                 perl::IncRoot{"lib", "workspace-include-paths", 1, RootKind::WorkspaceRelative},
                 perl::IncRoot{"/opt/x/", "interpreter-startup-inc", 2, RootKind::InterpreterStartup}};
  struct Case { const char* uri; bool want; };
  const Case cases[] = {
      {"file:///w/A.pm", false}, {"file:///w/lib/A.pm", true}, {"file:///w/libx/A.pm", false},
      {"/opt/x/B.pm", true}, {"lib/C.pm", true}, {"untitled:1", true}, {"https://x/y", true},
  };
  // Names that are not absolute file locations, such as lib/C.pm, untitled:1 or an https address,
  // count as reachable instead of being filtered out.
  for (const auto& c : cases) EXPECT_EQ(ctx.symbol_uri_reachable(c.uri), c.want) << c.uri;
}

// Both file URIs and plain absolute paths give their parent directory. The bare root names no file
// and yields nothing, as do other schemes and a missing document.
TEST_F(IncContext, FileDir) {
  EXPECT_EQ(file_dir(std::string("file:///w/a/b.pl")), fs::path("/w/a"));
  EXPECT_EQ(file_dir(std::string("/x.pl")), fs::path("/"));
  EXPECT_FALSE(file_dir(std::string("file:///")));
  EXPECT_FALSE(file_dir(std::string("untitled:1")));
  EXPECT_FALSE(file_dir(std::nullopt));
}

// My::Mod is found through lib, one of the default include paths, while extlib is reached solely
// through the use lib in the source. Both files are written first because the expected results
// name files on disk; No::Such has none.
TEST_F(IncContext, ModuleResolutionThroughTheContext) {
  write_file(root() / "lib/My/Mod.pm", "package My::Mod; 1;\n");
  write_file(root() / "extlib/Other.pm", "package Other; 1;\n");
  folders_[0].workspace_config.use_perl5lib = false;
  const std::string source = "use lib 'extlib';\nuse Other;\n";
  auto ctx = context(doc(), source, source.size());
  ASSERT_TRUE(ctx);
  const auto uris = workspace_folder_uris(folders_);
  EXPECT_EQ(resolve_module_in_context("My::Mod", *ctx, {}, uris), "file://" + (root() / "lib/My/Mod.pm").string());
  EXPECT_EQ(resolve_module_in_context("Other", *ctx, {}, uris), "file://" + (root() / "extlib/Other.pm").string());
  EXPECT_FALSE(resolve_module_in_context("No::Such", *ctx, {}, uris));

  // Open documents: only those the context reaches when an offset is given.
  const std::vector<std::string> open{"file:///elsewhere/Open/Doc.pm", "file://" + (root() / "lib/Open/Doc.pm").string()};
  // With the flag set, just the document below the context's lib directory remains; without it the
  // list comes back complete and in order.
  EXPECT_EQ(module_candidate_uris(*ctx, open, true), std::vector<std::string>{open[1]});
  EXPECT_EQ(module_candidate_uris(*ctx, open, false), open);
}

// The deepest matching folder gives the root, then the first folder, then the server root when
// there are no folders.
TEST_F(IncContext, ResolutionRootAndSystemIncAppend) {
  const std::vector<std::string> uris{"file:///w", "file:///w/sub", "file:///w/sub"};
  EXPECT_EQ(resolution_root(uris, "file:///w/sub/a.pm", std::nullopt), fs::path("/w/sub"));
  EXPECT_EQ(resolution_root(uris, "file:///other/a.pm", std::nullopt), fs::path("/w"));
  EXPECT_EQ(resolution_root({}, "file:///other/a.pm", std::string("/r")), fs::path("/r"));
  EXPECT_FALSE(resolution_root({}, std::nullopt, std::nullopt));

  WorkspaceConfig w;
  w.use_system_inc = false;
  std::vector<std::string> dirs{"/usr/share/perl5/"};
  append_system_inc_paths(w, dirs, env_); // off: untouched, nothing run
  EXPECT_EQ(dirs.size(), 1u);
  EXPECT_FALSE(w.system_inc_cache);
  w.use_system_inc = true;
  append_system_inc_paths(w, dirs, env_);
  // The interpreter also reports /usr/share/perl5, but its key equals that of the entry already
  // present, so it is not added again and the existing spelling with the slash stays.
  EXPECT_EQ(dirs, (std::vector<std::string>{"/usr/share/perl5/", "/opt/perl/lib", (root() / "vendor").string() + "/"}));
  // Keys use forward slashes and lose a trailing one, except for the root, which would otherwise
  // become empty.
  EXPECT_EQ(normalized_inc_key("C:\\perl\\lib\\"), "C:/perl/lib");
  EXPECT_EQ(normalized_inc_key("/"), "/");
  EXPECT_EQ(normalized_inc_key("lib/"), "lib");
}

} // namespace
} // namespace vandrel::config

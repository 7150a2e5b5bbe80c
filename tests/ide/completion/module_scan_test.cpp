// Module-name walks under include roots and the one-second walk cache.
#include "ide/completion/sources/modules/module_scan.hpp"

#include "ide/completion/sources.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "parser/parse.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

namespace vandrel::ide::completion {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Checks how module names are found under library folders, from splitting a typed prefix into a
// directory and a leaf, through the walk, to the finished completion items. The trees are written
// to temporary folders, apart from one test that compares the walk with the installed Perl. Cache
// tests give the same walk a cache, then compare it with an uncached walk, count directory reads
// or move a clock by hand. The last test sends whole requests through a provider to see which
// names survive the limit on the list. as_set is for comparisons where listing order does not
// matter.
std::set<std::string> as_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// Namespace parts before the last "::" become directories and are counted as the depth; what
// follows is the leaf. "Foo::Bar::Ba" gives lib/Foo/Bar, "Ba" and 2, while "Foo::" has an empty
// leaf.
TEST(ModuleScan, RootAndLeafPrefixSplitsTheNamespace) {
  const fs::path root = "lib";
  const auto a = root_and_leaf_prefix(root, "Foo::Bar::Ba");
  EXPECT_EQ(a.directory, fs::path("lib/Foo/Bar"));
  EXPECT_EQ(a.leaf, "Ba");
  EXPECT_EQ(a.depth, 2u);
  const auto b = root_and_leaf_prefix(root, "Foo::");
  EXPECT_EQ(b.directory, fs::path("lib/Foo"));
  EXPECT_EQ(b.leaf, "");
  EXPECT_EQ(b.depth, 1u);
  const auto c = root_and_leaf_prefix(root, "Foo");
  EXPECT_EQ(c.directory, root);
  EXPECT_EQ(c.leaf, "Foo");
  EXPECT_EQ(c.depth, 0u);
}

TEST(ModuleScan, FindsModulesByPrefixAndSkipsNonModules) {
  TempDir dir("vandrel-modscan");
  dir.write("lib/List/Util.pm");
  dir.write("lib/List/UtilsBy.pm");
  dir.write("lib/List/Other.pm");
  dir.write("lib/Foo.pm");
  // Files that are not modules: one with nothing before the extension, one with the extension in
  // capitals, and one with more text after it.
  dir.write("lib/.pm");
  dir.write("lib/Bar.PM");
  dir.write("lib/Baz.pm.bak");
  // Links are passed over, whether to a file or to a directory, so neither Linked nor
  // Via::Deep::Inside may show up below.
  fs::create_symlink(dir / "lib/Foo.pm", dir / "lib/Linked.pm");
  fs::create_directories(dir / "elsewhere/Deep");
  dir.write("elsewhere/Deep/Inside.pm");
  fs::create_directory_symlink(dir / "elsewhere", dir / "lib/Via");

  // The walk can start in lib/List, where the leaf "U" keeps Util and UtilsBy and drops Other.
  EXPECT_EQ(as_set(scan_directory_for_modules(dir / "lib", "List::U")),
            (std::set<std::string>{"List::Util", "List::UtilsBy"}));
  EXPECT_EQ(as_set(scan_directory_for_modules(dir / "lib", "")),
            (std::set<std::string>{"List::Util", "List::UtilsBy", "List::Other", "Foo"}));
  // No Foo/Bar directory: the whole root is walked, only matching names kept.
  EXPECT_TRUE(scan_directory_for_modules(dir / "lib", "Foo::Bar::").empty());
  // A root that does not exist gives an empty list and not an error.
  EXPECT_TRUE(scan_directory_for_modules(dir / "missing", "").empty());
}

TEST(ModuleScan, StopsBelowNineNamespaceParts) {
  TempDir dir("vandrel-modscan");
  std::string rel = "lib";
  std::string name;
  for (int depth = 1; depth <= 10; ++depth) {
    // Each round goes one directory deeper and writes an M.pm there, so the module at depth 8 has
    // nine name parts and the one at depth 9 has ten.
    rel += "/N" + std::to_string(depth);
    name += (name.empty() ? "" : "::") + std::string("N") + std::to_string(depth);
    dir.write(rel + "/M.pm");
  }
  const auto names = as_set(scan_directory_for_modules(dir / "lib", ""));
  EXPECT_TRUE(names.contains("N1::N2::N3::N4::N5::N6::N7::N8::M"));
  EXPECT_FALSE(names.contains("N1::N2::N3::N4::N5::N6::N7::N8::N9::M"));
}

TEST(ModuleScan, SortTierAndPathKey) {
  // The whole name has to match, with its case: "Strict" and "strict::x" fall to tier 9 although
  // strict itself is in tier 0.
  const std::pair<const char*, const char*> tiers[] = {
      {"strict", "0"}, {"List::Util", "0"}, {"Moose", "1"}, {"Strict", "9"}, {"strict::x", "9"},
  };
  for (const auto& [name, tier] : tiers) EXPECT_EQ(module_sort_tier(name), tier) << name;
  // The key drops trailing and doubled slashes and "." steps. The two ends differ: an empty path
  // becomes ".", while the root "/" becomes an empty key.
  const std::pair<const char*, const char*> keys[] = {
      {"/a/b/", "/a/b"}, {"/a//b", "/a/b"}, {"/a/./b", "/a/b"}, {"", "."}, {"/", ""},
  };
  for (const auto& [path, key] : keys) EXPECT_EQ(normalized_path_key(path), key) << path;
}

TEST(ModuleScanCache, EntriesLiveOneSecondAndAtMost128) {
  auto now = ModuleCompletionScanCache::Clock::time_point{};
  // The clock reads now by reference, so adding to now ages the entries without any sleeping.
  ModuleCompletionScanCache cache([&] { return now; });
  const auto key = ScanCacheKey::make("lib", "Foo", "Foo::");
  cache.insert(key, {"Foo::Bar"});
  // The lookup spells both paths with a trailing slash and must still hit, since the key is built
  // from the normalized form.
  EXPECT_EQ(cache.get(ScanCacheKey::make("lib/", "Foo/", "Foo::")), std::vector<std::string>{"Foo::Bar"});
  // At 999 ms the entry is still served; one more millisecond makes it exactly a second old, and
  // it is gone.
  now += std::chrono::milliseconds(999);
  EXPECT_TRUE(cache.get(key).has_value());
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(cache.get(key).has_value());
  // The 200 inserts span only 200 microseconds, so none of them expires and any loss is due to the
  // capacity. Distinct times make it clear which entry is oldest: P0 goes, P199 stays.
  for (int i = 0; i < 200; ++i) {
    now += std::chrono::microseconds(1);
    cache.insert(ScanCacheKey::make("lib", "", "P" + std::to_string(i)), {});
  }
  EXPECT_EQ(cache.size(), ModuleCompletionScanCache::kCapacity);
  EXPECT_TRUE(cache.get(ScanCacheKey::make("lib", "", "P199")).has_value());
  EXPECT_FALSE(cache.get(ScanCacheKey::make("lib", "", "P0")).has_value());
}

TEST(ModuleScanCache, SecondRequestWithinASecondDoesNotWalkAgain) {
  TempDir dir("vandrel-modscan");
  dir.write("lib/Foo/Bar.pm");
  // No clock is passed in here, so the second request below has to run within a second of the
  // first for the cached walk to answer.
  auto cache = make_module_completion_scan_cache();
  CompletionContext context;
  context.prefix = "Foo::";
  // Offsets as after "use ": the five characters of "Foo::" run from 4 to 9, and the item's edit
  // range must be the same.
  context.prefix_start = 4;
  context.position = 9;
  OfferedNames offered;
  CompletionItems items;
  const CompletionCancelProbe probe;
  // The result tells whether the walk ran to its end, not whether it added anything; the last call
  // in this test returns true with an empty list.
  ASSERT_TRUE(add_use_module_completions_with_cache(probe, cache.get(), context, offered, items, {dir / "lib"},
                                                    "external module"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Foo::Bar");
  EXPECT_EQ(items[0].detail, "external module");
  EXPECT_EQ(items[0].documentation, "Package `Foo::Bar`");
  EXPECT_EQ(items[0].sort_text, "29_Foo::Bar");
  EXPECT_EQ(items[0].kind, CompletionKind::Module);
  EXPECT_EQ(items[0].text_edit_range, (std::pair<std::size_t, std::size_t>{4, 9}));
  // The file is gone, but the cached walk answers for a second.
  fs::remove(dir / "lib/Foo/Bar.pm");
  std::set<std::string> seen;
  std::vector<std::string> names;
  CompletionItems again;
  // A new set of offered names. With the first one, Foo::Bar would count as already offered and
  // the cached answer could not be seen.
  OfferedNames offered_again;
  ASSERT_TRUE(add_use_module_completions_with_cache(probe, cache.get(), context, offered_again, again, {dir / "lib"},
                                                    "external module"));
  EXPECT_EQ(again.size(), 1u);
  // Offered once across roots and sources.
  CompletionItems third;
  // Now the set is shared with the call before, so the same name under another label is not
  // offered twice.
  ASSERT_TRUE(add_use_module_completions_with_cache(probe, cache.get(), context, offered_again, third, {dir / "lib"},
                                                    "system module"));
  EXPECT_TRUE(third.empty());
}

// Kept listings give the very walk a fresh read gives, for every prefix
// (the first 512 names in listing order, so order matters too), read no
// directory of an unchanged tree again, and follow a directory that changed.
TEST(ModuleScanCache, KeptListingsWalkLikeAFreshRead) {
  TempDir dir("vandrel-modscan");
  for (const char* file : {"lib/List/Util.pm", "lib/List/Util/XS.pm", "lib/List/MoreUtils.pm", "lib/Lingua/EN.pm",
                           "lib/Foo.pm", "lib/Foo/Bar.pm", "lib/Foo/Bar/Baz.pm", "lib/Lx.txt", "lib/L.pm"})
    dir.write(file);
  // More files than the 512 names a walk keeps, so the "Many::" walk is cut short and both walks
  // must cut at the same place.
  for (int i = 0; i < 600; ++i) dir.write("lib/Many/M" + std::to_string(i) + ".pm");
  ModuleCompletionScanCache cache;
  const char* prefixes[] = {"", "L", "List::", "List::U", "Foo::Bar::", "Fo", "Many::", "Many::M1", "Nothing::"};
  // The lists are compared as they come, not as sets, so a difference in order fails too.
  for (const char* prefix : prefixes)
    EXPECT_EQ(scan_directory_for_modules(dir / "lib", prefix, &cache), scan_directory_for_modules(dir / "lib", prefix))
        << prefix;
  // Taken after each prefix has been walked once. The second round repeats the same walks and may
  // not add a read.
  const std::size_t reads = cache.directory_reads();
  for (const char* prefix : prefixes) (void)scan_directory_for_modules(dir / "lib", prefix, &cache);
  EXPECT_EQ(cache.directory_reads(), reads);

  // A module added to a directory changes its modification time.
  const auto before = fs::last_write_time(dir / "lib/List");
  dir.write("lib/List/Uniq.pm");
  // Set by hand, because two changes close together can get the same time stamp on a coarse file
  // system, and the kept listing would then look current.
  fs::last_write_time(dir / "lib/List", before + std::chrono::seconds(1));
  const auto names = as_set(scan_directory_for_modules(dir / "lib", "List::U", &cache));
  EXPECT_TRUE(names.contains("List::Uniq"));
  // The refreshed listing must also agree with a walk that uses no cache.
  EXPECT_EQ(names, as_set(scan_directory_for_modules(dir / "lib", "List::U")));
}

// Listed ahead, a tree is walked for any prefix without reading a directory,
// and the walks are those of a fresh read; a missing root is passed over,
// and a stop asked for at once lists nothing.
TEST(ModuleScanCache, ListingAheadLeavesNoDirectoryToRead) {
  TempDir dir("vandrel-modscan");
  // The file under site/Deep has nine directories above it, so its name has ten parts, one more
  // than the depth test above finds. The kept listings must stop where a fresh walk stops.
  for (const char* file : {"lib/List/Util.pm", "lib/List/Util/XS.pm", "lib/Foo/Bar/Baz.pm", "lib/L.pm",
                           "site/Site/Only.pm", "site/Deep/A/B/C/D/E/F/G/H/I.pm"})
    dir.write(file);
  // The missing root comes first, so the test also shows that the roots after it are still listed.
  const std::vector<fs::path> roots{dir / "missing", dir / "lib", dir / "site"};

  ModuleCompletionScanCache idle;
  // The probe asks for a stop from the start: the count returned is 0 and no directory has been
  // read.
  EXPECT_EQ(warm_module_listings(idle, roots, [] { return true; }), 0u);
  EXPECT_EQ(idle.directory_reads(), 0u);

  ModuleCompletionScanCache cache;
  EXPECT_GT(warm_module_listings(cache, roots, [] { return false; }), 0u);
  // Seven prefixes over three roots make 21 walks through the cache, and none of them may raise
  // this count. The walks they are compared with pass no cache and so do not touch it.
  const std::size_t reads = cache.directory_reads();
  for (const char* prefix : {"", "L", "List::", "List::Util::", "Foo::Bar::", "S", "Deep::A::B::C::D::E::F::"})
    for (const auto& root : roots)
      EXPECT_EQ(scan_directory_for_modules(root, prefix, &cache), scan_directory_for_modules(root, prefix))
          << root << " " << prefix;
  EXPECT_EQ(cache.directory_reads(), reads);
}

// Walks on several threads share the kept listings.
TEST(CompletionModuleListings, ConcurrentWalksShareListings) {
  TempDir dir("vandrel-modscan");
  // Forty modules spread over P0 to P3, ten in each directory, so the threads keep asking for the
  // same few listings.
  for (int i = 0; i < 40; ++i) dir.write("lib/P" + std::to_string(i % 4) + "/M" + std::to_string(i) + ".pm");
  ModuleCompletionScanCache cache;
  const auto expected = scan_directory_for_modules(dir / "lib", "P");
  std::vector<std::thread> walkers;
  // Sized before the threads start. Each thread writes only its own element and the vector does
  // not grow, so the results need no lock; the cache is what the threads share.
  std::vector<std::vector<std::string>> got(4);
  for (std::size_t t = 0; t < got.size(); ++t)
    walkers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) got[t] = scan_directory_for_modules(dir / "lib", "P", &cache);
    });
  // The joins must come before the results are read, or the comparison would race with the last
  // round.
  for (auto& walker : walkers) walker.join();
  for (const auto& names : got) EXPECT_EQ(names, expected);
}

TEST(ModuleScanCache, CancelledCollectorStopsBeforeItsRoots) {
  TempDir dir("vandrel-modscan");
  dir.write("lib/A.pm");
  std::set<std::string> unused;
  std::unordered_set<std::string> seen;
  std::vector<std::string> names;
  // A stop asked for at once returns false and leaves names untouched. The null cache is accepted,
  // which makes this a plain walk.
  EXPECT_FALSE(collect_module_names_from_roots_with_cache([] { return true; }, nullptr, "", {dir / "lib"}, seen, names));
  EXPECT_TRUE(names.empty());
  // An empty probe lets the walk finish. The root is given twice, and seen keeps A from being
  // added a second time.
  EXPECT_TRUE(collect_module_names_from_roots_with_cache({}, nullptr, "", {dir / "lib", dir / "lib"}, seen, names));
  EXPECT_EQ(names, std::vector<std::string>{"A"});
}

// The walk agrees with the files Perl itself would load: every List::U* name
// found under the interpreter's @INC is a List/U*.pm file there, and back.
TEST(ModuleScan, AgreesWithPerlsIncForListU) {
  // Prints the @INC entries that are directories, one on each line, and discards error output.
  FILE* pipe = ::popen("perl -e 'print \"$_\\n\" for grep { -d } @INC' 2>/dev/null", "r");
  if (!pipe) GTEST_SKIP() << "no perl";
  std::vector<fs::path> roots;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) roots.emplace_back(line);
  }
  ::pclose(pipe);
  // Without perl the shell still starts, so popen succeeds and the output is simply empty; that
  // case is skipped here.
  if (roots.empty()) GTEST_SKIP() << "no @INC";
  std::set<std::string> from_perl;
  for (const auto& root : roots) {
    // A root with no List directory sets the error code and gives an empty loop, where the
    // overload without it would throw.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "List", ec)) {
      const auto name = entry.path().filename().string();
      // symlink_status looks at the link itself, so linked files are left out here just as the
      // walk leaves them out.
      if (entry.symlink_status().type() == fs::file_type::regular && name.starts_with("U") && name.ends_with(".pm") &&
          name.size() > 3)
        from_perl.insert("List::" + name.substr(0, name.size() - 3));
    }
  }
  std::set<std::string> walked;
  // The search for "::" starts at 6, the length of "List::". It drops deeper names such as
  // List::Util::XS, since the perl side above read only the files directly in List.
  for (const auto& root : roots)
    for (auto& name : scan_directory_for_modules(root, "List::U"))
      if (name.find("::", 6) == std::string::npos) walked.insert(name);
  // Makes sure something was found, as two empty sets would also be equal.
  EXPECT_TRUE(walked.contains("List::Util"));
  EXPECT_EQ(walked, from_perl);
}

} // namespace
} // namespace vandrel::ide::completion

namespace vandrel::ide::completion {
namespace {

// A short prefix under a large library: the answer keeps 100 names, says it
// left some out (the client asks again as more is typed), and keeps the
// typed name itself, the common modules and the project's own before
// perl's library, however deep they are.
TEST(ModuleNameCompletion, ALongListKeepsTheLikeliestNamesAndIsBounded) {
  const test_support::TempDir dir("vandrel-modnames");
  // The project has 73 names starting with M: these 60, the ten below, and M, Mass and
  // Mu::Deep::Er::Name. Nope is there to be filtered out.
  for (int i = 0; i < 60; ++i) dir.write("lib/Mass/Sub" + std::to_string(i) + ".pm");
  for (int i = 0; i < 10; ++i) dir.write("lib/Ma" + std::to_string(i) + ".pm");
  for (const char* file : {"lib/M.pm", "lib/Mass.pm", "lib/Mu/Deep/Er/Name.pm", "lib/Nope.pm"}) dir.write(file);
  // With Moo and Msys::Deeper the system root has 152 matching names, so 225 compete for the 100
  // places.
  for (int i = 0; i < 150; ++i) dir.write("inc/Msys" + std::to_string(i) + ".pm");
  dir.write("inc/Moo.pm");
  dir.write("inc/Msys/Deeper.pm");
  // Runs one request on a document of its own, with the cursor at its end. lib is given as the
  // project's root and inc as perl's, which is what lets the answer rank the two apart.
  const auto answer_for = [&](const std::string& text) {
    const auto parsed = parser::parse(text);
    ProviderInputs inputs;
    inputs.module_roots = {dir / "lib"};
    inputs.system_module_roots = {dir / "inc"};
    inputs.system_roots_enabled = true;
    const auto provider = build_completion_provider(parsed.tree, text, std::move(inputs));
    return request::complete_with_answer(provider, text, text.size(), "file:///w/doc.pl", CompletionCancelProbe());
  };
  const auto wide = answer_for("use M");
  EXPECT_TRUE(wide.bounded);
  ASSERT_EQ(wide.items.size(), 100u);
  std::set<std::string> got;
  std::size_t from_perl = 0;
  for (const auto& item : wide.items) {
    got.insert(item.label);
    // Counts the names from perl's library other than Moo, which is kept for being common.
    if (item.label.starts_with("Msys")) ++from_perl;
  }
  // Sub59 and the four-part Mu name show that depth does not cost a project name its place while
  // perl's names are cut.
  for (const char* name : {"M", "Moo", "Mass", "Ma0", "Ma9", "Mass::Sub59", "Mu::Deep::Er::Name"})
    EXPECT_TRUE(got.contains(name)) << name;
  // The project's 73 names, Moo, and 26 of perl's, the shallow ones.
  EXPECT_EQ(from_perl, 26u);
  EXPECT_FALSE(got.contains("Msys::Deeper"));
  EXPECT_FALSE(got.contains("Nope"));
  // Shown in the usual order: the common module first.
  EXPECT_EQ(wide.items.front().label, "Moo");

  // In a package of perl's library, that library's nearby names come first.
  const auto nested = answer_for("package Msys::Deeper::Mod;\nuse M");
  EXPECT_TRUE(nested.bounded);
  // The same name was cut from the wide answer. It is kept here because the document's package,
  // Msys::Deeper::Mod, lies right below it.
  EXPECT_TRUE(std::any_of(nested.items.begin(), nested.items.end(),
                          [](const CompletionItem& item) { return item.label == "Msys::Deeper"; }));

  // One more letter leaves a single match, so nothing is left out and the answer is no longer
  // marked as bounded.
  const auto narrow = answer_for("use Mu");
  EXPECT_FALSE(narrow.bounded);
  ASSERT_EQ(narrow.items.size(), 1u);
  EXPECT_EQ(narrow.items.front().label, "Mu::Deep::Er::Name");
}

} // namespace
} // namespace vandrel::ide::completion

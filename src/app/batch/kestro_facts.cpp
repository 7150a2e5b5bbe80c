// The fact-packet export. Validation touches nothing on disk; the packet is
// serialised in memory, written to a temporary file in the target's folder
// and renamed over the target, so an earlier packet survives any failure.
#include "app/batch/kestro_facts.hpp"

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "base/white_space.hpp"
#include "ide/kestro/facts.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::app {
namespace {

using nlohmann::json;

// Turns the options of one export into a JSON packet on disk. run_kestro_facts checks the schema,
// both paths and the class list, and only then calls build_kestro_packet, render_packet_json and
// write_whole, so a refused option leaves the disk as it was. The class list labels the packet and
// does not choose its sections: tests, oracles, relations, boundaries and commands are collected
// whatever was asked for. The order of the names in this table is the canonical order that
// normalize_fact_classes returns.
constexpr std::array<std::string_view, 10> kFactClasses{
    "files", "owners",    "changes", "tests",         "oracles", "relations", "dynamic_boundaries",
    "verify_commands",   "limitations",               "provenance"};

constexpr std::string_view kProducerVersion = "0.17.0";

// The same one-point range goes to tests, oracles and boundaries alike, so a consumer must not
// take it for a real position.
json placeholder_range() {
  return json{{"start_line", 1}, {"start_column", 1}, {"end_line", 1}, {"end_column", 1}};
}

// Used both for the entry that mirrors each boundary and for the closing entry that explains the
// packet status.
json limitation(std::string id, std::string_view kind, std::string message) {
  return json{{"limitation_id", std::move(id)},
              {"kind", kind},
              {"message", std::move(message)},
              {"evidence_refs", json::array()}};
}

// An absent value becomes JSON null instead of a left-out key, so the shape of the packet stays
// the same.
json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// Writes `bytes` to `path` through a temporary file beside it; the system's
// error text on failure, with the temporary file removed.
std::optional<std::string> write_whole(const std::string& path, const std::string& bytes) {
  // A short name in the same folder: the rename stays on one file system,
  // and a target name near the length limit still leaves room for it.
  const std::size_t slash = path.rfind('/');
  // The slash is kept: "a/b.json" gives "a/". Without a slash the temporary file lands in the
  // current directory, where the target is too.
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // The process id keeps exports run by different processes from writing into the same temporary
  // file.
  const std::string temp = dir + ".kestro-facts-" + std::to_string(::getpid()) + ".tmp";
  // O_TRUNC clears what an interrupted run with the same process id may have left behind.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::string(std::strerror(errno));
  // write_all hands back an error number, with 0 for success, so errno is not consulted here.
  if (const int error = base::write_all(fd, bytes); error != 0) {
    const std::string reason = std::strerror(error);
    ::close(fd);
    ::unlink(temp.c_str());
    return reason;
  }
  // A delayed write error may show up only at close, so this is checked before the rename;
  // otherwise a damaged file could replace a good packet.
  if (::close(fd) != 0) {
    // The text is copied before unlink, which may change errno.
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  // POSIX rename swaps an existing target in one step, so a reader sees either the old packet or
  // the new one. It fails when the target is a directory.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  return std::nullopt;
}

} // namespace

// The tests run in order and the first one that matches supplies the reason, with `label` naming
// the option at fault.
std::optional<std::string> validate_kestro_facts_path(std::string_view path, std::string_view label) {
  const std::string l(label);
  const std::string p(path);
  if (path.empty()) return "`" + l + "` must not be empty";
  if (path.front() == '/') return "`" + l + "` must be repo-relative, not absolute: `" + p + "`";
  // The default root "." is accepted here. Leaving early for one character also guarantees that
  // path[1] exists below.
  if (path.size() == 1) return std::nullopt;
  if (path.starts_with("./")) return "`" + l + "` must not start with `./`: `" + p + "`";
  // This looks for the two dots anywhere, so a plain name such as "a..b" is refused as well.
  if (path.find("..") != std::string_view::npos) return "`" + l + "` must not contain `..` (path escape): `" + p + "`";
  if (path[1] == ':') return "`" + l + "` must be repo-relative, not a drive path: `" + p + "`";
  return std::nullopt;
}

// Marks each named class in a table of flags and reads the flags back in table order, which sorts
// and removes duplicates at once: "tests,files,tests" gives "files", "tests".
base::Result<std::vector<std::string>, std::string> normalize_fact_classes(std::string_view fact_classes) {
  std::array<bool, kFactClasses.size()> taken{};
  std::size_t start = 0;
  // The end position is included so that the last piece is handled like the others. For "tests"
  // the comma is set to 5, start becomes 6 and the loop ends.
  while (start <= fact_classes.size()) {
    std::size_t comma = fact_classes.find(',', start);
    if (comma == std::string_view::npos) comma = fact_classes.size();
    const std::string_view piece = base::trim(fact_classes.substr(start, comma - start), base::unicode_white_space);
    start = comma + 1;
    // Empty pieces are tolerated, so "tests,,files," is a valid list.
    if (piece.empty()) continue;
    std::size_t index = 0;
    while (index < kFactClasses.size() && kFactClasses[index] != piece) ++index;
    // The match is exact, so "Files" is refused, and one unknown name rejects the whole list.
    if (index == kFactClasses.size()) {
      std::string valid;
      for (std::string_view name : kFactClasses) valid += (valid.empty() ? "" : ", ") + std::string(name);
      return base::Err{"unknown fact class `" + std::string(piece) + "`; valid: " + valid};
    }
    taken[index] = true;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kFactClasses.size(); ++i)
    if (taken[i]) out.emplace_back(kFactClasses[i]);
  // Reached for an empty text and for one made of commas and white space only.
  if (out.empty()) return base::Err{std::string("fact_classes must not be empty")};
  return out;
}

json build_kestro_packet(const KestroFactsOptions& o, const std::vector<std::string>& classes) {
  namespace k = ide::kestro;
  // Tests come first because the relation collector takes them as input.
  const k::TestsAndOracles tests = k::emit_tests_and_oracles(o.root);
  const std::vector<k::RelationFact> relations = k::emit_relations_and_discriminators(o.root, tests.tests);
  const k::BoundariesAndCommands boundaries = k::emit_boundaries_and_commands(o.root);

  json tests_json = json::array();
  for (const k::TestFact& t : tests.tests) {
    tests_json.push_back(json{{"confidence", "high"},
                              {"file_id", t.file_id()},
                              {"framework", t.framework},
                              {"name", t.path},
                              {"provenance_refs", json::array()},
                              {"range", placeholder_range()},
                              {"runner_hints", json::array({"prove"})},
                              {"test_id", t.test_id()}});
  }
  json oracles_json = json::array();
  for (const k::OracleFact& f : tests.oracles) {
    // The ordinal separates repeated uses of one assertion in a file, as in "oracle:t/a.t:is:2".
    // The test_id is rebuilt from the path, so it has to agree with what TestFact::test_id() gives
    // for the link to resolve.
    oracles_json.push_back(json{{"confidence", "medium"},
                                {"expected_expression", nullptr},
                                {"expression", std::string(f.assertion) + "(...)"},
                                {"kind", f.kind},
                                {"observed_sink", nullptr},
                                {"oracle_id", "oracle:" + f.path + ":" + std::string(f.assertion) + ":" +
                                                  std::to_string(f.ordinal)},
                                {"provenance_refs", json::array()},
                                {"range", placeholder_range()},
                                {"strength", f.strength},
                                {"target_owner_id", nullptr},
                                {"test_id", "test:" + f.path}});
  }
  json relations_json = json::array();
  for (const k::RelationFact& r : relations) {
    // The `direct` flag decides two fields together: a direct call is "reachable", mere file
    // proximity only "weakly_reachable".
    relations_json.push_back(json{{"relation_id", "relation:file:" + r.test_path + ":" + r.module_path},
                                  {"change_id", "change:unresolved"},
                                  {"owner_id", "owner:" + r.module_path + ":" + r.package},
                                  {"test_id", "test:" + r.test_path},
                                  {"oracle_id", nullptr},
                                  {"relation_kind", r.direct ? "direct_owner_call" : "file_proximity"},
                                  {"reachability_hint", r.direct ? "reachable" : "weakly_reachable"},
                                  {"confidence", "medium"},
                                  {"provenance_refs", json::array()}});
  }
  json boundaries_json = json::array();
  json boundary_limitations = json::array();
  for (const k::BoundaryFact& b : boundaries.boundaries) {
    // The id is shared with the matching limitation, which puts "limitation:" before it, so the
    // two can be paired.
    const std::string id = "boundary:" + b.path + ":" + std::string(b.kind) + ":" + std::to_string(b.number);
    boundaries_json.push_back(json{{"boundary_id", id},
                                   {"kind", b.kind},
                                   {"file_id", "file:" + b.path},
                                   {"owner_id", nullptr},
                                   {"range", placeholder_range()},
                                   {"confidence", "high"},
                                   {"provenance_refs", json::array()}});
    boundary_limitations.push_back(limitation("limitation:" + id, b.kind,
                                              "Dynamic boundary `" + std::string(b.pattern) + "` detected in " +
                                                  b.path + "; kestro fails closed on this boundary kind."));
  }
  json commands_json = json::array();
  for (const k::VerifyCommand& c : boundaries.commands) {
    // The path is an argument of its own in argv, so spaces in it need no quoting.
    commands_json.push_back(json{{"command_id", "verify_cmd:" + c.test_path + ":" + std::to_string(c.position)},
                                 {"runner", "prove"},
                                 {"argv", json::array({"prove", c.test_path})},
                                 {"scope", "test"},
                                 {"test_id", "test:" + c.test_path},
                                 {"confidence", "high"},
                                 {"preconditions", json::array()},
                                 {"provenance_refs", json::array()}});
  }

  std::string joined;
  for (const std::string& c : classes) joined += (joined.empty() ? "" : ",") + c;
  // Oracles or commands alone do not make a packet partial. This must be worked out before the
  // arrays are moved into the result below.
  const bool partial = !tests_json.empty() || !relations_json.empty() || !boundaries_json.empty();
  json limitations = json::array();
  if (partial) {
    // Nothing is lost in the other branch: each boundary adds one limitation, so without
    // boundaries this array is empty.
    limitations = std::move(boundary_limitations);
    limitations.push_back(limitation("emitter-partial", "partial_emitter",
                                     "Text-level emitters landed (tests/oracles, relations/discriminators, "
                                     "boundaries/commands). Files/owners/changes are still not yet emitted."));
  } else {
    limitations.push_back(limitation("emitter-not-yet-implemented", "missing_emitter",
                                     "The kestro-facts emitter body lands in the files, owners and changes "
                                     "collectors, which this build does not have yet. Today every call produces an "
                                     "unavailable packet."));
  }
  // The default json object sorts its keys, so the order written here does not reach the output.
  // With root "." and the classes files and tests, packet_id ends in "-.-files,tests"; since the
  // classes arrive in canonical order, the order typed by the user does not change it.
  return json{
      {"changes", json::array()},
      {"dynamic_boundaries", std::move(boundaries_json)},
      {"files", json::array()},
      {"input", json{{"base", optional_text(o.base)}, {"head", optional_text(o.head)}, {"diff_id", nullptr}}},
      {"limitations", std::move(limitations)},
      {"oracles", std::move(oracles_json)},
      {"owners", json::array()},
      {"packet_fingerprint", nullptr},
      {"packet_id", "vandrel-kestro-facts-" + o.schema + "-" + o.root + "-" + joined},
      {"packet_status", partial ? "partial" : "unavailable"},
      {"producer", json{{"name", "vandrel"}, {"version", kProducerVersion}, {"capabilities", classes}}},
      {"provenance",
       json::array({json{{"provenance_id", "cli-surface"}, {"source", "operator_config"}, {"confidence", "high"}}})},
      {"relations", std::move(relations_json)},
      {"requested_fact_classes", classes},
      {"root", json{{"repo_relative", o.root}, {"vcs_head", optional_text(o.head)}, {"path_style", "posix"}}},
      {"schema_version", o.schema},
      {"tests", std::move(tests_json)},
      {"verify_commands", std::move(commands_json)},
  };
}

std::string render_packet_json(const json& packet) {
  // The replace handler writes U+FFFD for invalid UTF-8, which a file path may contain; the
  // default handler would throw instead.
  return packet.dump(2, ' ', false, json::error_handler_t::replace);
}

int run_kestro_facts(const KestroFactsOptions& options, std::ostream& err) {
  // Returns the exit status so that each check can report and leave in one statement.
  const auto fail = [&](const std::string& message) {
    err << "kestro-facts: " << message << '\n';
    err.flush();
    return 1;
  };
  if (options.schema != kKestroSchema)
    return fail("unsupported schema `" + options.schema + "`; expected `" + std::string(kKestroSchema) + "`");
  if (auto bad = validate_kestro_facts_path(options.root, "root")) return fail(*bad);
  if (auto bad = validate_kestro_facts_path(options.out, "out")) return fail(*bad);
  auto classes = normalize_fact_classes(options.fact_classes);
  if (!classes) return fail(classes.error());

  const json packet = build_kestro_packet(options, classes.value());
  // Read back from the packet so that the closing message agrees with what was written.
  const std::string status = packet["packet_status"].get<std::string>();
  const std::string bytes = render_packet_json(packet);
  const auto write_failed = [&](const std::string& reason) {
    return fail("failed to write packet to `" + options.out + "`: " + reason);
  };
  const std::filesystem::path parent = std::filesystem::path(options.out).parent_path();
  // A bare file name has no parent, and there is no folder to create for it.
  if (!parent.empty()) {
    std::error_code ec;
    // Folders that already exist are no error, and this overload reports failure through `ec`
    // instead of throwing.
    std::filesystem::create_directories(parent, ec);
    if (ec) return write_failed(ec.message());
  }
  if (auto reason = write_whole(options.out, bytes)) return write_failed(*reason);
  // An "unavailable" packet counts as success too, with status 0; the status word in this line is
  // what tells the two apart.
  err << "kestro-facts: wrote " << status << " packet to `" << options.out << "`\n";
  err.flush();
  return 0;
}

} // namespace vandrel::app

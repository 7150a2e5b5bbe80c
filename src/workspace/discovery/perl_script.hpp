// Telling a Perl script with no Perl extension (`bin/myapp`) by its first
// line, as perl and the kernel would run it. A checkout is untrusted: only
// the first few hundred bytes of a regular file are read, never through a
// link, and nothing is run. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace vandrel::workspace {

// True when the name leaves the language to the content: no extension, or
// one that names neither Perl nor another language or data format. `.sh`,
// `.py`, `.c`, `.xs` and the like say what they are and are never read.
bool is_script_candidate_path(const std::filesystem::path& path);

// How much of a candidate is read to tell whether it is Perl.
inline constexpr std::size_t kScriptHeadBytes = 512;

// Perl by the first bytes of a file, as perl would run it: a `#!` first
// line whose program is perl (`perl`, `perl5`, `perl5.36.0`, bare or by
// path, or named after `env` and its options), or a shell's `#!` line with
// the classic re-run of the script under perl (`eval 'exec perl -wS $0
// ...'`) when perl would then keep the file: its `#!` line names perl
// (`#!/bin/sh -- # -*- perl -*-`), or the re-run passes -x and a later
// `#!` line names perl. A NUL byte marks a binary file: never Perl.
bool is_perl_script_head(std::string_view head);

// A file whose head says Perl: a regular file whose last component is no
// link, no larger than the per-file read limit. Reads at most
// kScriptHeadBytes.
bool is_perl_script_file(const std::filesystem::path& path);

// The same for a file a watcher reported: a candidate by name that lies
// inside one of `roots` once every link is resolved, below no skipped
// directory.
bool is_workspace_perl_script(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

} // namespace vandrel::workspace

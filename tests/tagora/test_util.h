// Helpers of the tag module's file tests: running a peer program, reading a
// file whole, and the tags ffprobe sees (over the shared test support).
#pragma once

#include <filesystem>
#include <string>

#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

namespace fx::tagora::test {

// Standard output of a shell command; its exit status in *status.
inline std::string Run(const std::string &command, int *status = nullptr) {
  return fx::test::RunProgram(command, status);
}

inline std::string Bytes(const std::filesystem::path &path) { return fx::test::ReadText(path.string()); }

// All tags ffprobe finds (format and stream level), one "key=value" per line.
inline std::string Probe(const std::filesystem::path &path) {
  return fx::test::Ffprobe("-show_entries format_tags:stream_tags -of default=nw=1", path.string());
}

}  // namespace fx::tagora::test

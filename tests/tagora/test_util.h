// Helpers of the tag module's file tests: running a peer program, reading a
// file whole, and the tags ffprobe sees.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fx::tagora::test {

// Standard output of a shell command; its exit status in *status.
inline std::string Run(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string Bytes(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// All tags ffprobe finds (format and stream level), one "key=value" per line.
inline std::string Probe(const std::filesystem::path &path) {
  return Run("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" +
             path.string() + "' 2>&1");
}

}  // namespace fx::tagora::test

// Running a peer program from a test.
#include "ferrox/test/process.h"

#include <sys/wait.h>

#include <cstdio>

namespace fx::test {

std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string RunProgram(const std::string &command, int *status) {
  std::string out;
  if (status) *status = -1;
  std::FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Ffprobe(const std::string &options, const std::string &path) {
  return RunProgram("ffprobe -v error " + options + " " + ShellQuote(path) + " 2>&1");
}

}  // namespace fx::test

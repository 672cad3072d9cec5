// ferrox-workbench: the workbench jobs (demux, level analysis, create AC-3)
// for scripts and servers.
#include "command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ferrox/product.h"

namespace fx::workbench::cli {
// A function-local static, so registrars in every file can add to it during static initialisation,
// whatever order the files are initialised in.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace fx::workbench::cli

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: ferrox-workbench COMMAND [OPTIONS]\n\ncommands:\n");
  // Sorted as a copy, so the help is alphabetical while the registry keeps its own order.
  auto commands = fx::workbench::cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& c : commands) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
  std::fprintf(out,
               "\n'ferrox-workbench COMMAND --help' describes a command's options.\n"
               "Options: -h, --help  this help;  -V, --version  the version\n");
}

}  // namespace

// Help and version are recognised only as the first argument. Otherwise the first argument must
// equal a command's name exactly; that command gets the remaining arguments and its result becomes
// the exit status.
int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") {
    PrintUsage(stdout);
    return 0;
  }
  if (first == "-V" || first == "--version") {
    std::printf("ferrox-workbench (Ferrox Pro) %s\n", fx::product::VersionText());
    return 0;
  }
  for (const auto& c : fx::workbench::cli::Commands()) {
    if (c.name == first) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "ferrox-workbench: unknown command '%s' (see --help)\n", first.c_str());
  return 2;
}

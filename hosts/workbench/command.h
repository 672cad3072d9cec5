// Subcommands of the console program ferrox-workbench. Each subcommand lives
// in its own file and registers itself with FX_WORKBENCH_COMMAND.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fx::workbench::cli {

struct Command {
  std::string name;     // "demux", "create", "analyze"
  std::string summary;  // one line for the program's help
  // Runs with the arguments after the subcommand's name; returns the exit
  // status (0 success, 1 failure, 2 usage error).
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { Commands().push_back(std::move(c)); }
};

}  // namespace fx::workbench::cli

#define FX_WB_CAT2(a, b) a##b
#define FX_WB_CAT(a, b) FX_WB_CAT2(a, b)
#define FX_WORKBENCH_COMMAND(name, summary, fn)                                   \
  static ::fx::workbench::cli::CommandRegistrar FX_WB_CAT(g_command, __LINE__)( \
      ::fx::workbench::cli::Command{name, summary, fn})

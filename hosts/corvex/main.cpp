// corvex: the engine's console host. Its arguments form the engine's command
// line; `corvex --string "<string command>"` runs one string command.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "ferrox/corvex.h"
#include "ferrox/messages.h"

namespace {

// The first Ctrl-C aborts the running command instead of killing the
// process, so the engine can close the output and remove what it did not
// finish; a second one ends the process.
void StartInterruptWatcher() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    int sig = 0;
    int count = 0;
    while (sigwait(&set, &sig) == 0) {
      if (++count > 1) _exit(130);
      AbortCommand_DLL();
    }
  }).detach();
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(fx::console::UsageText(), stdout);
    return 1;
  }
  StartInterruptWatcher();
  HostCallbacks *host = GetCorvex_DLL();
  fx::console::InstallCallbacks(host);
  if (!InitCorvex_DLL()) {
    std::fputs("Can't init main engine!\n", stderr);
    DeInitCorvex_DLL();
    return 2;
  }
  // Started again after a plug-in crashed during a scan: the scan above
  // already ran without the excluded module.
  if (args.size() == 1 && args[0] == "-silent") {
    DeInitCorvex_DLL();
    return 0;
  }

  int status = 0;
  host->abortFlag = 0;
  fx::console::ResetTaskFailed();
  if (args[0] == "--string") {
    if (args.size() != 2) {
      std::fputs("Usage: corvex --string \"<string command>\"\n", stderr);
      DeInitCorvex_DLL();
      return 1;
    }
    int32_t r = DoStringCommand_DLL(args[1].c_str());
    status = (r == 0 && host->lastResult == FX_RESULT_COMPLETED) ? 0 : 1;
  } else {
    int32_t ok = DoCommand_DLL(fx::console::JoinArguments(args).c_str());
    status = (ok == 1 && !fx::console::TaskFailed()) ? 0 : 1;
  }
  fx::console::FinishProgress();
  DeInitCorvex_DLL();
  return status;
}

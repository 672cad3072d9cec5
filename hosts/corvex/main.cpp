// corvex: the engine's console host. Its arguments form the engine's command
// line; `corvex --string "<string command>"` runs one string command.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "ferrox/corvex.h"
#include "ferrox/messages.h"

namespace {

// The first signal that ends the program (SIGINT, SIGTERM or SIGHUP); the
// exit status is 128 + its number.
std::atomic<int> g_signal{0};

// The first Ctrl-C, SIGTERM or SIGHUP aborts the running command instead of
// killing the process, so the engine can close the output and remove the
// partial file; a second one ends the process at once (outputs are written
// under partial names, so nothing incomplete carries a final name).
void StartInterruptWatcher() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set]() {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) {
      int first = 0;
      if (!g_signal.compare_exchange_strong(first, sig)) _exit(128 + first);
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
  if (const int sig = g_signal.load(); sig != 0) return 128 + sig;
  return status;
}

// corvex: the engine's console host. Its arguments reach the engine each as
// one token; several inputs after -I run one command each;
// `corvex --string "<string command>"` runs one string command. A run of
// several files converts up to -JOBS of them at once in worker processes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "jobs.h"
#include "options.h"
#include "ferrox/corvex.h"
#include "ferrox/messages.h"
#include "ferrox/product.h"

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
      if (!g_signal.compare_exchange_strong(first, sig)) {
        fx::console::Interrupt(sig);  // workers end at once too
        _exit(128 + first);
      }
      AbortCommand_DLL();
      fx::console::Interrupt(sig);
    }
  }).detach();
}

// The online cores this process may run on (taskset, cgroup CPU sets), at
// least 1: more workers than cores only share them.
int UsableCores() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::min<long>(cores, CPU_COUNT(&set));
  return static_cast<int>(std::clamp(cores, 1L, 1L * fx::console::kMaxJobs));
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(fx::console::UsageText(), stderr);
    return 2;
  }
  std::string refused;
  std::optional<fx::console::Options> options = fx::console::ReadOptions(args, &refused);
  if (!options) {
    std::fputs(refused.c_str(), stderr);
    std::fputs("Try 'corvex --help'.\n", stderr);
    return 1;
  }
  if (options->action == fx::console::Action::Help) {
    std::fputs(fx::console::UsageText(), stdout);
    return 0;
  }
  if (options->action == fx::console::Action::JobsHelp) {
    std::fputs(fx::console::JobsHelpText(), stdout);
    return 0;
  }
  if (options->action == fx::console::Action::Version) {
    std::printf("corvex (Ferrox Pro) %s\nengine libcorvex.so %s\n", fx::product::VersionText(), GetCorvexVersion_DLL());
    return 0;
  }
  // A worker of a parallel run hands its reports and tally to the run.
  if (options->worker && fcntl(fx::console::kWorkerRecordFd, F_GETFD) >= 0)
    fx::console::SendReportsAsRecords(fx::console::kWorkerRecordFd);
  StartInterruptWatcher();
  HostCallbacks *host = GetCorvex_DLL();
  fx::console::InstallCallbacks(host);
  fx::console::DiscardReports(options->worker);
  if (!InitCorvex_DLL()) {
    std::fputs("Can't init main engine!\n", stderr);
    DeInitCorvex_DLL();
    return 2;
  }
  fx::console::DiscardReports(false);
  // Started again after a plug-in crashed during a scan: the scan above
  // already ran without the excluded module.
  if (args.size() == 1 && args[0] == "-silent") {
    DeInitCorvex_DLL();
    return 0;
  }

  int status = 0;
  fx::engine::AbortFlag(*host).store(0);
  // A signal that came while the engine started still stops the run (a
  // worker of a parallel run may get it that early).
  if (g_signal.load() != 0) AbortCommand_DLL();
  fx::console::ResetTaskFailed();
  SetConsoleOptions_DLL(FX_CONSOLE_STREAM_SUMMARY | (options->noClobber ? FX_CONSOLE_NO_CLOBBER : 0));
  const std::vector<std::string> &first = options->commands.front();
  if (!first.empty() && first[0] == "--string") {
    if (first.size() != 2) {
      std::fputs("Usage: corvex --string \"<string command>\"\n", stderr);
      DeInitCorvex_DLL();
      return 1;
    }
    int32_t r = DoStringCommand_DLL(first[1].c_str());
    status = (r == 0 && fx::engine::LastResult(*host).load() == FX_RESULT_COMPLETED) ? 0 : 1;
  } else {
    fx::console::Tally total;
    bool parallel = false;
    const int jobs = options->jobs > 0 ? options->jobs : UsableCores();
    if (jobs > 1 && !options->worker) {
      const std::vector<fx::console::JobFile> files = fx::console::PlanFiles(options->commands);
      if (files.size() > 1) {
        parallel = true;
        total = fx::console::RunFiles(files, jobs, options->noClobber);
      }
    }
    for (size_t i = 0; !parallel && i < options->commands.size(); ++i) {
      std::vector<const char *> pointers;
      for (const std::string &a : options->commands[i]) pointers.push_back(a.c_str());
      int32_t ok = DoCommandArgs_DLL(static_cast<int32_t>(pointers.size()), pointers.data());
      fx::console::Tally one;
      GetCommandTally_DLL(&one.converted, &one.failed, &one.skipped);
      total.Add(one);
      if (ok != 1) status = 1;
      if (fx::engine::AbortFlag(*host).load() != 0) break;  // Ctrl-C ends the whole run
    }
    if (fx::console::TaskFailed() || total.failed > 0) status = 1;
    fx::console::FinishProgress();
    if (options->worker)
      fx::console::WriteWorkerTally(total);
    else if (options->severalInputs || total.Files() > 1)
      fx::console::PrintSummary(total);
  }
  fx::console::FinishProgress();
  DeInitCorvex_DLL();
  if (const int sig = g_signal.load(); sig != 0) return 128 + sig;
  return status;
}

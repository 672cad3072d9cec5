// The stop signals of the console programs: the first one asks the running
// job to stop, a second one ends the program.
#include <atomic>
#include <csignal>

#include "ferrox/platform.h"

namespace fx::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_stopSignal{0};
std::atomic<void (*)()> g_onStop{nullptr};

// Records the first signal and resets every handler (this one through
// SA_RESETHAND), so the next signal takes its default action.
extern "C" void OnStopSignal(int sig) {
  int none = 0;
  g_stopSignal.compare_exchange_strong(none, sig);
  for (int s : kStopSignals)
    if (s != sig) std::signal(s, SIG_DFL);
  if (void (*then)() = g_onStop.load()) then();
}

}  // namespace

void CatchStopSignals(void (*onStop)()) {
  g_stopSignal.store(0);
  g_onStop.store(onStop);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

void ReleaseStopSignals() {
  for (int s : kStopSignals) std::signal(s, SIG_DFL);
  g_onStop.store(nullptr);
}

int StopSignal() { return g_stopSignal.load(); }

}  // namespace fx::platform

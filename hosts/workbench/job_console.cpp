#include "job_console.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace fx::workbench::cli {

namespace {

// The observer of the running job, for the signal handler: RequestAbort is
// one atomic store and safe to call there.
std::atomic<JobObserver *> g_running{nullptr};

extern "C" void OnStopSignal(int) {
  if (JobObserver *o = g_running.load()) o->RequestAbort();
}

}  // namespace

ConsoleObserver::ConsoleObserver(std::string command, bool echoMessages)
    : command_(std::move(command)), echoMessages_(echoMessages), tty_(isatty(STDERR_FILENO) != 0) {
  g_running.store(this);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

ConsoleObserver::~ConsoleObserver() {
  Finish();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_running.store(nullptr);
}

void ConsoleObserver::OnRange(int64_t total) { total_ = total; }

void ConsoleObserver::OnProgress(int64_t done) {
  if (!tty_ || total_ <= 0) return;
  const int64_t percent = std::clamp<int64_t>(done * 100 / total_, 0, 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%s: %3d%%", command_.c_str(), static_cast<int>(percent));
  std::fflush(stderr);
  shown_ = true;
}

void ConsoleObserver::ClearProgress() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(command_.size()) + 6, "");
  shown_ = false;
  lastPercent_ = -1;
}

void ConsoleObserver::OnMessage(const JobMessage &message) {
  if (!echoMessages_) return;
  ClearProgress();
  std::fprintf(stderr, "%s\n", FormatMessage(message).c_str());
}

void ConsoleObserver::Finish() { ClearProgress(); }

void PrintError(std::string_view command, std::string_view text) {
  std::fprintf(stderr, "ferrox-workbench: %.*s: %.*s\n", static_cast<int>(command.size()),
               command.data(), static_cast<int>(text.size()), text.data());
}

std::optional<std::vector<double>> ParseNumberList(std::string_view text, size_t count) {
  std::vector<double> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    double v = 0;
    const char *first = item.data();
    if (!item.empty() && item[0] == '+') ++first;
    const auto [end, ec] = std::from_chars(first, item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || end != item.data() + item.size()) return std::nullopt;
    values.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

std::string AbsolutePath(const std::string &path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace fx::workbench::cli

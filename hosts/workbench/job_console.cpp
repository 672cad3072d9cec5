/*
 * Ties one running job to the console. The ConsoleObserver constructor publishes itself in
 * g_running and routes the stop signals to AbortRunningJob, which asks that job to abort; the
 * destructor undoes both in reverse order. Progress is drawn on standard error only when that is a
 * terminal, and each echoed job message first clears the progress line. The free functions parse
 * command-line values that the subcommands share: number lists, paths and --track choices.
 */
#include "job_console.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "ferrox/platform.h"
#include "ferrox/source.h"

namespace fx::workbench::cli {

namespace {

// The observer of the running job, for the signal handler: RequestAbort is
// one atomic store and safe to call there.
std::atomic<JobObserver *> g_running{nullptr};

// With no observer registered the pointer is null, and the signal does nothing here.
void AbortRunningJob() {
  if (JobObserver *o = g_running.load()) o->RequestAbort();
}

}  // namespace

ConsoleObserver::ConsoleObserver(std::string command, bool echoMessages)
    : command_(std::move(command)), echoMessages_(echoMessages), tty_(isatty(STDERR_FILENO) != 0) {
  // Published before the handler is installed, so a signal that arrives at once finds the
  // observer.
  g_running.store(this);
  fx::platform::CatchStopSignals(AbortRunningJob);
}

ConsoleObserver::~ConsoleObserver() {
  Finish();
  fx::platform::ReleaseStopSignals();
  g_running.store(nullptr);
}

int ConsoleObserver::InterruptStatus() const {
  const int sig = fx::platform::StopSignal();
  // No recorded signal counts as Ctrl+C: 0 gives 128 + SIGINT.
  return 128 + (sig != 0 ? sig : SIGINT);
}

void ConsoleObserver::OnRange(int64_t total) { total_ = total; }

void ConsoleObserver::OnProgress(int64_t done) {
  // Nothing is drawn when standard error is not a terminal or the total is unknown. For example,
  // 421 done of 1000 gives 42%, and the line is redrawn only when that figure changes.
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
  // The blank run is the command's width plus 6, the width of ": 100%". lastPercent_ is reset so
  // the next progress call redraws.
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

// "1.5,+3" gives {1.5, 3}. A leading '+' is skipped because from_chars refuses it, and an empty
// item ("1.5,") or trailing text ("3x") makes the whole list nullopt.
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
  // An empty or already absolute path, or one that absolute() fails on, comes back unchanged.
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

std::optional<int> ResolveTrack(const std::string &source, const std::string &text, std::string *error,
                                bool *usage) {
  *usage = false;
  // "lang:" with nothing after it is not taken as a language and is parsed as a number. A language
  // form that yields no tag, or a number form that yields one, is a usage error.
  const bool byLanguage = text.size() > 5 && text.compare(0, 5, "lang:") == 0;
  source::TrackChoice choice;
  if (!source::ParseTrackChoice(byLanguage ? text.substr(5) : text, &choice) ||
      byLanguage == choice.language.empty()) {
    *usage = true;
    *error = "--track takes a track number (0 the first) or lang:TAG, not '" + text + "'";
    return std::nullopt;
  }
  if (!byLanguage) return choice.number;
  if (!source::Container::IsContainerFile(source)) {
    *error = source + ": a raw AC-3 stream has no language tags";
    return std::nullopt;
  }
  std::string cause;
  auto container = source::Container::Open(source, &cause);
  // A container that fails to open counts as -1, so its cause is reported the same way as a tag
  // that Find does not match.
  const int n = container != nullptr ? container->Find(choice, &cause) : -1;
  if (n < 0) {
    *error = source + ": " + cause;
    return std::nullopt;
  }
  return n;
}

}  // namespace fx::workbench::cli

#include "console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "ferrox/messages.h"

namespace fx::console {
namespace {

std::mutex g_mutex;  // callbacks also come from the decode thread
std::atomic<bool> g_failed{false};
bool g_tty = false;
int32_t g_range = 0;
int32_t g_lastPercent = -1;
bool g_barShown = false;

// The table's texts use CR LF; the console writes plain line feeds.
std::string ConsoleText(int32_t id, const char *argument) {
  std::string text = fx::engine::FormatMessage(id, argument);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

void ClearBarLocked() {
  if (g_barShown) {
    std::fputs("\r\033[K", stderr);
    g_barShown = false;
    g_lastPercent = -1;
  }
}

bool IsResultId(int32_t id) { return id >= FX_RESULT_DISABLED && id <= FX_RESULT_NOTHING_TO_DO; }

void OnMessage(int32_t id, const void *argument) {
  const char *arg = static_cast<const char *>(argument);
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
  if (IsResultId(id) && arg == nullptr && id != FX_RESULT_COMPLETED) g_failed = true;
  std::string text = ConsoleText(id, arg);
  std::fputs(text.c_str(), stdout);
  if (id != FX_MSG_RAW_TEXT && (text.empty() || text.back() != '\n')) std::fputc('\n', stdout);
  std::fflush(stdout);
}

void OnError(int32_t id, const char *argument) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
  std::fflush(stdout);
  std::string text = ConsoleText(id, argument);
  std::fputs(text.c_str(), stderr);
  if (id != FX_MSG_RAW_TEXT && (text.empty() || text.back() != '\n')) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void OnProgressRange(int32_t value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_range = value;
  g_lastPercent = -1;
}

void OnProgressPosition(int32_t value) {
  if (!g_tty) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_range <= 0) return;
  int64_t percent = static_cast<int64_t>(value) * 100 / g_range;
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  if (percent == g_lastPercent) return;
  g_lastPercent = static_cast<int32_t>(percent);
  constexpr int kWidth = 40;
  int filled = static_cast<int>(percent * kWidth / 100);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(percent));
  std::fflush(stderr);
  g_barShown = true;
}

void OnGeneralUsage(const void *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
  std::fputs(UsageText(), stdout);
  std::fflush(stdout);
}

}  // namespace

void InstallCallbacks(HostCallbacks *host) {
  g_tty = isatty(2) != 0;
  host->message = OnMessage;
  host->error = OnError;
  host->progressPosition = OnProgressPosition;
  host->progressRange = OnProgressRange;
  host->generalUsage = OnGeneralUsage;
}

bool TaskFailed() { return g_failed.load(); }
void ResetTaskFailed() { g_failed = false; }

void FinishProgress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
}

const char *UsageText() {
  return "Usage: corvex <keys>   or   corvex --string \"<string command>\"\n"
         "\n"
         "Keys (letter case does not matter):\n"
         "  -I <file>            input file; wildcards in the file-name part\n"
         "  -O <file|folder/>    output file, mask (*.wav) or folder\n"
         "  -ENC <name|AUTO>     encoder (compress module); AUTO picks it by the output extension\n"
         "  -ENCPARAM <text>     encoder parameters (see -HELPENC <name>)\n"
         "  -DEC <name>          decoder (input module)\n"
         "  -DECPARAM <text>     decoder parameters\n"
         "  -CPU <0..5>          priority, 0 highest (default 1)\n"
         "  -FIXFREQ <0..3>      sample-rate correction (default 0: warn only)\n"
         "  -PREVIEW <seconds>   stop after this many seconds of output\n"
         "  -SILENCE <tenths>    append silence at the end, in tenths of a second\n"
         "  -RECURSIVE [copy]    include subfolders; copy mirrors the folder tree\n"
         "  -DELSOURCE           delete the source after a successful conversion\n"
         "  -COPYID [s:d]        copy tags from input to output (1, 2 or A)\n"
         "  -SETID <tag string>  write tags (idv1:, idv2:, id: TITL=... AUTH=...)\n"
         "  -SHOWID              show the tags of the input\n"
         "  -PLAY                play the input through the sound card\n"
         "  -SHOWINFO            the decoder's extended information on the input\n"
         "  -TESTENC             convert with every test preset of the encoder\n"
         "  -LISTENC, -LISTDEC   list encoders or decoders\n"
         "  -HELPENC <name>      an encoder's help text\n"
         "  -CREATEBATCH <file>  write a batch file instead of converting\n"
         "  -BATCH <file>        run batch files (default extension zbt)\n"
         "  -WINAMP <folder>     folder whose plugins/ holds Winamp input plug-ins\n"
         "  -DEBUG               print the parsed command\n"
         "  -HELP [key]          help on a key, written without its dash (-HELP CPU)\n"
         "\n"
         "Examples:\n"
         "  corvex -I film.ac3 -O film.wav\n"
         "  corvex -I film.ac3 -O out/ -ENC Wavry -ENCPARAM \"f:44100 b:16 c:2\"\n"
         "  corvex -I \"in/*.ac3\" -O \"out/*.wav\" -CPU 0\n"
         "  corvex -I film.ac3 -PLAY -PREVIEW 10\n"
         "  corvex -LISTENC\n"
         "  corvex -HELP CPU\n"
         "  corvex --string \"-i |film.ac3| -o |film.wav| -enc |Wavry|\"\n"
         "\n"
         "The exit status is 0 when the command succeeded.\n";
}

std::string JoinArguments(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &a : args) {
    if (!line.empty()) line += ' ';
    if (a.find(' ') != std::string::npos && a.find('"') == std::string::npos)
      line += '"' + a + '"';
    else
      line += a;
  }
  return line;
}

}  // namespace fx::console

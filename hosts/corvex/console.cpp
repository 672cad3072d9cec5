/*
 * Turns the engine's host callbacks (messages, errors, progress, usage) into console output:
 * message-table texts with CR LF made into line feeds, on standard output or standard error, or,
 * in a worker, as length-prefixed records on one descriptor. One mutex guards the shared state
 * because callbacks also arrive from the decode thread, and each helper ending in Locked expects
 * it held. On a terminal, a progress bar sits on standard error without a line end, and it is
 * erased before any report so the two never share a line. g_failed gathers failed results until
 * ResetTaskFailed.
 */
#include "console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "ferrox/messages.h"

namespace fx::console {
namespace {

std::mutex g_mutex;  // callbacks also come from the decode thread
// Atomic so that TaskFailed can read it without taking the mutex.
std::atomic<bool> g_failed{false};
// Set by InstallCallbacks from isatty(2); until then it is false and no bar is ever drawn.
bool g_tty = false;
// Stream length in milliseconds from OnProgressRange; positions are divided by it, and 0 or less
// suppresses the bar.
int32_t g_range = 0;
// -1 means "nothing drawn yet", so the next position always redraws.
int32_t g_lastPercent = -1;
// True while a bar line is on standard error; ClearBarLocked uses it to know there is something to
// erase.
bool g_barShown = false;
using Clock = std::chrono::steady_clock;
// Both are restarted by each range call: elapsed time and the once-a-second redraw are measured
// from them.
Clock::time_point g_start, g_lastDraw;

// The table's texts use CR LF; the console writes plain line feeds.
std::string ConsoleText(int32_t id, const char *argument) {
  std::string text = fx::engine::FormatMessage(id, argument);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when an LF follows, so "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

void ClearBarLocked() {
  if (g_barShown) {
    // Carriage return, then erase to the end of the line; g_lastPercent is reset so the next
    // position redraws the bar.
    std::fputs("\r\033[K", stderr);
    g_barShown = false;
    g_lastPercent = -1;
  }
}

// Treats every id from FX_RESULT_DISABLED through FX_RESULT_NOTHING_TO_DO, inclusive, as a result.
bool IsResultId(int32_t id) { return id >= FX_RESULT_DISABLED && id <= FX_RESULT_NOTHING_TO_DO; }

// A worker's reports go as records to the process that started it, which
// prints them in their order on the stream each names; -1 when not a worker.
int g_recordFd = -1;
// Checked before the record descriptor, so while set, even a worker's records are dropped.
bool g_discard = false;

// Writes a whole record ('O' standard output, 'E' standard error, 'T' the
// tally): its kind, the text's length in 8 hexadecimal digits, the text.
void WriteRecordLocked(char kind, const std::string &text) {
  char head[16];
  // Nine characters plus the terminator fit in head; a 12-byte error text gets the head
  // "E0000000c".
  std::snprintf(head, sizeof head, "%c%08zx", kind, text.size());
  std::string record = head + text;
  for (size_t at = 0; at < record.size();) {
    const ssize_t n = write(g_recordFd, record.data() + at, record.size() - at);
    // Partial writes continue from where they stopped; on an error other than EINTR, or a zero
    // write, the rest of the record is not sent.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// A report on standard output or standard error (or as a worker's record).
void EmitLocked(bool error, const std::string &text) {
  if (g_discard) return;
  if (g_recordFd >= 0) {
    WriteRecordLocked(error ? 'E' : 'O', text);
    return;
  }
  // The bar is erased first, and standard output is flushed before an error so that earlier output
  // lines appear before it.
  ClearBarLocked();
  if (error) std::fflush(stdout);
  std::FILE *stream = error ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string WithLineEnd(int32_t id, std::string text) {
  // Raw-text ids pass unchanged; any other text gets one line feed unless it already ends with
  // one, so an empty text becomes "\n".
  if (id != FX_MSG_RAW_TEXT && (text.empty() || text.back() != '\n')) text += '\n';
  return text;
}

void OnMessage(int32_t id, const void *argument) {
  const char *arg = static_cast<const char *>(argument);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only a result reported without an argument counts, and "completed" never does.
  if (IsResultId(id) && arg == nullptr && id != FX_RESULT_COMPLETED) g_failed = true;
  EmitLocked(false, WithLineEnd(id, ConsoleText(id, arg)));
}

void OnError(int32_t id, const char *argument) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EmitLocked(true, WithLineEnd(id, ConsoleText(id, argument)));
}

void OnProgressRange(int32_t value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_range = value;
  // With -1 the first position of the new range always draws.
  g_lastPercent = -1;
  g_start = Clock::now();
  g_lastDraw = g_start;
}

// "h:mm:ss" or "m:ss".
std::string Clockface(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// The bar, elapsed time, speed (stream time per wall-clock time; the range
// and positions are stream milliseconds) and remaining time. Drawn when the
// percentage changes, or once a second.
void OnProgressPosition(int32_t value) {
  // g_tty is read without the lock; it is written only by InstallCallbacks.
  if (!g_tty) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_range <= 0) return;
  // 64-bit product, clamped to 0..100; position 45,000 of range 180,000 gives 25.
  int64_t percent = static_cast<int64_t>(value) * 100 / g_range;
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  const Clock::time_point now = Clock::now();
  // When the percentage is unchanged, redraws at most once a second so the elapsed and remaining
  // times still advance.
  if (percent == g_lastPercent && now - g_lastDraw < std::chrono::seconds(1)) return;
  g_lastPercent = static_cast<int32_t>(percent);
  g_lastDraw = now;
  constexpr int kWidth = 30;
  // 25 percent gives 25*30/100 = 7 '#' and 23 '.'.
  int filled = static_cast<int>(percent * kWidth / 100);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  const double elapsed = std::chrono::duration<double>(now - g_start).count();
  std::string line = "\r[" + bar + "] " + std::to_string(percent) + "%  " + Clockface(elapsed);
  // Speed and remaining time need a nonzero position and 0.2 s of elapsed time. Example: 60,000 ms
  // done in 20 s gives 3.0x, and with range 180,000 the remaining time is 20*120,000/60,000 = 40
  // s, shown as "0:40 left".
  if (percent < 100 && value > 0 && elapsed > 0.2) {
    const double speed = value / 1000.0 / elapsed;
    const double remaining = elapsed * (g_range - value) / value;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1fx  %s left", speed, Clockface(remaining).c_str());
    line += text;
  }
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  g_barShown = true;
}

// The usage text goes through EmitLocked like any report, so a worker sends it as an 'O' record.
void OnGeneralUsage(const void *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EmitLocked(false, UsageText());
}

}  // namespace

void InstallCallbacks(HostCallbacks *host) {
  // Tests standard error because that is where both bars are drawn.
  g_tty = isatty(2) != 0;
  host->message = OnMessage;
  host->error = OnError;
  host->progressPosition = OnProgressPosition;
  host->progressRange = OnProgressRange;
  host->generalUsage = OnGeneralUsage;
}

bool TaskFailed() { return g_failed.load(); }
void ResetTaskFailed() { g_failed = false; }

// Erases a bar left on the line so that later output starts at column zero.
void FinishProgress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
}

const char *UsageText() {
  return "Usage: corvex [-n|-y] <keys>   or   corvex --string \"<string command>\"\n"
         "       corvex --help | --version\n"
         "\n"
         "Keys (letter case does not matter):\n"
         "  -I <file>...         input files (several as the shell expands them), or one\n"
         "                       quoted pattern with wildcards in the file-name part\n"
         "  -O <file|folder|mask> output file, folder (an existing one, or ending in /)\n"
         "                       or mask (out/*.wav); several inputs need a folder or mask\n"
         "  -ENC <name|AUTO>     encoder (compress module); AUTO picks it by the output extension\n"
         "  -ENCPARAM <text>     encoder parameters (see -HELPENC <name>)\n"
         "  -DEC <name>          decoder (input module)\n"
         "  -DECPARAM <text>     decoder parameters\n"
         "  -TRACK <n|lang:tag>  audio track of an MKV, MP4, TS or VOB file: its number\n"
         "                       (0 the first, as -SHOWINFO lists them) or language\n"
         "  -CPU <0..5>          priority: 0 unchanged, 1..4 nice 5, 10, 15, 19,\n"
         "                       5 idle class (default 1)\n"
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
         "Options of the console program:\n"
         "  -n, --no-clobber     never replace an existing output file (it is skipped)\n"
         "  -y                   replace existing output files (the default)\n"
         "  -JOBS <n>            convert up to n files of a run at once, each in a\n"
         "                       process of its own (default: the number of cores;\n"
         "                       1 converts one file after the other)\n"
         "  -h, --help           this text\n"
         "  -V, --version        the program's and the engine's versions\n"
         "\n"
         "Examples:\n"
         "  corvex -I film.ac3 -O film.wav\n"
         "  corvex -I film.ac3 -O out -ENC Wavry -ENCPARAM \"f:44100 b:16 c:2\"\n"
         "  corvex -I in/*.ac3 -O out/ -ENC Loudex -ENCPARAM \"b:192\"\n"
         "  corvex -I 'in/*.ac3' -RECURSIVE -O 'out/*.wav' -CPU 0\n"
         "  corvex -n -I film.ac3 -O film.mp3\n"
         "  corvex -I film.ac3 -SHOWINFO\n"
         "  corvex -I film.mkv -O film.wav -TRACK lang:eng\n"
         "  corvex -I film.ac3 -PLAY -PREVIEW 10\n"
         "  corvex -LISTENC\n"
         "  corvex -HELP CPU\n"
         "  corvex --string \"-i |film.ac3| -o |film.wav| -enc |Wavry|\"\n"
         "\n"
         "Each argument is one value: quote values with spaces for the shell.\n"
         "Exit status: 0 when everything succeeded, 1 when a command or any file of\n"
         "the run failed, 2 without arguments or when the engine cannot start.\n";
}

// Same bar layout as a single file's, but by files: 5 done of 20 gives 5*30/20 = 7 '#'.
void ShowBatchProgress(int32_t done, int32_t total, int32_t running, double seconds) {
  if (!g_tty || total <= 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(static_cast<int64_t>(done) * kWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  char text[96];
  std::snprintf(text, sizeof text, "] %d/%d files, %d running  ", done, total, running);
  const std::string line = "\r[" + bar + text + Clockface(seconds) + "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Sets the same flag as the single-file bar, so any report erases this line too.
  g_barShown = true;
}

void WriteReport(bool error, const std::string &text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Unlike OnMessage, the text is written as given, with no line feed added and no effect on
  // g_failed.
  EmitLocked(error, text);
}

void SendReportsAsRecords(int fd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // From here on, EmitLocked writes records only, and no report reaches the console streams or the
  // bar.
  g_recordFd = fd;
}

void DiscardReports(bool discard) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_discard = discard;
}

void WriteWorkerTally(const Tally &tally) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only in a worker; otherwise nothing is written.
  if (g_recordFd < 0) return;
  // The text is the three counts separated by spaces, for example "3 1 0", which ReadRecords in
  // jobs.cpp reads back with sscanf.
  WriteRecordLocked('T', std::to_string(tally.converted) + " " + std::to_string(tally.failed) + " " +
                             std::to_string(tally.skipped));
}

const char *JobsHelpText() {
  return "-JOBS <n>\n"
         "  Converts up to n files of a run at once: a wildcard, -RECURSIVE or several\n"
         "  names after -I. Each file runs in a worker process (corvex again, with that\n"
         "  file's own command). Default: the online cores corvex may run on; -JOBS 1\n"
         "  converts one file after the other.\n"
         "  Each file's report lines are printed together, in the run's order; the\n"
         "  summary and the exit status count every file. Files that share a source or\n"
         "  output name run one after the other, so -n, -y, -DELSOURCE and the tag keys\n"
         "  act as in a serial run. Ctrl+C, SIGTERM and SIGHUP stop every worker; each\n"
         "  removes its partial file. -BATCH, -PLAY and --string run one at a time.\n";
}

void PrintSummary(const Tally &tally) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClearBarLocked();
  // Written straight to standard output, so neither DiscardReports nor record mode affects it.
  std::printf("Summary: %d converted, %d failed, %d skipped\n", tally.converted, tally.failed, tally.skipped);
  std::fflush(stdout);
}

}  // namespace fx::console

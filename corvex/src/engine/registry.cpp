/*
 * Builds and queries the engine's module lists. Each scan loads every shared object in a plug-in
 * folder once, copies its record into a ModuleEntry and unloads it, filling the own-input,
 * winampInputs or compress list held by TheEngine(). Extension lookups read only these lists, so
 * StartUpRegistry, or LoadWinampListIfNeeded for winampInputs, must run first; name lookups
 * resolve files in the plug-in folders directly. During an input scan a signal handler catches a
 * module that crashes, appends its path to the exclusion file so later scans skip it, and starts
 * the host again with -silent.
 */
#include "registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "ferrox/filenames.h"
#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "ferrox/wavfile.h"
#include "engine.h"
#include "host.h"
#include "modules.h"

using namespace fx::platform;

namespace fx::engine {

// Resolved through OutputPluginByName under plugins/out/WinAMP, and loaded during each input scan
// as well as for play mode.
const char *const kPlayOutputName = "out_alsa";

namespace {

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool FileExists(const std::string &path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Needs more than three characters, so a bare ".so" is rejected; the comparison ignores case, so
// "x.SO" passes.
bool HasSoSuffix(const std::string &name) {
  return name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".so") == 0;
}

// Entries of a folder in the order readdir returns them (no "." and "..").
std::vector<std::string> ListFolder(const std::string &folder) {
  // Unsorted, so when two modules share an extension, which one FindByExtension returns depends on
  // this order; an unreadable folder yields no names and so an empty scan.
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// ------------------------------------------------------ crash handling

// Everything the signal handler needs is prepared before the scan, in fixed
// buffers, so that the handler only uses async-signal-safe calls.
char g_scanning[PATH_MAX];
// Filled before the handler is installed because the handler cannot allocate or build strings.
char g_exclusionFile[PATH_MAX];
char g_programFolder[PATH_MAX];
// Index i holds the action that was replaced for kCrashSignals[i], so RemoveCrashHandler can put
// each one back.
struct sigaction g_savedActions[4];
constexpr int kCrashSignals[4] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Loops over partial writes and gives up on an error or a zero-byte write, so the report may end
// up truncated.
void WriteAll(int fd, const char *text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}
void WriteText(int fd, const char *text) { WriteAll(fd, text, std::strlen(text)); }

void ScanCrashHandler(int sig) {
  // The report ("Critical Error").
  WriteText(2, "Critical Error: Corvex caused an unknow error in WinAMP module\n\"");
  // g_scanning holds the path the scan set just before that module's Load.
  WriteText(2, g_scanning);
  WriteText(2, "\".\n\nThis module will be excluded from plugins list in next start.\n\n"
               "Please restart application.\n");
  // The exclusion line. The module cannot be listed already: listed modules
  // are never loaded.
  int fd = open(g_exclusionFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    WriteText(fd, g_scanning);
    WriteText(fd, "\n");
    close(fd);
  }
  // Start the host again, from its own folder, with "-silent". _Fork, unlike
  // fork, runs no fork handlers and may be called in a signal handler.
  pid_t pid = _Fork();
  // The signal being handled is blocked while the handler runs, and the mask is inherited across
  // execv, so the child clears it; otherwise the new process would start with this signal blocked.
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A failed chdir is ignored and the host still starts from the inherited folder.
    if (g_programFolder[0] != '\0' && chdir(g_programFolder) != 0) {
      // keep the current folder
    }
    char exe[] = "/proc/self/exe";
    char silent[] = "-silent";
    char *argv[] = {exe, silent, nullptr};
    execv(exe, argv);
    _exit(127);
  }
  // The crashed process exits with the shell convention, e.g. SIGSEGV (11) gives status 139.
  _exit(128 + sig);
}

void CopyTo(char *buffer, const std::string &text) {
  // Longer text is cut to PATH_MAX - 1 bytes so the terminator always fits.
  size_t n = std::min(text.size(), static_cast<size_t>(PATH_MAX - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void InstallCrashHandler() {
  CopyTo(g_exclusionFile, ExclusionFilePath());
  CopyTo(g_programFolder, ProgramFolder());
  g_scanning[0] = '\0';
  struct sigaction sa{};
  sa.sa_handler = ScanCrashHandler;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(kCrashSignals[i], &sa, &g_savedActions[i]);
}

void RemoveCrashHandler() {
  for (int i = 0; i < 4; ++i) sigaction(kCrashSignals[i], &g_savedActions[i], nullptr);
  g_scanning[0] = '\0';
}

// Reads the pairs of an input record's extension list.
ModuleEntry EntryFromInput(const std::string &path, const InputModule *record, bool winamp) {
  ModuleEntry e;
  e.path = path;
  const char *description = record->description ? record->description : "";
  e.description = winamp ? std::string("[WinAMP] ") + description : description;
  const char *p = record->FileExtensions;
  while (p != nullptr && *p != '\0' && e.extensionLists.size() < 255) {
    std::string list = p;
    p += list.size() + 1;
    std::string desc = p;
    p += desc.size() + 1;
    e.extensionLists.push_back(Upper(list));
    e.extensionDescriptions.push_back(desc);
    if (desc.empty()) break;  // a list without description ends the pairs
  }
  return e;
}

bool ListHasExtension(const std::string &list, const std::string &ext) {
  size_t start = 0;
  // The <= lets the last item be compared too, e.g. "MP3;MP2" with "MP2": the first item fails,
  // start becomes 4, end becomes 7 and compare(4, 3, "MP2") matches. Matching is exact and
  // case-sensitive, and both sides are upper case.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, ext) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> FileExtension(const std::string &name) {
  auto ext = fx::filenames::GetFileExtension(name);
  // A name with no extension or ending in "." yields nothing, so no module is found for it.
  if (!ext || ext->empty()) return std::nullopt;
  return Upper(*ext);
}

void ReportList(const ModuleList &list) {
  for (const ModuleEntry &e : list.Entries()) {
    Message(FX_MSG_MODULE_NAME, ModuleBaseName(e.path));
    Message(FX_MSG_MODULE_FULL_NAME, e.description);
    for (size_t i = 0; i < e.extensionLists.size(); ++i) {
      Message(FX_MSG_EXTENSION_LIST, e.extensionLists[i]);
      Message(FX_MSG_EXTENSION_DESCRIPTION, e.extensionDescriptions[i]);
    }
  }
}

}  // namespace

// ------------------------------------------------------------- lists

void ModuleList::Append(ModuleEntry entry) {
  // Entries past kMaxEntries are dropped silently; the scans notice this by comparing Count before
  // and after.
  if (entries_.size() >= kMaxEntries) return;
  entries_.push_back(std::move(entry));
}

const ModuleEntry *ModuleList::FindByExtension(const std::string &ext) const {
  for (const ModuleEntry &e : entries_)
    for (const std::string &list : e.extensionLists)
      if (ListHasExtension(list, ext)) return &e;
  return nullptr;
}

ModuleList &OwnInputModules() { return TheEngine().ownInputs; }
ModuleList &WinampInputModules() { return TheEngine().winampInputs; }
ModuleList &CompressModules() { return TheEngine().compressModules; }
std::string &WinampFolder() { return TheEngine().winampFolder; }

std::string ExclusionFilePath() {
  char buf[PATH_MAX];
  // readlink does not terminate the buffer, so its length is used; if it fails the name falls back
  // to "corvex".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("corvex");
  size_t slash = exe.find_last_of('/');
  std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  const std::string folder = WritableDataFolder();
  // With an empty path, IsExcluded finds no line and the crash handler's open fails, so no module
  // is ever excluded.
  return folder.empty() ? std::string() : folder + name + ".exclusion";  // never relative to the working folder
}

bool IsExcluded(const std::string &path) {
  // Reopened on every call, once per candidate during a scan; a missing file excludes nothing.
  // Lines must match the path exactly as the scan spelled it.
  std::ifstream in(ExclusionFilePath());
  std::string line;
  while (std::getline(in, line)) {
    if (line == path) return true;
  }
  return false;
}

// ------------------------------------------------------------- scans

int32_t ScanInputFolder(const std::string &folder, ModuleList &list) {
  // Installed before the output is loaded, so the handler covers every Load and Init in the scan.
  InstallCrashHandler();
  // Winamp input plug-ins may look for an output during their Init.
  LoadedOutput output;
  if (auto path = OutputPluginByName(kPlayOutputName)) {
    if (output.Load(*path, nullptr)) output.Init();
  }
  list.Clear();
  int32_t added = 0;
  std::string dir = WithSlash(folder);
  for (const std::string &name : ListFolder(dir)) {
    std::string path = dir + name;
    // These are substring tests on the whole path, so a folder name containing one of them skips
    // every module in it.
    if (path.find("in_wm") != std::string::npos || path.find("in_mod") != std::string::npos ||
        path.find("in_cdda") != std::string::npos)
      continue;
    // ".so" may appear anywhere, so "x.so.1" is scanned as well, unlike in the compress scan.
    if (Lower(path).find(".so") == std::string::npos) continue;
    if (IsExcluded(path)) continue;
    CopyTo(g_scanning, path);
    LoadedInput module;
    // A module that fails to load is only skipped; only a crash adds it to the exclusion file.
    if (!module.Load(path, nullptr, output.Record())) continue;
    module.Init();
    size_t before = list.Count();
    list.Append(EntryFromInput(path, module.Record(), module.IsWinamp()));
    if (list.Count() > before) ++added;
    // Unloading here is possible because the entry holds copies of the record's strings.
    module.Unload();
  }
  // Unloaded after every input, each of which was given its record at Load.
  output.Unload();
  RemoveCrashHandler();
  return added;
}

// Unlike the input scan, there is no crash handler and no exclusion check, and the name must end
// in ".so" and be a regular file.
int32_t ScanCompressFolder(const std::string &folder) {
  TheEngine().compressModules.Clear();
  int32_t added = 0;
  std::string dir = WithSlash(folder);
  for (const std::string &name : ListFolder(dir)) {
    std::string path = dir + name;
    if (!HasSoSuffix(name) || !FileExists(path)) continue;
    LoadedCompress module;
    if (!module.Load(path, path, nullptr)) continue;
    module.Init();
    const CompressModule *r = module.Record();
    ModuleEntry e;
    e.path = path;
    e.description = r->description ? r->description : "";
    // Each compress module has one list holding its single extension; CompressModuleForFile
    // compares it as a whole rather than splitting it on ';'.
    e.extensionLists.push_back(Upper(r->extension ? r->extension : ""));
    e.extensionDescriptions.push_back(r->typeDescription ? r->typeDescription : "");
    size_t before = TheEngine().compressModules.Count();
    TheEngine().compressModules.Append(std::move(e));
    if (TheEngine().compressModules.Count() > before) ++added;
    module.Unload();
  }
  return added;
}

void LoadWinampListIfNeeded() {
  // A non-empty list is never rescanned, but a scan that finds nothing leaves it empty, so every
  // later call scans again.
  if (TheEngine().winampInputs.Empty() && !TheEngine().winampFolder.empty())
    ScanInputFolder(WithSlash(TheEngine().winampFolder) + "plugins", TheEngine().winampInputs);
}

// ------------------------------------------------------------- lookups

namespace {

bool WavFileHoldsAc3(const std::string &file) {
  // If fopen fails, the pointer is null, fclose is not called, and the result is false.
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  return f && fx::wavfile::WavHoldsAc3(f.get());
}

}  // namespace

std::optional<std::string> InputModuleForFile(const std::string &file) {
  auto ext = FileExtension(file);
  if (!ext) return std::nullopt;
  // Order matters: for "song.wav", an own module listing WAV wins; only without one does an own
  // AC3 module get the file, and only if the file holds AC-3; then winampInputs is tried.
  if (const ModuleEntry *e = TheEngine().ownInputs.FindByExtension(*ext)) return e->path;
  // AC-3 inside a WAV file goes to the module that reads raw AC-3.
  if (const ModuleEntry *e = TheEngine().ownInputs.FindByExtension("AC3"); e && WavFileHoldsAc3(file))
    return e->path;
  if (const ModuleEntry *e = TheEngine().winampInputs.FindByExtension(*ext)) return e->path;
  return std::nullopt;
}

std::optional<std::string> InputModuleByName(const std::string &name) {
  if (name.empty()) return std::nullopt;
  // A name containing '/' is taken as a path and must be a regular file; a bare name is tried in
  // plugins/in, then in "plugins" and "Plugins" under the Winamp folder, because file names are
  // case-sensitive.
  if (name.find('/') != std::string::npos) {
    if (FileExists(name)) return name;
    return std::nullopt;
  }
  std::string found = ResolveModuleFile(ProgramFolder() + "plugins/in", name);
  if (!found.empty()) return found;
  if (!TheEngine().winampFolder.empty()) {
    for (const char *sub : {"plugins", "Plugins"}) {
      found = ResolveModuleFile(WithSlash(TheEngine().winampFolder) + sub, name);
      if (!found.empty()) return found;
    }
  }
  return std::nullopt;
}

const ModuleEntry *CompressModuleForFile(const std::string &output) {
  auto ext = FileExtension(output);
  if (!ext) return nullptr;
  for (const ModuleEntry &e : TheEngine().compressModules.Entries())
    if (!e.extensionLists.empty() && e.extensionLists[0] == *ext) return &e;
  return nullptr;
}

std::optional<std::string> CompressModuleByName(const std::string &name, bool report) {
  std::string path;
  if (name.find('/') != std::string::npos)
    path = FileExists(name) ? name : "";
  else if (!name.empty())
    path = ResolveModuleFile(ProgramFolder() + "plugins/out", name);
  // Also catches an empty name, which still reports FX_MSG_MODULE_NOT_FOUND when report is set.
  if (path.empty() || !FileExists(path)) {
    if (report) Message(FX_MSG_MODULE_NOT_FOUND, name);
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> OutputPluginByName(const std::string &name) {
  std::string path;
  if (name.find('/') != std::string::npos)
    path = name;
  else
    path = ResolveModuleFile(ProgramFolder() + "plugins/out/WinAMP", name);
  if (!FileExists(path)) return std::nullopt;
  return path;
}

// ------------------------------------------------------------- tasks

void ListEncoders() {
  EngineWindow window;
  ReportList(TheEngine().compressModules);
}

void ListDecoders() {
  EngineWindow window;
  // Decoders load winampInputs on demand; the encoder listing uses the compress list as start-up
  // left it.
  LoadWinampListIfNeeded();
  ReportList(TheEngine().ownInputs);
  ReportList(TheEngine().winampInputs);
}

void EncoderHelp(const std::string &name) {
  LoadedCompress module;
  auto path = CompressModuleByName(name, false);
  const char *text = nullptr;
  if (path && module.Load(*path, "", nullptr)) {
    module.Init();
    if (module.Record()->HelpText) text = module.Record()->HelpText();
  }
  // An input module may tell its decoder parameters instead (-DECPARAM).
  DynLib input;
  if (text == nullptr || *text == '\0') {
    // The input module is tried only when no compress module file was found; a compress module
    // that exists but gives no help text ends in FX_MSG_NO_MODULE_HELP.
    auto inputPath = path ? std::nullopt : InputModuleByName(name);
    if (inputPath && input.Open(*inputPath)) {
      auto help = input.Get<FxDecoderHelpTextFn>(FX_EXPORT_DECODER_HELP);
      if (help != nullptr) text = help();
    }
  }
  if (text == nullptr || *text == '\0') {
    Message(FX_MSG_NO_MODULE_HELP, name);
  } else {
    RawText(text);
    RawText("\n");
  }
  module.Unload();
}

// ------------------------------------------------------------- start-up

void DeleteStaleSettingFiles() {
  std::string folder = ProgramFolder();
  // Failures, such as the files being absent, are ignored.
  unlink((folder + "kolbtc.ini").c_str());
  unlink((folder + "plugins/in/tmpset.dat").c_str());
}

bool StartUpRegistry() {
  // Lists are rescanned only when empty, so a repeated start-up reuses them, while the Winamp
  // folder is always reset.
  TheEngine().winampFolder.clear();
  if (TheEngine().ownInputs.Empty()) ScanInputFolder(ProgramFolder() + "plugins/in", TheEngine().ownInputs);
  if (TheEngine().compressModules.Empty()) ScanCompressFolder(ProgramFolder() + "plugins/out");
  DeleteStaleSettingFiles();
  // Conversion needs both an own input and a compress module, so either list being empty fails
  // start-up.
  return !TheEngine().ownInputs.Empty() && !TheEngine().compressModules.Empty();
}

void ShutDownRegistry() {
  TheEngine().winampFolder.clear();
  TheEngine().ownInputs.Clear();
  TheEngine().winampInputs.Clear();
  TheEngine().compressModules.Clear();
}

}  // namespace fx::engine

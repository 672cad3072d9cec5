// Shared fixture of the engine tests: a program folder of its own with the
// test plug-ins, host callbacks that record every report, and WAV sources.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/corvex.h"
#include "ferrox/platform.h"
#include "ferrox/test/files.h"
#include "ferrox/wavfile.h"

namespace fx::engine::test {

namespace fs = std::filesystem;

// One callback report. error tells OnError reports from OnMessage ones, and text is a copy of the
// argument.
struct Report {
  bool error;
  int32_t id;
  std::string text;  // "<null>" for a null argument
};

// Collects everything the host callbacks deliver. The mutex guards the callbacks' pushes, Clear,
// and the copy Reports takes.
struct Recorder {
  std::mutex mutex;
  std::vector<Report> reports;
  std::vector<int32_t> ranges;
  std::vector<int32_t> positions;
  // Counts OnUsage calls; their argument is not kept.
  int usage = 0;

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    reports.clear();
    ranges.clear();
    positions.clear();
    usage = 0;
  }
  // Returns a copy taken under the lock, so callers can iterate while callbacks keep appending.
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }
  // Ids in order, errors as negative numbers.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    // For example, error 95 becomes -95 and message 97 stays 97; an error with id 0 looks like
    // message 0.
    for (const Report &r : Reports()) ids.push_back(r.error ? -r.id : r.id);
    return ids;
  }
  // The "\x01" default is a sentinel that skips the text comparison, so Has(true, 305) matches any
  // text.
  bool Has(bool error, int32_t id, const std::string &text = "\x01") {
    for (const Report &r : Reports())
      if (r.error == error && r.id == id && (text == "\x01" || r.text == text)) return true;
    return false;
  }
  int Count(bool error, int32_t id) {
    int n = 0;
    for (const Report &r : Reports()) n += (r.error == error && r.id == id) ? 1 : 0;
    return n;
  }
};

// A single recorder for the whole process, made on first use. The callbacks are plain functions
// and reach it only through here; SetUp clears it for each test.
inline Recorder &Rec() {
  static Recorder r;
  return r;
}

inline void OnMessage(int32_t id, const void *arg) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  // The argument is read as a C string; null becomes "<null>" because a std::string cannot be
  // built from it.
  Rec().reports.push_back({false, id, arg ? static_cast<const char *>(arg) : "<null>"});
}
inline void OnError(int32_t id, const char *arg) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().reports.push_back({true, id, arg ? arg : "<null>"});
}
inline void OnRange(int32_t v) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().ranges.push_back(v);
}
inline void OnPosition(int32_t v) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  Rec().positions.push_back(v);
}
inline void OnUsage(const void *) {
  std::lock_guard<std::mutex> lock(Rec().mutex);
  ++Rec().usage;
}

// FX_ENGINE_PLUGINS is joined directly to the name, so it must end in a separator.
inline std::string PluginFile(const std::string &name) { return std::string(FX_ENGINE_PLUGINS) + name; }

using fx::test::Bytes;
using fx::test::ReadFile;
using fx::test::ReadText;

// Writes a 16-bit PCM WAV whose data bytes follow a fixed pattern; returns them.
inline Bytes WriteWav(const std::string &path, int32_t rate, int32_t channels, size_t bytes) {
  // PCM (tag 1) with 16-bit samples. The block is channels * 2 bytes, so stereo at 44100 Hz gives
  // 4 bytes and 176400 bytes per second.
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.nBlockAlign = static_cast<uint16_t>(channels * 2);
  f.nAvgBytesPerSec = static_cast<uint32_t>(rate) * f.nBlockAlign;
  f.wBitsPerSample = 16;
  Bytes data(bytes);
  // The i / 251 term shifts the 256-byte cycle of i * 7 every 251 bytes, so the data has no short
  // period and a lost or reordered block shows in a byte comparison.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  // The header is written before the data and finished after it, on a file opened for both reading
  // and writing.
  FILE *file = std::fopen(path.c_str(), "wb+");
  wavfile::WriteWavHeader(&f, file);
  std::fwrite(data.data(), 1, data.size(), file);
  wavfile::FinishWavHeader(&f, file);
  std::fclose(file);
  return data;
}

// A program folder with the test plug-ins; the engine is started on it.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<fx::test::TempFolder>("fx-engine");
    dir_ = temp_->Path();
    ASSERT_FALSE(dir_.empty());
    // dir_ is joined to subpaths directly, so TempFolder::Path() must end in a separator.
    for (const char *sub : {"plugins/in", "plugins/out/WinAMP", "winamp/plugins", "work"})
      fs::create_directories(dir_ + sub);
    Link("TestIn.so", "plugins/in/TestIn.so");
    for (const char *m : {"TestPcm", "TestTwoPass", "TestOld", "TestFailOpen", "TestFailWrite"})
      Link(std::string(m) + ".so", std::string("plugins/out/") + m + ".so");
    Link("tagora.so", "plugins/tagora.so");
    Link("in_testwav.so", "winamp/plugins/in_testwav.so");
    // The ALSA output plug-in comes from the build's bin folder, not from FX_ENGINE_PLUGINS.
    fs::create_symlink(std::string(FX_BIN_DIR) + "plugins/out/WinAMP/out_alsa.so",
                       dir_ + "plugins/out/WinAMP/out_alsa.so");
    // Plays go to ALSA's null device, so they need no sound hardware.
    setenv("FERROX_ALSA_DEVICE", "null", 1);
    setenv("FX_TEST_LOG", Log().c_str(), 1);  // the test compress modules' log
    fx::platform::SetProgramFolder(dir_);
    Rec().Clear();
    // The callbacks are installed before InitCorvex_DLL, so reports made during start-up are
    // recorded too.
    host_ = GetCorvex_DLL();
    host_->message = OnMessage;
    host_->error = OnError;
    host_->progressRange = OnRange;
    host_->progressPosition = OnPosition;
    host_->generalUsage = OnUsage;
    if (StartEngine()) {
      ASSERT_EQ(InitCorvex_DLL(), 1);
    }
  }

  void TearDown() override {
    // The engine is shut down before the program folder is reset and the temporary folder is
    // dropped last. The test variables are unset so none leaks into the next test.
    DeInitCorvex_DLL();
    fx::platform::SetProgramFolder("");
    for (const char *v : {"FX_TEST_CHUNK", "FX_TEST_TINY", "FX_TEST_SLOW_MS", "FX_TEST_READ_ERROR",
                          "FX_TEST_PLAY_ERROR", "FX_TEST_NO_LENGTH", "FX_TEST_NO_OUTPUT", "FX_TEST_LOG"})
      unsetenv(v);
    temp_.reset();
  }

  // Returning false leaves InitCorvex_DLL to the test itself (see EngineStartTest).
  virtual bool StartEngine() { return true; }

  void Link(const std::string &file, const std::string &where) {
    fs::create_symlink(PluginFile(file), dir_ + where);
  }

  // Runs a string command with the abort flag cleared first.
  int32_t Run(const std::string &command) {
    // An earlier AbortCommand_DLL may have left the flag set. The recorder is cleared so the
    // checks only see this command's reports. Returns the command's result.
    fx::engine::AbortFlag(*host_).store(0);
    Rec().Clear();
    return DoStringCommand_DLL(command.c_str());
  }

  std::string Work(const std::string &name) const { return dir_ + "work/" + name; }
  // The log of the test compress modules (every conversion appends to it).
  std::string Log() const { return dir_ + "compress.log"; }

  // Owns the temporary program folder; host_ points at the engine's callback table and is not
  // owned.
  std::unique_ptr<fx::test::TempFolder> temp_;
  std::string dir_;
  HostCallbacks *host_ = nullptr;
};

}  // namespace fx::engine::test

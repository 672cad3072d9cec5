// The ALSA play output on ALSA's "null" device: a real buffer behind
// CanWrite, IsPlaying, Flush and the times.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

using namespace fx::platform;

TEST(AlsaOutput, BufferTimesAndFlushOnNullDevice) {
  // The device is chosen before the plug-in is loaded, so every Open in this test goes to ALSA's
  // null device.
  setenv("FERROX_ALSA_DEVICE", "null", 1);
  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/out/WinAMP/out_alsa.so");
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  auto get = lib.Get<FxGetOutModuleFn>(FX_EXPORT_WINAMP_OUTPUT);
  ASSERT_NE(get, nullptr);
  OutputModule *out = get();
  ASSERT_GE(out->version, 0x10);
  out->Init();
  EXPECT_EQ(out->CanWrite(), 0);  // not open
  ASSERT_EQ(out->Open(44100, 2, 16, 500, 0), 0);
  int32_t room = out->CanWrite();
  // 44100 Hz × 2 channels × 2 bytes = 176400 bytes per second; 500 ms of that is 88200 bytes.
  EXPECT_EQ(room, 88200);  // 500 ms of 44100 Hz 16-bit stereo
  std::vector<char> pcm(8192, 1);
  for (int i = 0; i < 20; ++i) {
    while (out->CanWrite() < 8192) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(out->Write(pcm.data(), 8192), 0);
  }
  // 20 × 8192 = 163840 bytes; 163840 × 1000 / 176400 = 928 ms under integer division.
  EXPECT_EQ(out->GetWrittenTime(), 20 * 8192 * 1000 / 176400);
  // Polls for up to about 5 s while the null device drains the buffer.
  for (int i = 0; i < 5000 && out->IsPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(out->IsPlaying(), 0);
  EXPECT_EQ(out->CanWrite(), room);
  EXPECT_NEAR(out->GetOutputTime(), out->GetWrittenTime(), 1);
  // Flush moves both the written time and the output time to the given position, in ms.
  out->Flush(5000);
  EXPECT_EQ(out->GetWrittenTime(), 5000);
  EXPECT_EQ(out->GetOutputTime(), 5000);
  // 1764 bytes is 10 ms at 176400 bytes per second, so the written time becomes 5010.
  ASSERT_EQ(out->Write(pcm.data(), 1764), 0);
  EXPECT_EQ(out->GetWrittenTime(), 5010);
  // Pause returns the previous state: pausing returns 0 (was playing), and resuming returns 1.
  EXPECT_EQ(out->Pause(1), 0);
  EXPECT_EQ(out->Pause(0), 1);
  out->Close();
  EXPECT_EQ(out->IsPlaying(), 0);
  EXPECT_LT(out->Write(pcm.data(), 4), 0);  // closed
  EXPECT_EQ(out->Open(44100, 2, 24, 0, 0), -1);
  out->Quit();
}

// The device comes from FERROX_ALSA_DEVICE, else from the play output's
// settings file, else "default".
TEST(AlsaOutput, DeviceFromTheEnvironmentOrTheSettingsFile) {
  char tmpl[] = "/tmp/fx-alsa-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string config = tmpl;
  // The old value is copied, because setenv may invalidate the pointer getenv returned.
  const char *oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::filesystem::create_directories(config + "/ferrox");
  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/out/WinAMP/out_alsa.so");
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  OutputModule *out = lib.Get<FxGetOutModuleFn>(FX_EXPORT_WINAMP_OUTPUT)();
  out->Init();
  const struct {
    const char *variable;  // null: unset
    const char *file;      // the settings file's text
    int32_t opened;
  } cases[] = {
      {nullptr, "# play output\ndevice = null\n", 0},
      {nullptr, "device = fx-no-such-device\n", -1},
      {"null", "device = fx-no-such-device\n", 0},
      {"fx-no-such-device", "device = null\n", -1},
  };
  for (const auto &c : cases) {
    // The temporary stream closes at the end of the statement, so the file is complete before Open
    // reads it.
    std::ofstream(config + "/ferrox/out_alsa.conf") << c.file;
    if (c.variable)
      setenv("FERROX_ALSA_DEVICE", c.variable, 1);
    else
      unsetenv("FERROX_ALSA_DEVICE");
    EXPECT_EQ(out->Open(44100, 2, 16, 500, 0), c.opened) << c.file;
    out->Close();
  }
  out->Quit();
  // Leaves the variable at "null", the value the first test sets.
  setenv("FERROX_ALSA_DEVICE", "null", 1);
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(config);
}

// Play mode on a real sound server: a private PulseAudio daemon with a null
// sink, ALSA's "default" routed to it through PulseAudio's ALSA plug-in.
// Playing ends when the stream has played, within a bound, for the play
// output itself, for `corvex -PLAY` and for the engine command the preview
// runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "engine_fixture.h"
#include "ferrox/gui/convert_model.h"
#include "ferrox/test/process.h"

using namespace fx::engine::test;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a clock span to seconds as a double.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A PulseAudio daemon of the test's own: a null sink, a native socket in a
// private folder, never exiting on idle; ended by its process id.
class PulseServer {
 public:
  // Creates the private folder tree, writes client.conf and spawns pulseaudio with only the listed
  // environment and its output sent to daemon.log. It then checks the socket up to 100 times, 100
  // ms apart (about 10 s), and stops early if the daemon exits.
  explicit PulseServer(const std::string &dir) : dir_(dir) {
    for (const char *sub : {"run", "state", "config/pulse", "home"}) fs::create_directories(dir_ + sub);
    // With autospawn off, clients that use this config do not start a daemon of their own.
    std::ofstream(dir_ + "config/pulse/client.conf") << "autospawn = no\n";
    socket_ = dir_ + "native";
    std::vector<std::string> args = {
        "pulseaudio", "--system=false", "-n", "--daemonize=no", "--use-pid-file=false",
        "--exit-idle-time=-1", "--disallow-exit", "--realtime=false", "--high-priority=false",
        "--log-target=stderr", "-L", "module-null-sink sink_name=fxnull",
        "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    // The child's whole environment is this list; nothing is inherited from the test process.
    std::vector<std::string> env = {"HOME=" + dir_ + "home", "XDG_CONFIG_HOME=" + dir_ + "config",
                                    "PULSE_RUNTIME_PATH=" + dir_ + "run", "PULSE_STATE_PATH=" + dir_ + "state",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char *> argv, envp;
    // argv and envp point into args and env, so those vectors must stay alive until posix_spawnp
    // returns.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicates descriptor 1 onto 2, so stderr also goes to daemon.log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A failed spawn sets pid_ to -1, which skips the polling loop and makes the destructor do
    // nothing.
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && pid_ > 0 && !Accepts(); ++i) {
      int status = 0;
      // WNOHANG reaps the daemon only if it has already exited, without blocking.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // the daemon gave up
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Counts as running only if the process is still there and its socket accepts a connection.
    running_ = pid_ > 0 && Accepts();
  }
  // Sends SIGTERM and waits up to 50 × 100 ms. If the daemon is still alive it sends SIGKILL and
  // waits with blocking, so the child is always reaped.
  ~PulseServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  // Copying is deleted because the destructor kills pid_, and two copies would both try to end it.
  PulseServer(const PulseServer &) = delete;
  PulseServer &operator=(const PulseServer &) = delete;

  bool Running() const { return running_; }
  std::string Log() const { return ReadText(dir_ + "daemon.log"); }

  // Points this process (and the programs it starts) at the server: ALSA's
  // "default" through PulseAudio's ALSA plug-in, no settings of the user's.
  void UseAsDefault() const {
    // Routes ALSA's "default" PCM and control to the pulse plug-in through the private HOME's
    // .asoundrc.
    std::ofstream(dir_ + "home/.asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    // setenv changes this process's environment, so the engine and every program it starts reach
    // the private server.
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ + "run").c_str(), 1);
    setenv("HOME", (dir_ + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    unsetenv("FERROX_ALSA_DEVICE");
  }

 private:
  // Checks readiness by connecting to the native socket and closing the connection straight away.
  bool Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that is longer than sun_path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool running_ = false;
};

class PulsePlay : public EngineTest {
 protected:
  // One daemon serves the whole suite; it lives in the temporary folder, which TearDownTestSuite
  // removes after the server.
  static void SetUpTestSuite() {
    folder_ = new fx::test::TempFolder("fx-pulse");
    server_ = new PulseServer(folder_->Path());
  }
  static void TearDownTestSuite() {
    // The server is deleted first, so the daemon is ended before its folder is removed.
    delete server_;
    delete folder_;
    server_ = nullptr;
    folder_ = nullptr;
  }

  bool StartEngine() override { return false; }
  void SetUp() override {
    // Skips every test when the daemon did not start, and attaches its log to the message.
    if (!server_->Running()) GTEST_SKIP() << "the PulseAudio daemon did not start:\n" << server_->Log();
    EngineTest::SetUp();
    // Runs before InitCorvex_DLL so the engine starts with the private server's environment.
    server_->UseAsDefault();
    fs::create_symlink(std::string(FX_BIN_DIR) + "plugins/in/Aurin.so", dir_ + "plugins/in/Aurin.so");
    ASSERT_EQ(InitCorvex_DLL(), 1);
    // A 3 s 5.1 stream.
    source_ = Work("tone.ac3");
    int status = -1;
    // Makes 3 s of a 440 Hz sine, spread to 6 channels with -ac 6, coded as AC-3.
    const std::string out = fx::test::RunProgram(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 6 -c:a ac3 " +
            fx::test::ShellQuote(source_) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
  }

  static fx::test::TempFolder *folder_;
  static PulseServer *server_;
  std::string source_;
};
fx::test::TempFolder *PulsePlay::folder_ = nullptr;
PulseServer *PulsePlay::server_ = nullptr;

// The play output on "default": every stream, also one shorter than the
// device's start threshold, plays at the server's pace and then ends.
TEST_F(PulsePlay, OutputEndsPlayingOnceTheStreamHasPlayed) {
  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/out/WinAMP/out_alsa.so");
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  OutputModule *out = lib.Get<FxGetOutModuleFn>(FX_EXPORT_WINAMP_OUTPUT)();
  out->Init();
  // The 100 ms stream is the one shorter than the device's start threshold.
  for (const int ms : {3000, 100}) {
    SCOPED_TRACE(ms);
    ASSERT_EQ(out->Open(48000, 2, 16, 500, 0), 0);
    // 48000 Hz × 2 channels × 2 bytes is 192 bytes per ms, so 3000 ms is 576000 bytes.
    std::vector<char> pcm(static_cast<size_t>(ms) * 192, 0);
    // Only the odd byte of each 2-byte sample is set. Its sign flips every 200 bytes, that is
    // every 50 stereo frames, which makes a square wave of about 480 Hz.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) pcm[i + 1] = static_cast<char>((i / 200) % 2 ? 8 : -8);
    const Clock::time_point start = Clock::now();
    for (size_t at = 0; at < pcm.size();) {
      // A negative CanWrite counts as no room; the loop then sleeps 5 ms.
      const size_t n = std::min<size_t>(pcm.size() - at, static_cast<size_t>(std::max(out->CanWrite(), 0)));
      if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ASSERT_EQ(out->Write(pcm.data() + at, static_cast<int32_t>(n)), 0);
      at += n;
    }
    // Allows the stream's own length plus 3 s for playback to end.
    const Clock::time_point bound = start + std::chrono::milliseconds(ms + 3000);
    while (out->IsPlaying() != 0 && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double took = Seconds(Clock::now() - start);
    RecordProperty("output_" + std::to_string(ms) + "ms_seconds", std::to_string(took));
    EXPECT_EQ(out->IsPlaying(), 0) << "still playing after " << took << " s";
    // Must take at least 80% of the stream's length, so an output that ends as soon as it has
    // accepted the data fails here.
    EXPECT_GE(took, ms / 1000.0 * 0.8) << "ended before the stream had played";
    EXPECT_NEAR(out->GetOutputTime(), ms, 100);
    out->Close();
  }
  out->Quit();
}

// `corvex -PLAY` and the preview's engine command play the 3 s stream to its
// end and return.
TEST_F(PulsePlay, ConsoleAndPreviewCommandReturnAtTheEndOfTheStream) {
  {
    SCOPED_TRACE("corvex -PLAY");
    const Clock::time_point start = Clock::now();
    int status = -1;
    // timeout kills a hung process after 20 s, which makes status nonzero.
    const std::string out = fx::test::RunProgram("timeout -s KILL 20 " + fx::test::ShellQuote(std::string(FX_BIN_DIR) + "corvex") +
                                                 " -I " + fx::test::ShellQuote(source_) + " -PLAY 2>&1",
                                                 &status);
    const double took = Seconds(Clock::now() - start);
    RecordProperty("corvex_play_seconds", std::to_string(took));
    EXPECT_EQ(status, 0) << out;
    // 2.4 s is 80% of the 3 s stream.
    EXPECT_GE(took, 2.4);
    EXPECT_LT(took, 8.0) << out;
  }
  {
    SCOPED_TRACE("preview command");
    fx::gui::DecoderPage page;
    // 0x3F is the channel mask used to build the mix presets and is also set on the mixer.
    fx::gui::SelectMixProfile(1, fx::gui::ComputeMixPresets(0x3F), &page);
    fx::gui::MixerSettings mixer;
    mixer.channelMask = 0x3F;
    const std::optional<std::string> command =
        fx::gui::BuildPreviewCommand(source_, fx::gui::DecoderParamText(page, &mixer, nullptr, true));
    ASSERT_TRUE(command);
    host_->abortFlag = 0;
    std::atomic<int32_t> result{-1};
    std::atomic<bool> done{false};
    const Clock::time_point start = Clock::now();
    // Runs the command on its own thread so the test can time it and abort it.
    std::thread player([&] {
      result = DoStringCommand_DLL(command->c_str());
      done = true;
    });
    while (!done && Clock::now() - start < std::chrono::seconds(12)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double took = Seconds(Clock::now() - start);
    RecordProperty("preview_command_seconds", std::to_string(took));
    const bool ended = done;
    // Aborting an unfinished command lets player.join() return instead of hanging the test.
    if (!ended) AbortCommand_DLL();  // the preview's Stop
    player.join();
    EXPECT_TRUE(ended) << "still playing after " << took << " s";
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(took, 2.4);
  }
}

}  // namespace

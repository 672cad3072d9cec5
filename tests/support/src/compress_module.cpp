// Compress modules under test and the test signal.
#include "ferrox/test/compress_module.h"

#include <cmath>
#include <cstdio>

#include "ferrox/unique_file.h"
#include "ferrox/wavfile.h"

namespace fx::test {

// Each (source, target) pair the module passes to the frequency callback is appended here, in call
// order.
std::vector<std::pair<int32_t, int32_t>> LoadedModule::frequency_calls;
// When this is nonzero, the callback forces this rate through SetRate. When it is zero, the
// callback only records the call.
int32_t LoadedModule::rate_override = 0;
// This is set only while EncodeWith runs, so a callback made outside an encode never calls
// SetRate.
EncoderSettings *LoadedModule::settings_for_check = nullptr;
CompressModule *LoadedModule::current = nullptr;

namespace {
// The callback takes no context argument, so it reaches the module and its settings through the
// static members above. Both must be set, as well as rate_override, before it calls SetRate.
void FrequencyCheck(int32_t source_rate, int32_t target_rate) {
  LoadedModule::frequency_calls.emplace_back(source_rate, target_rate);
  if (LoadedModule::rate_override != 0 && LoadedModule::settings_for_check && LoadedModule::current)
    LoadedModule::current->SetRate(LoadedModule::settings_for_check, 1, LoadedModule::rate_override);
}
int32_t g_priorityUnused;
}  // namespace

// Each early return leaves the module neither stored in record_ nor made current.
LoadedModule::LoadedModule(const std::string &path) {
  if (!lib_.Open(path)) return;
  auto reg = lib_.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
  if (reg == nullptr) return;
  CompressModule *m = reg();
  // Modules reporting a version below FX_COMPRESS_VERSION are refused.
  if (m == nullptr || m->version < FX_COMPRESS_VERSION) return;
  // The library handle and the frequency callback are installed before Init runs.
  m->hDllInstance = lib_.Handle();
  m->FrequencyCheck = &FrequencyCheck;
  m->SetQuiet(0);
  m->Init();
  // The priority pointer is optional, and it is written only when the module provides one.
  if (m->priority) *m->priority = 0;
  (void)g_priorityUnused;
  record_ = m;
  // This makes the new module the target of FrequencyCheck, replacing any module loaded earlier.
  current = m;
}

// Quit is called only for a module that loaded. `current` is cleared only if it still points at
// this module, so a module loaded later stays current.
LoadedModule::~LoadedModule() {
  if (record_) record_->Quit();
  if (current == record_) current = nullptr;
}

// Returns -1 when Parse fails, Open's nonzero code when Open fails, 9 when a write fails, and
// otherwise 0. For example, with a 4096-byte block and 10000 bytes of PCM, WriteBlock takes 8192
// bytes and WriteLast takes the remaining 1808. WriteLast is skipped when the PCM size is an exact
// multiple of the block size.
int32_t EncodeWith(CompressModule *m, const std::string &params, const WAVEFORMATEX &source,
                   const std::vector<uint8_t> &pcm, const std::string &out, int32_t *block_size) {
  EncoderSettings *settings = nullptr;
  int32_t changed = 0;
  if (!m->Parse(params.c_str(), &settings, &changed)) return -1;
  // This is set before Open, so a frequency callback during Open or the writes can apply
  // rate_override to these settings.
  LoadedModule::settings_for_check = settings;
  int32_t flag = 0;
  int32_t rc = m->Open(out.c_str(), settings, &source, &flag);
  if (rc == 0) {
    const int32_t bs = m->BlockSize();
    if (block_size) *block_size = bs;
    size_t pos = 0;
    while (pcm.size() - pos >= static_cast<size_t>(bs)) {
      if (m->WriteBlock(pcm.data() + pos) != 0) {
        rc = 9;
        break;
      }
      pos += bs;
    }
    if (rc == 0 && pos < pcm.size() && m->WriteLast(pcm.data() + pos, int32_t(pcm.size() - pos)) != 0) rc = 9;
    // Close runs only for a successful Open, whether or not the writes failed.
    m->Close();
  }
  // This is cleared before the settings are freed, so the callback never sees freed settings.
  LoadedModule::settings_for_check = nullptr;
  m->FreeSettings(&settings);
  return rc;
}

// The module writes into the zero-filled buffer through the pointer it is handed, and the text is
// read up to the first NUL.
std::string ParamStringOf(CompressModule *m, EncoderSettings *settings) {
  std::vector<char> text(FX_PARAM_STRING_BUFFER, '\0');
  char *p = text.data();
  m->ToParamString(settings, &p);
  return text.data();
}

std::string ShortDescOf(CompressModule *m, EncoderSettings *settings) {
  std::vector<char> text(256, '\0');
  char *p = text.data();
  m->ShortDesc(settings, &p);
  return text.data();
}

// The 0.6 + 0.4·sin envelope swings between 0.2 and 1.0, so the 330 Hz tone peaks at 0.35. The
// right channel uses 523 Hz under a 1.1 Hz envelope instead.
double SignalLeft(double t) {
  return 0.35 * std::sin(2 * M_PI * 330 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t));
}
double SignalRight(double t) {
  return 0.35 * std::sin(2 * M_PI * 523 * t) * (0.6 + 0.4 * std::cos(2 * M_PI * 1.1 * t));
}
double SignalMono(double t) { return 0.5 * (SignalLeft(t) + SignalRight(t)); }

// The frame count is truncated: 0.5 s at 44100 Hz gives 22050 frames. The fixed seed makes every
// run produce the same bytes.
std::vector<uint8_t> MakePcm(const WAVEFORMATEX &format, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * format.nSamplesPerSec);
  std::vector<uint8_t> pcm;
  pcm.reserve(frames * format.nBlockAlign);
  uint32_t seed = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / format.nSamplesPerSec;
    for (int c = 0; c < format.nChannels; ++c) {
      // plus white noise at -26 dB: pure tones would be too easy for ABR
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed are scaled to [0, 1), then to [-1, 1), then times 0.05. The
      // signal therefore stays within ±0.4, well inside full scale.
      const double noise = 0.05 * (double(seed >> 8) / double(1u << 24) * 2 - 1);
      const double v = noise + (format.nChannels == 1 ? SignalMono(t) : (c == 0 ? SignalLeft(t) : SignalRight(t)));
      // 8-bit samples are unsigned around 128; for example, v = 0.4 gives 179. 16-bit samples are
      // signed and written low byte first.
      if (format.wBitsPerSample == 8) {
        pcm.push_back(static_cast<uint8_t>(std::lround(128 + 127 * v)));
      } else {
        const int16_t s = static_cast<int16_t>(std::lround(32767 * v));
        pcm.push_back(static_cast<uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return pcm;
}

// Returns false if the file cannot be opened, the header cannot be written, or the PCM cannot be
// written in full. Otherwise it returns the result of closing the file.
bool WriteSignalWav(const std::string &path, const WAVEFORMATEX &format, double seconds) {
  const std::vector<uint8_t> pcm = MakePcm(format, seconds);
  fx::platform::UniqueFile wav(std::fopen(path.c_str(), "wb"));
  if (!wav || !fx::wavfile::WriteWavHeader(&format, wav.get())) return false;
  if (std::fwrite(pcm.data(), 1, pcm.size(), wav.get()) != pcm.size()) return false;
  fx::wavfile::FinishWavHeader(&format, wav.get());
  return fx::platform::CloseFile(wav);
}

}  // namespace fx::test

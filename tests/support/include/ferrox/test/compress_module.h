// Compress modules under test: loaded the way the engine loads them and fed
// PCM the way the engine's conversion sink does, and the test signal they
// encode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/pcmformat.h"
#include "ferrox/plugin_abi.h"

namespace fx::test {

// PCM format records of the converter (block align, bytes per second).
using fx::pcmconv::MakePcmFormat;

// A compress module loaded as the engine loads it: library handle, frequency
// check and priority written into the record, SetQuiet(0), Init.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string &path);
  ~LoadedModule();
  CompressModule *operator->() const { return record_; }
  CompressModule *Record() const { return record_; }
  fx::platform::DynLib &Lib() { return lib_; }
  bool Ok() const { return record_ != nullptr; }

  // Frequency-check calls seen (source rate, target rate); when
  // rate_override is set, the check calls SetRate(settings_for_check, ...).
  static std::vector<std::pair<int32_t, int32_t>> frequency_calls;
  static int32_t rate_override;
  static EncoderSettings *settings_for_check;
  static CompressModule *current;

 private:
  fx::platform::DynLib lib_;
  CompressModule *record_ = nullptr;
};

// Parses `params`, opens `out`, hands `pcm` over in BlockSize() blocks and the
// rest through WriteLast, closes. Returns Open's result (or -1 when Parse
// fails); *block_size gets BlockSize().
int32_t EncodeWith(CompressModule *m, const std::string &params, const WAVEFORMATEX &source,
                   const std::vector<uint8_t> &pcm, const std::string &out, int32_t *block_size = nullptr);

// The module's ToParamString and ShortDesc texts of a settings record.
std::string ParamStringOf(CompressModule *m, EncoderSettings *settings);
std::string ShortDescOf(CompressModule *m, EncoderSettings *settings);

// Test signal: distinct modulated tones on the left and right channel; the
// mono form is their mean. Value at time t in seconds, full scale 1.
double SignalLeft(double t);
double SignalRight(double t);
double SignalMono(double t);

// `seconds` of the test signal with low white noise as PCM of the given
// format (8-bit unsigned, 16-bit signed; mono carries SignalMono).
std::vector<uint8_t> MakePcm(const WAVEFORMATEX &format, double seconds);

// Writes `seconds` of the test signal (MakePcm) as a WAV file of `format`;
// false when the file cannot be written.
bool WriteSignalWav(const std::string &path, const WAVEFORMATEX &format, double seconds);

// A compress module in the program folder, e.g. CompressModulePath("Loudex").
inline std::string CompressModulePath(const std::string &name) {
  return std::string(FX_BIN_DIR) + "plugins/out/" + name + ".so";
}

}  // namespace fx::test

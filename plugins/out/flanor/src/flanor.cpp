// Flanor: the FLAC compress module. Encodes the PCM the engine delivers,
// losslessly, through libFLAC (FlacWriter) at the source's rate and channel
// count, with the chosen compression level and sample size.
#include <string>
#include <vector>

#include "ferrox/compress.h"
#include "ferrox/encoder_module.h"
#include "ferrox/plugin_abi.h"
#include "flac_settings.h"
#include "flac_writer.h"

namespace fx::flanor {
namespace {

// List positions are the levels themselves: GuiShow selects s.level directly and GuiRead stores
// the selection as the level.
constexpr const char *kLevelItems[] = {"0 - Fastest", "1", "2", "3", "4", "5 - Default", "6", "7", "8 - Smallest"};

// Bundles the settings type, the writer type, the texts and the GUI hooks as static members for
// compress::EncoderModule<Module>, whose Record() is what RegisterCompressModule returns.
struct Module {
  using Settings = FlacSettings;
  using Writer = FlacWriter;
  static constexpr const char *kDescription = "FLAC lossless compression module v1.00 (libFLAC)";
  static constexpr const char *kExtension = "FLAC";
  static constexpr const char *kTypeDescription = "FLAC lossless audio file (*.flac)";
  static constexpr const char *kCodec = "FLAC encoder";
  // 16384 frames: 65536 bytes of 16-bit stereo.
  static constexpr int32_t kBlockFrames = 16384;

  // The qualified flanor:: names reach the free functions in flac_settings.cpp; unqualified, these
  // calls would name the members themselves.
  static Settings Defaults() { return flanor::Defaults(); }
  static bool Parse(const char *text, const Settings &base, Settings *out, bool *changed) {
    return flanor::Parse(text, base, out, changed);
  }
  static std::string ShortDesc(const Settings &s) { return flanor::ShortDesc(s); }
  static std::string ToParamString(const Settings &s) { return flanor::ToParamString(s); }
  static const compress::PresetTable &Presets() { return flanor::Presets(); }

  // The examples use the same "l:%d b:%d" form that ToParamString produces and Parse accepts.
  static const char *HelpText() {
    return " FLAC lossless compression module\n"
           " --------------------------------\n"
           " Parameter string: L:<value> B:<value> (any order, any case)\n"
           "   L - compression level, 0 (fastest) to 8 (smallest file) (default 5)\n"
           "   B - bits per sample in the file, 16 or 24 (default 16); 24 keeps\n"
           "       the decoder's precision\n"
           " The file keeps the sample rate and the channels of the source; the\n"
           " decoded samples are the source's, bit for bit.\n"
           " A key left out keeps its default.\n"
           " Example (default level, 16 bit):\n"
           "   -encparam \"l:5 b:16\"\n"
           " Example (smallest file, 24 bit):\n"
           "   -encparam \"l:8 b:24\"\n";
  }

  static void GuiFill(EncoderControls *controls) {
    FxControlSetText(controls->label1, "Compression level:");
    compress::PanelFill(controls->list1, std::vector<std::string>(std::begin(kLevelItems), std::end(kLevelItems)),
                        true);
    FxControlSetText(controls->label2, "Bits per sample:");
    compress::PanelFill(controls->list2, compress::FormatItems("%d bit", kBits, kBitsCount), true);
    FxControlSetText(controls->label3, "Sample rate:");
    // Rate and channels always follow the source, so these lists hold one fixed entry that is
    // selected at once.
    compress::PanelFill(controls->list3, {"As the source"}, false);
    FxControlSelect(controls->list3, 0);
    FxControlSetText(controls->label4, "Channels:");
    compress::PanelFill(controls->list4, {"As the source"}, false);
    FxControlSelect(controls->list4, 0);
  }
  static void GuiShow(EncoderControls *controls, const Settings &s) {
    FxControlSelect(controls->list1, s.level);
    // IndexOf turns the bit count into its position in kBits: 16 gives 0 and 24 gives 1.
    FxControlSelect(controls->list2, compress::IndexOf(kBits, kBitsCount, s.bits));
  }
  static void GuiRead(EncoderControls *controls, Settings &s) {
    const int32_t level = FxControlGetSelection(controls->list1);
    // A selection outside 0..8, such as a negative one, leaves the level unchanged.
    if (level >= kMinLevel && level <= kMaxLevel) s.level = level;
    const int32_t bits = FxControlGetSelection(controls->list2);
    // The selection is a list index mapped back through kBits: index 1 gives 24 bits.
    if (bits >= 0 && static_cast<size_t>(bits) < kBitsCount) s.bits = kBits[bits];
  }

  // The file keeps the source's rate: nothing to convert.
  static int32_t FileRate(const WAVEFORMATEX &source) { return static_cast<int32_t>(source.nSamplesPerSec); }
  static std::string OpenNote(const Settings &s, const WAVEFORMATEX &source) {
    // A note appears only when integer PCM is widened, e.g. 16-bit input with b:24. Float input,
    // or a file size not above the source's, gives no note.
    if (s.bits <= source.wBitsPerSample || source.wFormatTag != FX_WAVE_FORMAT_PCM) return {};
    return "The input has " + std::to_string(source.wBitsPerSample) + "-bit samples: the " + std::to_string(s.bits) +
           "-bit FLAC file holds them unchanged, without further precision.";
  }
};

}  // namespace
}  // namespace fx::flanor

FX_EXPORT CompressModule *RegisterCompressModule() {
  return fx::compress::EncoderModule<fx::flanor::Module>::Record();
}

// The PCM the module wants from the decoder: 32-bit samples for a 24-bit
// file, so it holds the decoder's precision rather than 16 bits moved up.
FX_EXPORT int32_t FxSourceBits(EncoderSettings *settings) {
  const auto *s = fx::compress::SettingsData<fx::flanor::FlacSettings>(settings);
  // When the record has no settings data, this falls back to 16-bit PCM, the same as for 16-bit
  // files.
  return s != nullptr && s->bits == 24 ? 32 : 16;
}

FX_COMPRESS_STANDARD_EXPORTS()

// Opalon: the Opus compress module. Encodes the PCM the engine delivers into
// an Ogg Opus file through libopusenc (OpusWriter): 48 kHz (resampled when
// the source has another rate), the source's channels, the chosen bit rate
// and rate control.
#include <string>
#include <vector>

#include "ferrox/compress.h"
#include "ferrox/encoder_module.h"
#include "ferrox/plugin_abi.h"
#include "opus_settings.h"
#include "opus_writer.h"

namespace fx::opalon {
namespace {

// The rate-control list, in Mode order.
constexpr const char *kModeItems[] = {"Opus: variable bitrate (VBR)", "Opus: constrained VBR",
                                      "Opus: constant bitrate (CBR)"};

// Bundle of static hooks that compress::EncoderModule is instantiated with in
// RegisterCompressModule. It holds no state, and the settings work is forwarded to the
// opus_settings functions.
struct Module {
  using Settings = OpusSettings;
  using Writer = OpusWriter;
  static constexpr const char *kDescription = "Opus compression module v1.00 (Ogg Opus, libopusenc)";
  static constexpr const char *kExtension = "OPUS";
  static constexpr const char *kTypeDescription = "Ogg Opus file (*.opus)";
  static constexpr const char *kCodec = "Opus encoder";
  // 16384 frames: 65536 bytes of 16-bit stereo.
  static constexpr int32_t kBlockFrames = 16384;

  static Settings Defaults() { return opalon::Defaults(); }
  static bool Parse(const char *text, const Settings &base, Settings *out, bool *changed) {
    return opalon::Parse(text, base, out, changed);
  }
  static std::string ShortDesc(const Settings &s) { return opalon::ShortDesc(s); }
  static std::string ToParamString(const Settings &s) { return opalon::ToParamString(s); }
  static const compress::PresetTable &Presets() { return opalon::Presets(); }

  // The keys and ranges listed match what opalon::Parse accepts: B from 32 to 512 and V from 0 to
  // 2.
  static const char *HelpText() {
    return " Opus compression module (Ogg Opus)\n"
           " ----------------------------------\n"
           " Parameter string: B:<value> V:<value> (any order, any case)\n"
           "   B - bit rate, 32 to 512 kbit/s (default 128)\n"
           "   V - rate control: 0 - variable bitrate (VBR), 1 - constrained VBR,\n"
           "       2 - constant bitrate (CBR) (default 0)\n"
           " The file plays at 48000 Hz (other source rates are resampled) and keeps\n"
           " the channels of the source.\n"
           " A key left out keeps its default.\n"
           " Example (VBR, 128 kbit/s):\n"
           "   -encparam \"b:128 v:0\"\n"
           " Example (CBR, 256 kbit/s):\n"
           "   -encparam \"b:256 v:2\"\n";
  }

  // A selected index in the first list is the mode value itself, and in the second list it is an
  // index into kPanelBitrates, which is what GuiRead relies on. The rate and channel lists hold
  // one fixed item each and are preselected, because neither is a setting.
  static void GuiFill(EncoderControls *controls) {
    FxControlSetText(controls->label1, "Compression:");
    compress::PanelFill(controls->list1, std::vector<std::string>(std::begin(kModeItems), std::end(kModeItems)),
                        true);
    FxControlSetText(controls->label2, "Bitrate:");
    compress::PanelFill(controls->list2, compress::FormatItems("%d kbit/s", kPanelBitrates, kPanelBitrateCount),
                        true);
    FxControlSetText(controls->label3, "Sample rate:");
    compress::PanelFill(controls->list3, compress::FormatItems("%d Hz", &kOpusRate, 1), false);
    FxControlSelect(controls->list3, 0);
    FxControlSetText(controls->label4, "Channels:");
    compress::PanelFill(controls->list4, {"As the source"}, false);
    FxControlSelect(controls->list4, 0);
  }
  static void GuiShow(EncoderControls *controls, const Settings &s) {
    FxControlSelect(controls->list1, s.mode);
    // A bit rate the list lacks shows no selection and is kept.
    FxControlSelect(controls->list2, compress::IndexOf(kPanelBitrates, kPanelBitrateCount, s.bitrate));
  }
  // A selection outside the lists, such as a negative index, leaves that field as it was.
  static void GuiRead(EncoderControls *controls, Settings &s) {
    const int32_t mode = FxControlGetSelection(controls->list1);
    if (mode >= kVbr && mode <= kCbr) s.mode = mode;
    const int32_t kbps = FxControlGetSelection(controls->list2);
    if (kbps >= 0 && static_cast<size_t>(kbps) < kPanelBitrateCount) s.bitrate = kPanelBitrates[kbps];
  }

  // The encoder resamples to 48 kHz itself: the check only reports.
  static int32_t FileRate(const WAVEFORMATEX &) { return kOpusRate; }
  static std::string OpenNote(const Settings &, const WAVEFORMATEX &) { return {}; }
};

}  // namespace
}  // namespace fx::opalon

// The returned record comes from the EncoderModule instantiation for Module.
FX_EXPORT CompressModule *RegisterCompressModule() {
  return fx::compress::EncoderModule<fx::opalon::Module>::Record();
}

FX_COMPRESS_STANDARD_EXPORTS()

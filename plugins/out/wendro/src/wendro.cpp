// Wendro: the WMA compress module. Encodes through libavcodec's wmav2 encoder
// into an ASF file (WmaWriter). What this encoder cannot do is reported to
// the host as a warning when it matters: it has no preprocessing pass (a
// two-pass encoding runs as one pass), no quality-based VBR (a fixed quality
// -> bitrate mapping, constant bitrate) and there is no Windows Media DRM
// (the rights are kept in the settings; the file is written unprotected).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/compress.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/settings_store.h"
#include "wma_settings.h"
#include "wma_writer.h"

namespace fx::wendro {
namespace {

using fx::wendro::WmaSettings;

// Open rounds the block size up to a whole number of seconds of source bytes, never below this.
constexpr int32_t kMinBlockBytes = 8192;
// Only printed in hex inside the note Open writes when no codec format matches.
constexpr uint32_t NS_E_AUDIO_CODEC_NOT_INSTALLED = 0xC00D0BC2u;

// Open's results (message ids of the engine).
constexpr int32_t kResultInvalid = 5;
// Returned when the quality row is missing, the writer fails to open, or Close finds a failed
// write or a failed Finish.
constexpr int32_t kResultWriterFailed = 9;
// Returned when FindCodecFormat has no format for the wanted rate, channels and bitrate.
constexpr int32_t kResultNoFormat = 10;

// The single module state that all record entries share; Open resets the per-file fields before
// each output.
struct ModuleState {
  compress::SettingsStore<WmaSettings> settings{&fx::wendro::Defaults};
  int32_t quiet = 0;
  // Open sets it from Passes, and zeroes it on every failure and when two passes were asked for.
  // Close decrements it and TwoPass reports whether it is nonzero.
  int32_t passes = 0;          // pass counter, 0 to 2
  // Set by Open and returned by BlockSize; WriteBlock writes exactly this many bytes per block.
  int32_t block_size = 0;
  WAVEFORMATEX source{};       // the PCM that arrives
  std::string output;
  // Once set, WriteSamples refuses all later data, and Close abandons the file instead of
  // finishing it.
  bool failed = false;         // a write failed: the file is incomplete
  fx::wendro::WmaWriter writer;
};

ModuleState g_state;
// WriteBlock calls AfterBlock only after a successful block; its Cell is placed in g_record.
compress::Throttle g_throttle(20);

// What this encoder cannot do, or why a write failed: a warning for the host,
// unless the engine asked for quiet.
void Note(const std::string &text) {
  // A nonzero quiet value from SetQuiet silences every note.
  if (g_state.quiet == 0) compress::ReportWarning(text + "\n");
}

// The bitrate is in bits per second, so 64000, 44100, 2 reads "64 kbit/s, 44100 Hz, Stereo"; any
// channel count other than 1 reads as Stereo.
std::string Describe(int32_t bitrate, int32_t rate, int32_t channels) {
  return std::to_string(bitrate / 1000) + " kbit/s, " + std::to_string(rate) + " Hz, " +
         (channels == 1 ? "Mono" : "Stereo");
}

// The panel's working settings, which ReadPanel, GuiNotify and Advanced edit in place.
WmaSettings &Panel() { return g_state.settings.Panel(); }

// ---- Record entries -------------------------------------------------------------

void Init() { g_state.settings.CreateDefaults(); }

// Resets the pass counter and the output name and frees the stored settings, so a later Init
// starts from fresh defaults.
void Quit() {
  // An output that was never closed is abandoned, not finished.
  if (g_state.writer.IsOpen()) g_state.writer.Abandon();
  g_state.passes = 0;
  g_state.settings.FreeAll();
  g_state.output.clear();
}

void GuiSet(EncoderControls *controls, EncoderSettings *settings);

// Lists 1 and 4 are fixed here. Lists 2 and 3 depend on the compression type and are filled by
// GuiSet, which must run after ResetPanel.
void GuiInit(EncoderControls *controls) {
  if (controls == nullptr) return;
  FxControlSetText(controls->label1, "Compression:");
  compress::PanelFill(controls->list1,
                {"Windows Media: constant bitrate", "Windows Media: quality based VBR",
                 "Windows Media: constrained 2-pass VBR"},
                true);
  FxControlSelect(controls->list1, 0);
  FxControlSetText(controls->label3, "Sample rate:");
  FxControlSetText(controls->label4, "Channels:");
  compress::PanelFill(controls->list4, {"Mono (1 channel)", "Stereo (2 channels)"}, true);
  FxControlEnable(controls->extra, 0);
  g_state.settings.ResetPanel();
  GuiSet(controls, g_state.settings.PanelRecord());
}

// Panel type: 0 CBR, 1 VBR with a quality, 2 VBR without.
int32_t PanelType(const WmaSettings &s) { return s.vbr == 0 ? 0 : s.quality != 0 ? 1 : 2; }

// Rebuilds the bitrate or quality list and the rate list for the current type. CBR offers kRates,
// and both VBR types offer kVbrRates. It then selects the entries that match the stored values.
void GuiSet(EncoderControls *controls, EncoderSettings *settings) {
  if (controls == nullptr) return;
  g_state.settings.ShowInPanel(settings);
  const WmaSettings s = Panel();
  const int32_t type = PanelType(s);
  int32_t item = -1, rate = -1;
  switch (type) {
    case 0:
      FxControlSetText(controls->label2, "Bitrate:");
      compress::PanelFill(controls->list2,
                    compress::FormatItems("%d kbit/s", fx::wendro::kCbrBitrates, fx::wendro::kCbrBitrateCount), true);
      compress::PanelFill(controls->list3, compress::FormatItems("%d Hz", fx::wendro::kRates, fx::wendro::kRateCount), true);
      // Stored bitrates are in bits per second and the lists in kbit/s, so 64000 is looked up as
      // 64.
      item = compress::IndexOf(fx::wendro::kCbrBitrates, fx::wendro::kCbrBitrateCount, s.bitrate / 1000);
      rate = compress::IndexOf(fx::wendro::kRates, fx::wendro::kRateCount, s.frequency);
      break;
    case 1:
      FxControlSetText(controls->label2, "Quality level:");
      compress::PanelFill(controls->list2, compress::FormatItems("%d%%", fx::wendro::kQualities, fx::wendro::kQualityCount), true);
      item = compress::IndexOf(fx::wendro::kQualities, fx::wendro::kQualityCount, s.quality);
      break;
    default:
      FxControlSetText(controls->label2, "Average bitrate:");
      compress::PanelFill(controls->list2,
                    compress::FormatItems("%d kbit/s", fx::wendro::kVbrBitrates, fx::wendro::kVbrBitrateCount), true);
      item = compress::IndexOf(fx::wendro::kVbrBitrates, fx::wendro::kVbrBitrateCount, s.bitrate / 1000);
      break;
  }
  if (type != 0) {
    compress::PanelFill(controls->list3, compress::FormatItems("%d Hz", fx::wendro::kVbrRates, fx::wendro::kVbrRateCount), true);
    rate = compress::IndexOf(fx::wendro::kVbrRates, fx::wendro::kVbrRateCount, s.frequency);
  }
  FxControlSelect(controls->list1, type);
  FxControlSelect(controls->list2, item);
  FxControlSelect(controls->list3, rate);
  // Channels 1 or 2 map to list index 0 or 1.
  FxControlSelect(controls->list4, s.channels - 1);
}

// Reads the panel's selections into the panel settings.
void ReadPanel(EncoderControls *controls) {
  WmaSettings &s = Panel();
  const int32_t type = FxControlGetSelection(controls->list1);
  const int32_t item = FxControlGetSelection(controls->list2);
  const int32_t rate = FxControlGetSelection(controls->list3);
  // An index outside the list, such as no selection, leaves the field as it was. A scale of 1000
  // turns a list entry of 128 kbit/s into 128000.
  auto pick = [](const int32_t *list, size_t count, int32_t index, int32_t &field, int32_t scale) {
    if (index >= 0 && static_cast<size_t>(index) < count) field = list[index] * scale;
  };
  switch (type) {
    case 0:
      // Only vbr is cleared, so an earlier quality stays in the settings.
      s.vbr = 0;
      pick(fx::wendro::kCbrBitrates, fx::wendro::kCbrBitrateCount, item, s.bitrate, 1000);
      pick(fx::wendro::kRates, fx::wendro::kRateCount, rate, s.frequency, 1);
      break;
    case 1:
      s.vbr = 1;
      pick(fx::wendro::kQualities, fx::wendro::kQualityCount, item, s.quality, 1);
      pick(fx::wendro::kVbrRates, fx::wendro::kVbrRateCount, rate, s.frequency, 1);
      break;
    case 2:
      s.vbr = 1;
      // A zero quality is what PanelType reads as type 2.
      s.quality = 0;
      pick(fx::wendro::kVbrBitrates, fx::wendro::kVbrBitrateCount, item, s.bitrate, 1000);
      pick(fx::wendro::kVbrRates, fx::wendro::kVbrRateCount, rate, s.frequency, 1);
      break;
    default:
      break;
  }
  const int32_t channels = FxControlGetSelection(controls->list4);
  // Any other selection keeps the stored channel count.
  if (channels == 0 || channels == 1) s.channels = channels + 1;
}

// Reads the controls into the panel settings first, so the new record holds what is shown.
void GuiGet(EncoderControls *controls, EncoderSettings **settings) {
  if (controls != nullptr) ReadPanel(controls);
  if (settings != nullptr) *settings = g_state.settings.NewRecord(Panel());
}

int32_t GuiNotify(EncoderControls *controls, int32_t which) {
  if (controls == nullptr) return 0;
  WmaSettings &s = Panel();
  switch (which) {
    case 0:  // compression type
      // Switching to a VBR type loads its own starting values, since the CBR values need not suit
      // it. Switching to CBR keeps the current bitrate and rate.
      switch (FxControlGetSelection(controls->list1)) {
        case 0:
          s.vbr = 0;
          break;
        case 1:
          s.vbr = 1;
          s.quality = 75;
          s.frequency = 44100;
          s.channels = 2;
          break;
        case 2:
          s.vbr = 1;
          s.quality = 0;
          s.bitrate = 64000;
          s.frequency = 44100;
          s.channels = 2;
          break;
        default:
          break;
      }
      break;
    case 1:  // bitrate or quality
      ReadPanel(controls);
      if (s.vbr != 0)
        fx::wendro::CorrectVbr(s);
      else
        fx::wendro::CorrectPanelCbr(s, fx::wendro::PanelChange::Bitrate);
      break;
    case 2:  // sample rate
      ReadPanel(controls);
      if (s.vbr != 0)
        fx::wendro::CorrectVbr(s, true);
      else
        fx::wendro::CorrectPanelCbr(s, fx::wendro::PanelChange::Rate);
      break;
    case 3:  // channels
      ReadPanel(controls);
      // Only CBR is corrected on a channel change; VBR keeps the picked channels as they are.
      if (s.vbr == 0) fx::wendro::CorrectPanelCbr(s, fx::wendro::PanelChange::Channels);
      break;
    default:
      break;
  }
  // Redraws from the panel record, so the lists follow a changed type and show any corrected
  // values.
  GuiSet(controls, g_state.settings.PanelRecord());
  return 0;
}

// "WMA DRM Settings": 1004 switches DRM; 1000-1002 follow it; 1003 stays
// disabled.
enum { kIdPlay = 1000, kIdCopyNonSdmi = 1001, kIdCopyCd = 1002, kIdOneTime = 1003, kIdEnableDrm = 1004 };

// Looks the checkboxes up by id, not by position. Only the three rights 1000 to 1002 follow the
// DRM switch.
void OnDrmToggle(FxDialog *dialog, int32_t id) {
  if (dialog == nullptr || id != kIdEnableDrm) return;
  int32_t on = 0;
  for (int32_t i = 0; i < dialog->count; ++i)
    if (dialog->checks[i].id == kIdEnableDrm) on = dialog->checks[i].checked;
  for (int32_t i = 0; i < dialog->count; ++i)
    if (dialog->checks[i].id >= kIdPlay && dialog->checks[i].id <= kIdCopyCd) dialog->checks[i].enabled = on;
}

int32_t Advanced(FxHwnd) {
  WmaSettings &s = Panel();
  // The rights boxes start enabled only while DRM is on; the one-time box is always shown
  // disabled.
  const int32_t on = s.drm != 0 ? 1 : 0;
  auto has = [&](int32_t bit) { return (s.rights & bit) != 0 ? 1 : 0; };
  FxDialogCheck checks[5] = {
      {kIdEnableDrm, "Enable DRM protection", on, 1},
      {kIdPlay, "Allow playing the content without restriction", has(fx::wendro::kRightPlayback), on},
      {kIdCopyNonSdmi,
       "Allow copying the content to a device not compliant with the Secure Digital Music Initiative (SDMI)",
       has(fx::wendro::kRightCopyNonSdmi), on},
      {kIdCopyCd, "Allow copying the content to a CD", has(fx::wendro::kRightCopyCd), on},
      {kIdOneTime, "Allow playing the content one time only", has(fx::wendro::kRightOneTime), 0},
  };
  FxDialog dialog{"WMA DRM Settings", nullptr, 5, checks, &OnDrmToggle, nullptr};
  // Any result other than 1 leaves rights and drm untouched and returns 0.
  if (compress::ShowDialog(&dialog) != 1) return 0;
  // Rights the dialog does not show (d, t, n) are kept.
  constexpr int32_t kShown =
      fx::wendro::kRightPlayback | fx::wendro::kRightCopyNonSdmi | fx::wendro::kRightCopyCd | fx::wendro::kRightOneTime;
  // Keeps every stored bit outside kShown, then sets the shown rights from the boxes in their
  // array order. Rights are stored even when DRM is switched off.
  int32_t rights = s.rights & ~kShown;
  if (checks[1].checked) rights |= fx::wendro::kRightPlayback;
  if (checks[2].checked) rights |= fx::wendro::kRightCopyNonSdmi;
  if (checks[3].checked) rights |= fx::wendro::kRightCopyCd;
  if (checks[4].checked) rights |= fx::wendro::kRightOneTime;
  s.rights = rights;
  s.drm = checks[0].checked ? 1 : 0;
  return 1;
}

void GetDefault(EncoderSettings **settings) { g_state.settings.GetDefault(settings); }

// An empty entry that fills its slot in g_record.
void ReservedEntry() {}

void ShortDesc(EncoderSettings *settings, char **text) {
  compress::WriteDescription(settings, text, compress::kShortDescBuffer, &fx::wendro::ShortDesc);
}

void ToParamString(EncoderSettings *settings, char **text) {
  compress::WriteDescription(settings, text, compress::kParamStringBuffer, &fx::wendro::ToParamString);
}

int32_t Parse(const char *text, EncoderSettings **settings, int32_t *changed) {
  return g_state.settings.Parse(text, settings, changed, &fx::wendro::Parse);
}

// Declared ahead so Open can call the record's FrequencyCheck before the record is defined.
extern CompressModule g_record;

int32_t Close();

int32_t Open(const char *file, EncoderSettings *settings, const WAVEFORMATEX *source, int32_t *flag) {
  // The flag is cleared and the previous output is dropped before any check, so even a rejected
  // Open leaves no open writer.
  if (flag != nullptr) *flag = 0;
  // An earlier output that was never closed is abandoned.
  if (g_state.writer.IsOpen()) g_state.writer.Abandon();
  g_state.passes = 0;
  g_state.failed = false;
  const WmaSettings *data = compress::SettingsData<WmaSettings>(settings);
  if (file == nullptr || data == nullptr || source == nullptr) return kResultInvalid;
  if (g_record.FrequencyCheck != nullptr)
    g_record.FrequencyCheck(static_cast<int32_t>(source->nSamplesPerSec), data->frequency);
  const WmaSettings s = *data;  // read after the check: it may change the rate

  const int32_t passes = fx::wendro::Passes(s);
  g_state.passes = passes;
  g_state.source = *source;
  // The source is treated as integer PCM and its derived fields are recomputed: 2 channels of 16
  // bits give a block align of 4 and 176400 bytes per second at 44100 Hz.
  g_state.source.wFormatTag = FX_WAVE_FORMAT_PCM;
  g_state.source.nBlockAlign = static_cast<uint16_t>(g_state.source.nChannels * g_state.source.wBitsPerSample / 8);
  g_state.source.nAvgBytesPerSec = g_state.source.nBlockAlign * g_state.source.nSamplesPerSec;
  g_state.source.cbSize = 0;

  // The codec format: the encoder has no quality-based VBR, so quality VBR
  // asks for the bitrate its quality maps to.
  const bool quality_vbr = fx::wendro::IsQualityVbr(s);
  // For quality VBR the target is the bitrate that QualityBitrate gives for this quality and
  // channel count; otherwise it is the stored bitrate.
  const int32_t wanted = quality_vbr ? fx::wendro::QualityBitrate(s.quality, s.channels) : s.bitrate;
  fx::wendro::CodecFormat format;
  // With no matching format no file is opened, and the zeroed pass counter makes TwoPass report
  // one pass.
  if (!fx::wendro::FindCodecFormat(s.frequency, s.channels, wanted, &format)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", NS_E_AUDIO_CODEC_NOT_INSTALLED);
    Note("The WMA encoder offers no format for " + Describe(wanted, s.frequency, s.channels) +
         " (NS_E_AUDIO_CODEC_NOT_INSTALLED, " + code + ").");
    g_state.passes = 0;
    return kResultNoFormat;
  }
  if (quality_vbr) {
    // The quality row is checked after a format was found, so an unknown quality at a valid rate
    // still fails here.
    if (!fx::wendro::HasQualityRow(s.frequency, s.quality)) {
      Note("No quality-based VBR format for " + std::to_string(s.quality) + "% quality at " +
           std::to_string(s.frequency) + " Hz.");
      g_state.passes = 0;
      return kResultWriterFailed;
    }
    Note("Quality-based VBR is not available in this encoder: " + std::to_string(s.quality) +
         "% quality is written at a constant " + std::to_string(wanted / 1000) + " kbit/s.");
  } else if (s.vbr != 0) {
    Note("Bitrate VBR is not available in this encoder: written at a constant " +
         std::to_string(wanted / 1000) + " kbit/s.");
  }
  if (s.drm != 0) {
    const std::string letters = fx::wendro::RightsLetters(s.rights);
    Note("Windows Media DRM is not available on this platform: the file is written without protection" +
         (letters.empty() ? std::string(".") : " (rights " + letters + " kept in the settings only)."));
  }

  std::string error;
  if (!g_state.writer.Open(file, format, g_state.source, &error)) {
    Note("WMA writer: " + error);
    g_state.passes = 0;
    return kResultWriterFailed;
  }
  // Kept so that Close can name the removed file in its note.
  g_state.output = file;
  if (passes == 2) {
    // The encoder offers no preprocessing pass: continue as one pass.
    Note("The WMA encoder has no preprocessing pass: the two-pass encoding runs as one pass.");
    // The local passes stays 2 only for this test; the counter is zeroed so TwoPass tells the
    // engine there is no second pass.
    g_state.passes = 0;
  }
  const int32_t per_second = static_cast<int32_t>(g_state.source.nAvgBytesPerSec);
  // Rounds 8192 up to whole seconds: 176400 bytes/s gives (8192 + 176399) / 176400 = 1 second, so
  // 176400; at 8000 bytes/s it is 2 seconds, so 16000. A zero byte rate falls back to 8192.
  g_state.block_size = per_second > 0 ? per_second * ((kMinBlockBytes + per_second - 1) / per_second) : kMinBlockBytes;
  return 0;
}

int32_t BlockSize() { return g_state.block_size; }

// Hands `bytes` bytes of PCM to the writer, which stamps the audio with its
// sample time (samples since Open).
bool WriteSamples(const void *buffer, int32_t bytes) {
  // After one failed write every later call returns false without reaching the writer.
  if (!g_state.writer.IsOpen() || g_state.failed) return false;
  if (!g_state.writer.Write(buffer, bytes)) {
    g_state.failed = true;
    return false;
  }
  return true;
}

int32_t WriteBlock(const void *block) {
  // A null block counts as a failure; the result is 1 for failure and 0 for success.
  if (block == nullptr || !WriteSamples(block, g_state.block_size)) return 1;
  g_throttle.AfterBlock();
  return 0;
}

int32_t WriteLast(const void *buffer, int32_t bytes) {
  // A last write of zero or negative bytes succeeds without writing anything.
  if (bytes <= 0) return 0;
  // A failed last write is reported: the file would lack its end.
  return buffer != nullptr && WriteSamples(buffer, bytes) ? 0 : 1;
}

int32_t Close() {
  // Without a preprocessing pass the counter never stands at 2 here: every
  // Close ends the final pass.
  if (g_state.passes > 0) --g_state.passes;
  // Nothing is open after a failed Open or a second Close, so this returns 0 without a note.
  if (!g_state.writer.IsOpen()) return 0;
  if (g_state.failed) {
    // The cause is read before the writer is abandoned, and failed is cleared so the next Open
    // starts clean.
    const std::string cause = g_state.writer.WriteErrorText();
    g_state.writer.Abandon();
    g_state.failed = false;
    Note("WMA writer: the output was not written completely and is removed: " + g_state.output +
         (cause.empty() ? "" : ": " + cause));
    return kResultWriterFailed;
  }
  std::string error;
  // A failed Finish is reported with the writer's error and returns the same code as a failed
  // write.
  if (!g_state.writer.Finish(&error)) {
    Note("WMA writer: " + error);
    return kResultWriterFailed;
  }
  return 0;
}

int32_t TwoPass() { return g_state.passes != 0 ? 1 : 0; }

const char *HelpText() {
  return " Windows Media 9 encoder with DRM support (v.099b)\n"
         "---------------------------------------------------\n"
         " <key>: <value> [<key>: <value> [<key>: <value> ...]\n"
         "\n"
         " V - compression: 0 - constant bitrate (CBR), 1 - one-pass quality based VBR,\n"
         "     2 - two-pass constrained VBR.\n"
         " Q - quality for one-pass VBR: 25, 50, 75, 90 or 98 percent.\n"
         " F - frequency, 8000 to 48000 Hz.\n"
         " B - bitrate, 5 to 320 kbit/s.\n"
         " D - DRM protection, followed by the rights: p - playback, s - copy to a device\n"
         "     not compliant with SDMI, c - copy to CD.\n"
         "\n"
         " Examples:\n"
         "   -encparam \"v:0 f:44100 b:64 c:2\"      CBR 64 kbit/s at 44100 Hz stereo (defaults)\n"
         "   -encparam \"b:160 d:pc\"                CBR 160 kbit/s, DRM allowing playback and CD copies\n"
         "   -encparam \"v:1 q:75 f:32000 c:1\"      quality VBR 75% at 32000 Hz mono\n"
         "   -encparam \"v:2 b:128 f:44100\"         two-pass VBR 128 kbit/s at 44100 Hz\n"
         "\n"
         " Notes: only some combinations of bitrate, frequency and channels are valid;\n"
         " other values are moved to the nearest valid one. In test mode the DRM\n"
         " letters psc are used.\n"
         " This build encodes with the wmav2 encoder: it offers 24 kbit/s and more,\n"
         " has no quality VBR and no second pass (these are written at a constant\n"
         " bitrate), and writes no DRM protection.\n";
}

// The preset table itself comes from fx::wendro::GetPreset.
int32_t GetTestPreset(TestPreset *preset, int32_t index) {
  return compress::GetPresetEntry(preset, index, &fx::wendro::GetPreset);
}

void SetQuiet(int32_t quiet) { g_state.quiet = quiet; }

// The middle argument is ignored; a record without settings data is left unchanged.
void SetRate(EncoderSettings *settings, int32_t, int32_t rate) {
  if (WmaSettings *s = compress::SettingsData<WmaSettings>(settings)) s->frequency = rate;
}

// The entry table the host calls through; the entries sit at the positions that CompressModule
// fixes, and the zero and null slots are entries this module does not supply.
CompressModule g_record = {
    FX_COMPRESS_VERSION,
    "WMA Encoder with DRM support v0.99 (Windows Media 9)",
    "WMA",
    "Windows Media file (*.wma)",
    1,
    0,
    0,
    nullptr,
    g_throttle.Cell(),
    Init,
    Quit,
    GuiInit,
    GuiSet,
    GuiGet,
    GuiNotify,
    Advanced,
    0,
    0,
    GetDefault,
    ReservedEntry,
    compress::NewSettings,
    compress::FreeSettings,
    ShortDesc,
    ToParamString,
    Parse,
    Open,
    BlockSize,
    WriteBlock,
    WriteLast,
    Close,
    HelpText,
    0,
    0,
    GetTestPreset,
    SetQuiet,
    nullptr,
    SetRate,
    TwoPass,
};

}  // namespace
}  // namespace fx::wendro

// Every call returns the address of the same static record.
FX_EXPORT CompressModule *RegisterCompressModule() { return &fx::wendro::g_record; }

FX_COMPRESS_STANDARD_EXPORTS()

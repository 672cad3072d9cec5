// Wavry: the compress module that writes PCM WAV files (8-, 16- or 24-bit
// integers or 32-bit float). The decoded PCM is converted to the rate,
// sample size and channel count of the settings by AcmConverter in 8192-byte
// pieces and appended behind the WAV header, which Close completes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/compress.h"
#include "ferrox/pcmconv.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/wavfile.h"
#include "wavry_settings.h"

using namespace fx::wavfile;
using namespace fx::compress;
using namespace fx::pcmconv;

namespace fx::wavry {
namespace {

using fx::compress::SettingsData;

// Bytes of source PCM in each WriteBlock call, as reported by BlockSize.
constexpr int32_t kBlockSize = 65536;
// Conversion unit: one block is eight pieces.
constexpr int32_t kPiece = 8192;
constexpr int32_t kThrottleStepMs = 5;
// stdio buffer size that Open gives to setvbuf.
constexpr size_t kFileBuffer = 1 << 16;
// The panel's rate list; the parameter string also accepts 12000 and 24000, which this list lacks.
constexpr int32_t kPanelRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr size_t kPanelRateCount = std::size(kPanelRates);

const char kHelpText[] =
    " PCM Out module\n"
    " --------------\n"
    " Parameter string: F:<value> B:<value> C:<value> (any order, any case)\n"
    "   F - sample rate in Hz: 8000, 11025, 12000, 16000, 22050, 24000,\n"
    "       32000, 44100 or 48000 (default 44100)\n"
    "   B - sample size: 8, 16 or 24 (bits, integer PCM) or 32f (32-bit\n"
    "       float) (default 16)\n"
    "   C - channels, 1 (mono) or 2 (stereo) (default 2)\n"
    " A key left out keeps its default.\n"
    " Example (44 kHz, 16 bit, stereo):\n"
    "   -encparam \"f:44100 b:16 c:2\"\n"
    " Example (48 kHz, 16 bit, mono):\n"
    "   -encparam \"f:48000 b:16 c:1\"\n"
    " Example (48 kHz, 24 bit, stereo; 24-bit and float keep the decoder's\n"
    " precision, written as WAVE_FORMAT_EXTENSIBLE or IEEE float, RF64 past 4 GiB):\n"
    "   -encparam \"f:48000 b:24 c:2\"\n";

// State of the one open WAV output. file is non-null only between a successful Open and EndOutput,
// and failed stays set until EndOutput, so later writes are refused and Close deletes the file.
struct Output {
  FILE *file = nullptr;
  std::string name;
  WavFormatRecord header;  // the format written into the header
  std::unique_ptr<AcmConverter> converter;
  std::vector<uint8_t> buffer;  // converted form of one piece
  bool failed = false;          // a conversion or write failed
};

// Module-wide state behind the C entry points. defaults is made by Init, and panel holds what the
// GUI shows. block_size is reset to kBlockSize by Open and by WriteLast.
struct Module {
  EncoderSettings *defaults = nullptr;
  EncoderSettings *panel = nullptr;
  Output out;
  int32_t block_size = kBlockSize;
  int32_t quiet = 0;
  fx::compress::Throttle throttle{kThrottleStepMs};
};

// A single global instance, so the module handles one output at a time.
Module g_module;

const fx::compress::PresetTable &Presets() {
  static const fx::compress::PresetTable table = [] {
    fx::compress::PresetTable t;
    char params[64], name[64];
    using fx::wavry::SampleSize;
    // Loop order is sample size, then channels, then rate, which fixes the preset indices; spaces
    // in the names become underscores.
    for (SampleSize size : {SampleSize::k8, SampleSize::k16, SampleSize::k24, SampleSize::kFloat})
      for (int channels : {1, 2})
        for (int32_t rate : fx::wavry::kRates) {
          std::snprintf(params, sizeof params, "b:%s f:%d c:%d", fx::wavry::SampleSizeParam(size), rate,
                        channels);
          std::snprintf(name, sizeof name, "%d_%s_%s", rate, fx::wavry::SampleSizeText(size),
                        channels == 1 ? "mono" : "stereo");
          for (char *c = name; *c != '\0'; ++c)
            if (*c == ' ') *c = '_';
          t.Add(params, name);
        }
    return t;
  }();
  return table;
}

EncoderSettings *NewFormatSettings(const WAVEFORMATEX &f) {
  // The settings record is made from the raw bytes of the format, sizeof(WAVEFORMATEX) of them.
  return fx::compress::NewSettingsWith(&f, sizeof f);
}

bool IsRegularFile(FILE *file) {
  struct stat st {};
  // fstat is called on the stream's descriptor. S_ISREG keeps devices and pipes out, so EndOutput
  // never removes them.
  return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

// Closes the output; a failed or abandoned file is deleted (only a regular
// file we created), a good one gets its header completed. True when the file
// was completed.
bool EndOutput(bool complete) {
  Output &o = g_module.out;
  bool ok = false;
  if (o.file != nullptr) {
    const bool regular = IsRegularFile(o.file);
    // The header is completed only when completion was requested and nothing failed; otherwise ok
    // stays false and a regular file is removed.
    if (complete && !o.failed)
      ok = FinishWavHeader(&o.header.format, o.file) && std::ferror(o.file) == 0;
    // fclose is evaluated first, so the stream is closed even when ok is already false, and a
    // failing close also makes ok false.
    ok = std::fclose(o.file) == 0 && ok;
    o.file = nullptr;
    // The removal uses the name before it is cleared below.
    if (!ok && regular) std::remove(o.name.c_str());
  }
  // All state is cleared whatever happened, so the next Open starts from nothing.
  o.converter.reset();
  o.buffer.clear();
  o.buffer.shrink_to_fit();
  o.name.clear();
  o.failed = false;
  return ok;
}

// Converts one piece and appends the result; false on failure.
bool ConvertAndWrite(const uint8_t *piece, int32_t bytes) {
  Output &o = g_module.out;
  // Convert returns the bytes it produced, or a negative value on failure. Zero bytes is not an
  // error, because the converter can hold frames back until Flush.
  const int32_t n = o.converter->Convert(piece, bytes, o.buffer.data(),
                                         static_cast<int32_t>(o.buffer.size()));
  if (n < 0) return false;
  return n == 0 || std::fwrite(o.buffer.data(), 1, static_cast<size_t>(n), o.file) ==
                       static_cast<size_t>(n);
}

// ---- Entry points -------------------------------------------------------------

void Init() {
  // Both records are released first, so calling Init again rebuilds the defaults from
  // DefaultFormat.
  fx::compress::FreeSettings(&g_module.defaults);
  fx::compress::FreeSettings(&g_module.panel);
  g_module.defaults = NewFormatSettings(fx::wavry::DefaultFormat());
}

void Quit() {
  // Any open output is ended without completion, which deletes a regular file.
  EndOutput(false);
  fx::compress::FreeSettings(&g_module.defaults);
  fx::compress::FreeSettings(&g_module.panel);
}

// Declared ahead because GuiInit shows the panel through it.
void GuiSet(EncoderControls *controls, EncoderSettings *settings);

void GuiInit(EncoderControls *controls) {
  if (controls == nullptr) return;
  using fx::compress::PanelFill;
  FxControlSetText(controls->label1, "Compression:");
  FxControlSetText(controls->label2, "Bits per sample:");
  FxControlSetText(controls->label3, "Sample rate:");
  FxControlSetText(controls->label4, "Channels:");
  PanelFill(controls->list1, {"RAW PCM (uncompressed WAV)"}, false);
  FxControlSelect(controls->list1, 0);
  // The item order must follow the SampleSize values, since GuiSet selects by the cast of
  // SampleSizeOf and GuiGet casts the index back.
  PanelFill(controls->list2, {"16 bit", "8 bit", "24 bit", "32 bit float"}, true);
  PanelFill(controls->list3, fx::compress::FormatItems("%d Hz", kPanelRates, kPanelRateCount),
            true);
  // Index 0 is stereo and index 1 mono; GuiSet and GuiGet use the same mapping.
  PanelFill(controls->list4, {"Stereo (2 channels)", "Mono (1 channel)"}, true);
  FxControlEnable(controls->extra, 0);
  fx::compress::FreeSettings(&g_module.panel);
  // The panel starts as a copy of the defaults, or of DefaultFormat when Init has not made them.
  g_module.panel = g_module.defaults != nullptr ? fx::compress::CopySettings(g_module.defaults)
                                  : NewFormatSettings(fx::wavry::DefaultFormat());
  GuiSet(controls, g_module.panel);
}

void GuiSet(EncoderControls *controls, EncoderSettings *settings) {
  const WAVEFORMATEX *f = SettingsData<WAVEFORMATEX>(settings);
  if (controls == nullptr || f == nullptr) return;
  // The panel keeps what it shows, so a rate the list lacks (12000 Hz)
  // survives GuiGet.
  if (settings != g_module.panel) {
    // A record other than the panel is copied into a new panel; the record passed in is neither
    // kept nor freed here.
    fx::compress::FreeSettings(&g_module.panel);
    g_module.panel = NewFormatSettings(*f);
    f = SettingsData<WAVEFORMATEX>(g_module.panel);
    if (f == nullptr) return;
  }
  FxControlSelect(controls->list3, fx::compress::IndexOf(kPanelRates, kPanelRateCount,
                                                         static_cast<int32_t>(f->nSamplesPerSec)));
  FxControlSelect(controls->list4, f->nChannels == 1 ? 1 : 0);
  FxControlSelect(controls->list2, static_cast<int32_t>(fx::wavry::SampleSizeOf(*f)));
}

void GuiGet(EncoderControls *controls, EncoderSettings **settings) {
  if (settings == nullptr) return;
  // A panel with no data is replaced by the default format before the controls are read.
  if (SettingsData<WAVEFORMATEX>(g_module.panel) == nullptr) {
    fx::compress::FreeSettings(&g_module.panel);
    g_module.panel = NewFormatSettings(fx::wavry::DefaultFormat());
  }
  WAVEFORMATEX *f = SettingsData<WAVEFORMATEX>(g_module.panel);
  if (f == nullptr) {
    *settings = nullptr;
    return;
  }
  if (controls != nullptr) {
    // The panel is edited in place. A negative or too-large rate index leaves the stored rate
    // untouched; any channel index but 1 gives stereo, and a size index outside 0..3 gives 16-bit.
    const int32_t rate = FxControlGetSelection(controls->list3);
    if (rate >= 0 && static_cast<size_t>(rate) < kPanelRateCount)
      f->nSamplesPerSec = static_cast<uint32_t>(kPanelRates[rate]);
    f->nChannels = FxControlGetSelection(controls->list4) == 1 ? 1 : 2;
    const int32_t size = FxControlGetSelection(controls->list2);
    fx::wavry::SetSampleSize(f, size >= 0 && size <= 3 ? static_cast<fx::wavry::SampleSize>(size)
                                                       : fx::wavry::SampleSize::k16);
  }
  *settings = fx::compress::CopySettings(g_module.panel);
}

int32_t GuiNotify(EncoderControls *, int32_t) { return 0; }

int32_t Advanced(FxHwnd) { return 0; }

// Falls back to a fresh default format when Init has not made the defaults.
void GetDefault(EncoderSettings **settings) {
  if (settings == nullptr) return;
  *settings = g_module.defaults != nullptr ? fx::compress::CopySettings(g_module.defaults)
                                    : NewFormatSettings(fx::wavry::DefaultFormat());
}

void ReservedEntry() {}

EncoderSettings *NewSettings() { return fx::compress::NewSettings(); }

void FreeSettings(EncoderSettings **settings) { fx::compress::FreeSettings(settings); }

void ShortDesc(EncoderSettings *settings, char **text) {
  const WAVEFORMATEX *f = SettingsData<WAVEFORMATEX>(settings);
  // A record without format data leaves *text unwritten.
  if (f == nullptr) return;
  fx::compress::WriteText(text, fx::compress::kShortDescBuffer, "RAW PCM: %dHz, %s, %s",
                          static_cast<int>(f->nSamplesPerSec),
                          fx::wavry::SampleSizeText(fx::wavry::SampleSizeOf(*f)),
                          f->nChannels == 1 ? "Mono" : "Stereo");
}

void ToParamString(EncoderSettings *settings, char **text) {
  const WAVEFORMATEX *f = SettingsData<WAVEFORMATEX>(settings);
  if (f == nullptr) return;
  // Channels are printed as stored, whereas ShortDesc calls every count other than 1 stereo.
  fx::compress::WriteText(text, fx::compress::kParamStringBuffer, "f:%d b:%s c:%d",
                          static_cast<int>(f->nSamplesPerSec),
                          fx::wavry::SampleSizeParam(fx::wavry::SampleSizeOf(*f)), f->nChannels);
}

int32_t Parse(const char *text, EncoderSettings **settings, int32_t * /*changed: never set*/) {
  WAVEFORMATEX f{};
  // ParseParams fills a zeroed format. A new record is returned only on success, *settings is left
  // alone on failure, and the changed flag is never written.
  if (settings == nullptr || !fx::wavry::ParseParams(text, &f)) return 0;
  *settings = NewFormatSettings(f);
  return *settings != nullptr ? 1 : 0;
}

// Filled by MakeRecord at registration. Open calls its FrequencyCheck only when that entry is
// non-null, and MakeRecord leaves it null.
CompressModule g_record;

// Returns 0 on success; 10 for missing settings or source, or a converter that cannot be built; 8
// when the file cannot be opened; 9 when the header cannot be written. *flag is cleared before any
// check.
int32_t Open(const char *file, EncoderSettings *settings, const WAVEFORMATEX *source,
             int32_t *flag) {
  if (flag != nullptr) *flag = 0;
  EndOutput(false);  // one output at a time
  const char *caption = file != nullptr ? file : "";
  WAVEFORMATEX *format = SettingsData<WAVEFORMATEX>(settings);
  if (format == nullptr || source == nullptr) return 10;

  if (g_record.FrequencyCheck != nullptr)
    g_record.FrequencyCheck(static_cast<int32_t>(source->nSamplesPerSec),
                            static_cast<int32_t>(format->nSamplesPerSec));

  Output &o = g_module.out;
  int32_t use_convert = 0;
  // The converter maps the source format to the settings' format; its use_convert result reaches
  // the caller only on success.
  o.converter = bOpenACM(*format, *source, &use_convert);
  if (!o.converter) {
    fx::compress::ShowMessage("bOpenACM(settings, (WAVEFORMATEX*)pWfx, bUseConvert)==FALSE",
                              caption);
    return 10;
  }
  o.file = file != nullptr ? std::fopen(file, "wb") : nullptr;
  if (o.file == nullptr) {
    o.converter.reset();
    fx::compress::ShowMessage("File cannot be opened", caption);
    return 8;
  }
  o.name = file;
  // setvbuf must come before any other operation on the stream, so it directly follows fopen.
  std::setvbuf(o.file, nullptr, _IOFBF, kFileBuffer);
  // The header describes the converter's target format, which is the format the pieces are written
  // in.
  o.header = MakeWavHeaderFormat(o.converter->TargetFormat());
  // The header goes to the disk now, so a failure shows here and not later.
  if (!WriteWavHeader(&o.header.format, o.file) || std::fflush(o.file) != 0) {
    EndOutput(false);
    return 9;
  }
  // Sized by the converter's bound for one 8192-byte piece; both Convert and Flush write into it.
  o.buffer.resize(static_cast<size_t>(o.converter->MaxOutputBytes(kPiece)));
  o.failed = false;
  g_module.block_size = kBlockSize;
  // Nonzero when the converter could only be prepared for 44100 Hz 16-bit
  // stereo input: the caller must deliver that format.
  if (flag != nullptr) *flag = use_convert;
  return 0;
}

int32_t BlockSize() { return g_module.block_size; }

int32_t WriteBlock(const void *block) {
  Output &o = g_module.out;
  // Each call carries exactly kBlockSize bytes. After a failure every later block is refused until
  // the output ends.
  if (o.file == nullptr || o.failed || block == nullptr) return 1;
  const auto *bytes = static_cast<const uint8_t *>(block);
  if (o.converter->CopiesNextFrames()) {
    // Same format: the eight pieces would come out unchanged, so the block
    // goes to the file in one write.
    if (std::fwrite(bytes, 1, kBlockSize, o.file) != static_cast<size_t>(kBlockSize)) {
      o.failed = true;
      return 1;
    }
  } else {
    // Pieces start at 0, 8192 and so on up to 57344, eight in all.
    for (int32_t at = 0; at < kBlockSize; at += kPiece) {
      if (!ConvertAndWrite(bytes + at, kPiece)) {
        o.failed = true;
        return 1;
      }
    }
  }
  g_module.throttle.AfterBlock();
  return 0;
}

int32_t WriteLast(const void *buffer, int32_t bytes) {
  Output &o = g_module.out;
  // Bad arguments mark the output as failed only when a file is open, so Close then deletes it.
  if (o.file == nullptr || o.failed || bytes < 0 || (bytes > 0 && buffer == nullptr)) {
    o.failed = o.file != nullptr;
    return 1;
  }
  const auto *p = static_cast<const uint8_t *>(buffer);
  while (bytes > 0) {
    // The tail may be any size: 20000 bytes go as 8192, 8192 and 3616.
    const int32_t piece = bytes >= kPiece ? kPiece : bytes;
    if (!ConvertAndWrite(p, piece)) {
      o.failed = true;
      return 1;
    }
    p += piece;
    bytes -= piece;
  }
  // Frames the converter still holds are drained after the tail.
  const int32_t n =
      o.converter->Flush(o.buffer.data(), static_cast<int32_t>(o.buffer.size()));
  if (n < 0 || (n > 0 && std::fwrite(o.buffer.data(), 1, static_cast<size_t>(n), o.file) !=
                             static_cast<size_t>(n))) {
    o.failed = true;
    return 1;
  }
  g_module.block_size = kBlockSize;
  return 0;
}

int32_t Close() {
  Output &o = g_module.out;
  // Without an open file there is nothing to complete; the state is still reset and 0 is returned.
  if (o.file == nullptr) {
    EndOutput(false);
    return 0;
  }
  // Without a WriteLast (the input filled whole blocks) the converter still
  // holds the last few frames; flushing again after WriteLast yields nothing.
  if (!o.failed) {
    const int32_t n = o.converter->Flush(o.buffer.data(), static_cast<int32_t>(o.buffer.size()));
    if (n < 0 || (n > 0 && std::fwrite(o.buffer.data(), 1, static_cast<size_t>(n), o.file) !=
                               static_cast<size_t>(n)))
      o.failed = true;
  }
  // A file whose conversion failed is deleted rather than completed.
  return EndOutput(true) ? 0 : 1;
}

const char *HelpText() { return kHelpText; }

// The index is passed on as it is; Get decides what lies past the end.
int32_t GetTestPreset(TestPreset *preset, int32_t index) { return Presets().Get(preset, index); }

void SetQuiet(int32_t quiet) { g_module.quiet = quiet; }

void SetRate(EncoderSettings *settings, int32_t, int32_t rate) {
  // The middle argument is ignored; only the settings' rate is changed.
  fx::wavry::SetFormatRate(SettingsData<WAVEFORMATEX>(settings), rate);
}

CompressModule MakeRecord() {
  // Value-initialised, so every entry point not assigned below, FrequencyCheck among them, is
  // null.
  CompressModule r{};
  r.version = FX_COMPRESS_VERSION;
  r.description = "PCM compression module v0.96a";
  r.extension = "WAV";
  r.typeDescription = "PCM WAV file (*.wav)";
  r.reserved16 = 1;
  r.priority = g_module.throttle.Cell();
  r.Init = Init;
  r.Quit = Quit;
  r.GuiInit = GuiInit;
  r.GuiSet = GuiSet;
  r.GuiGet = GuiGet;
  r.GuiNotify = GuiNotify;
  r.Advanced = Advanced;
  r.GetDefault = GetDefault;
  r.ReservedEntry = ReservedEntry;
  r.NewSettings = NewSettings;
  r.FreeSettings = FreeSettings;
  r.ShortDesc = ShortDesc;
  r.ToParamString = ToParamString;
  r.Parse = Parse;
  r.Open = Open;
  r.BlockSize = BlockSize;
  r.WriteBlock = WriteBlock;
  r.WriteLast = WriteLast;
  r.Close = Close;
  r.HelpText = HelpText;
  r.GetTestPreset = GetTestPreset;
  r.SetQuiet = SetQuiet;
  r.SetRate = SetRate;
  r.TwoPass = nullptr;
  return r;
}

}  // namespace
}  // namespace fx::wavry

FX_EXPORT CompressModule *RegisterCompressModule() {
  // The record is rebuilt on each call and returned as the address of a global, which stays valid
  // while the module is loaded.
  fx::wavry::g_record = fx::wavry::MakeRecord();
  return &fx::wavry::g_record;
}

// The PCM the module wants from the decoder: 32-bit samples for 24-bit and
// float output, so they keep the decoder's precision; 16 bits otherwise.
FX_EXPORT int32_t FxSourceBits(EncoderSettings *settings) {
  const WAVEFORMATEX *f = fx::compress::SettingsData<WAVEFORMATEX>(settings);
  // Settings without format data give 16 bits.
  if (f == nullptr) return 16;
  const fx::wavry::SampleSize size = fx::wavry::SampleSizeOf(*f);
  return size == fx::wavry::SampleSize::k24 || size == fx::wavry::SampleSize::kFloat ? 32 : 16;
}

FX_COMPRESS_STANDARD_EXPORTS()

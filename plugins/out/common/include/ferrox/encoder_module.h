// The record of a compress module that encodes through a writer object (see
// encoder_output.h) and keeps its settings in one plain struct. The module
// describes itself in a class M; EncoderModule<M> supplies every entry:
//
//   using Settings = ...;  using Writer = ...;
//   static constexpr const char *kDescription, *kExtension, *kTypeDescription;
//   static constexpr const char *kCodec;         // names it in warnings
//   static constexpr int32_t kBlockFrames;       // source frames per block
//   static Settings Defaults();
//   static bool Parse(const char *, const Settings &base, Settings *, bool *changed);
//   static std::string ShortDesc(const Settings &);
//   static std::string ToParamString(const Settings &);
//   static const PresetTable &Presets();
//   static const char *HelpText();
//   static void GuiFill(EncoderControls *);      // labels and lists
//   static void GuiShow(EncoderControls *, const Settings &);
//   static void GuiRead(EncoderControls *, Settings &);
//   static int32_t FileRate(const WAVEFORMATEX &source);  // for the frequency check
//   static std::string OpenNote(const Settings &, const WAVEFORMATEX &source);  // "" for none
//
// The file's rate follows from the source (FileRate), so SetRate changes
// nothing; the modules offer no Advanced dialog and no second pass.
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/compress.h"
#include "ferrox/encoder_output.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/settings_store.h"

namespace fx::compress {

template <typename M>
class EncoderModule {
  using Settings = typename M::Settings;

 public:
  // The module's record, made on the first call (RegisterCompressModule).
  static CompressModule *Record() {
    static CompressModule record = MakeRecord();
    return &record;
  }

 private:
  // Open without a file, settings or source.
  static constexpr int32_t kResultInvalid = 5;

  static inline SettingsStore<Settings> settings_{&M::Defaults};
  static inline EncoderOutput<typename M::Writer, Settings> output_{M::kCodec, 5};

  static void Init() { settings_.CreateDefaults(); }
  static void Quit() {
    output_.Abandon();
    settings_.FreeAll();
  }

  static void GuiInit(EncoderControls *controls) {
    if (controls == nullptr) return;
    M::GuiFill(controls);
    FxControlEnable(controls->extra, 0);
    settings_.ResetPanel();
    GuiSet(controls, settings_.PanelRecord());
  }
  static void GuiSet(EncoderControls *controls, EncoderSettings *settings) {
    if (controls == nullptr) return;
    settings_.ShowInPanel(settings);
    M::GuiShow(controls, settings_.Panel());
  }
  static void GuiGet(EncoderControls *controls, EncoderSettings **settings) {
    Settings &s = settings_.Panel();
    if (controls != nullptr) M::GuiRead(controls, s);
    if (settings != nullptr) *settings = settings_.NewRecord(s);
  }
  static int32_t GuiNotify(EncoderControls *, int32_t) { return 0; }
  static int32_t Advanced(FxHwnd) { return 0; }
  static void GetDefault(EncoderSettings **settings) { settings_.GetDefault(settings); }
  static void ReservedEntry() {}
  static void ShortDesc(EncoderSettings *settings, char **text) {
    WriteDescription(settings, text, kShortDescBuffer, &M::ShortDesc);
  }
  static void ToParamString(EncoderSettings *settings, char **text) {
    WriteDescription(settings, text, kParamStringBuffer, &M::ToParamString);
  }
  static int32_t Parse(const char *text, EncoderSettings **settings, int32_t *changed) {
    return settings_.Parse(text, settings, changed, &M::Parse);
  }

  static int32_t Open(const char *file, EncoderSettings *settings, const WAVEFORMATEX *source, int32_t *flag) {
    if (flag != nullptr) *flag = 0;
    output_.Abandon();  // one output at a time
    const Settings *data = SettingsData<Settings>(settings);
    if (file == nullptr || data == nullptr || source == nullptr) return kResultInvalid;
    if (Record()->FrequencyCheck != nullptr)
      Record()->FrequencyCheck(static_cast<int32_t>(source->nSamplesPerSec), M::FileRate(*source));
    const Settings s = *data;
    const int32_t result = output_.Start(file, s, *source, M::kBlockFrames);
    if (result == 0) {
      const std::string note = M::OpenNote(s, *source);
      if (!note.empty()) output_.Note(note);
    }
    return result;
  }
  static int32_t BlockSize() { return output_.BlockSize(); }
  static int32_t WriteBlock(const void *block) { return output_.WriteBlock(block); }
  static int32_t WriteLast(const void *buffer, int32_t bytes) { return output_.WriteLast(buffer, bytes); }
  static int32_t Close() { return output_.Close(); }
  static const char *HelpText() { return M::HelpText(); }
  static int32_t GetTestPreset(TestPreset *preset, int32_t index) { return M::Presets().Get(preset, index); }
  static void SetQuiet(int32_t quiet) { output_.SetQuiet(quiet); }
  static void SetRate(EncoderSettings *, int32_t, int32_t) {}

  static CompressModule MakeRecord() {
    CompressModule r{};
    r.version = FX_COMPRESS_VERSION;
    r.description = M::kDescription;
    r.extension = M::kExtension;
    r.typeDescription = M::kTypeDescription;
    r.reserved16 = 1;
    r.priority = output_.PriorityCell();
    r.Init = Init;
    r.Quit = Quit;
    r.GuiInit = GuiInit;
    r.GuiSet = GuiSet;
    r.GuiGet = GuiGet;
    r.GuiNotify = GuiNotify;
    r.Advanced = Advanced;
    r.GetDefault = GetDefault;
    r.ReservedEntry = ReservedEntry;
    r.NewSettings = compress::NewSettings;
    r.FreeSettings = compress::FreeSettings;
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
};

}  // namespace fx::compress

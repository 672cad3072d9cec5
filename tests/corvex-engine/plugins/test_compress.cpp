// Compress module for the engine tests: writes the PCM it receives unchanged
// to the output file and logs every call into $FX_TEST_LOG, else
// "<output>.log" ("open", "block <n>", "last <n>", "close"). Variants (compile definitions): TC_EXT the
// extension, TC_VERSION the record version, TC_TWOPASS asks for one more
// pass, TC_FAIL_OPEN fails Open with message 8, TC_FAIL_WRITE fails the
// second WriteBlock. Settings are "f:<rate> b:<bits> c:<channels>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ferrox/plugin_abi.h"

#ifndef TC_VERSION
// Value stored in g_module.version unless the build defines TC_VERSION.
#define TC_VERSION 16
#endif
#ifndef TC_EXT
// Must stay a string literal: RegisterCompressModule pastes it by literal concatenation into
// description and typeDescription, so "TST" gives "Test file (*.TST)".
#define TC_EXT "TST"
#endif

namespace {

// Every WriteBlock writes and logs exactly this many bytes, and BlockSize reports the same value.
constexpr int32_t kBlockSize = 65536;

// Payload behind EncoderSettings::data; NewSettings sets the record's size to sizeof(Params).
struct Params {
  int32_t rate;
  int32_t bits;
  int32_t channels;
};

// The engine gets this address through g_module.priority and may change it; Open logs whatever
// value it holds at that moment.
int32_t g_priority = 0;
// Opened by Open and closed by Close; WriteBlock and WriteLast write to it and need a successful
// Open first.
FILE *g_out = nullptr;
// Chosen again on every Open, so the lines logged after an Open go to the file picked for that
// Open.
std::string g_logName;
// Number of WriteBlock calls since the last successful Open; TC_FAIL_WRITE uses it to fail the
// second call.
int32_t g_blocks = 0;
// Number of successful Opens since Init; TwoPass reads it.
int32_t g_passes = 0;

CompressModule g_module{};

// The file is opened in append mode and closed for each line, so every line is on disk when the
// call returns and lines from several passes add up.
void Log(const std::string &line) {
  if (FILE *f = std::fopen(g_logName.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Both blocks come from calloc and FreeSettings releases both with free; the defaults are 44100
// Hz, 16 bit, 2 channels.
EncoderSettings *NewSettings() {
  auto *s = static_cast<EncoderSettings *>(std::calloc(1, sizeof(EncoderSettings)));
  auto *p = static_cast<Params *>(std::calloc(1, sizeof(Params)));
  *p = {44100, 16, 2};
  s->size = sizeof(Params);
  s->data = p;
  return s;
}

// Does nothing on a null pointer at either level, and sets *s to nullptr so a second call is a
// no-op.
void FreeSettings(EncoderSettings **s) {
  if (s == nullptr || *s == nullptr) return;
  std::free((*s)->data);
  std::free(*s);
  *s = nullptr;
}

// Only valid on settings built by NewSettings, whose data points at a Params.
Params &P(EncoderSettings *s) { return *static_cast<Params *>(s->data); }

void GetDefault(EncoderSettings **s) {
  FreeSettings(s);
  *s = NewSettings();
}

// Starts from the defaults and applies each space-separated "x:value" token. *s is replaced only
// when every token is valid; on the first bad token the new record is freed, *s stays as it was
// and 0 is returned. Example: "f:48000 c:6" gives 48000 Hz, 16 bit, 2 channels and sets *changed
// to 1.
int32_t Parse(const char *text, EncoderSettings **s, int32_t *changed) {
  EncoderSettings *settings = NewSettings();
  std::string t = text ? text : "";
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find(' ', pos);
    if (end == std::string::npos) end = t.size();
    std::string token = t.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    // A token needs a letter, a colon and at least one more character, so both "f:" and "f48000"
    // reject the whole text.
    if (token.size() < 3 || token[1] != ':') {
      FreeSettings(&settings);
      return 0;
    }
    // atoi turns non-numeric text into 0, and that 0 is stored as it is.
    int32_t v = std::atoi(token.c_str() + 2);
    // ORing in 0x20 folds an ASCII upper-case letter to lower case, so "F:8000" also sets the
    // rate.
    switch (token[0] | 0x20) {
      case 'f': P(settings).rate = v; break;
      case 'b': P(settings).bits = v; break;
      case 'c':
        // Channel counts above 2 are cut to 2 and reported through *changed. This code only ever
        // sets *changed and never clears it.
        if (v > 2) {
          v = 2;
          if (changed) *changed = 1;
        }
        P(settings).channels = v;
        break;
      default: FreeSettings(&settings); return 0;
    }
  }
  // The caller's old record is freed only after the parse has succeeded.
  FreeSettings(s);
  *s = settings;
  return 1;
}

// Writes the same "f: b: c:" syntax that Parse reads, so the text round-trips.
void ToParamString(EncoderSettings *s, char **text) {
  std::snprintf(*text, FX_PARAM_STRING_BUFFER, "f:%d b:%d c:%d", P(s).rate, P(s).bits, P(s).channels);
}

// Any channel count other than 1 is shown as stereo.
void ShortDesc(EncoderSettings *s, char **text) {
  std::snprintf(*text, 256, "TEST: %dHz, %dbit, %s", P(s).rate, P(s).bits,
                P(s).channels == 1 ? "mono" : "stereo");
}

void SetRate(EncoderSettings *s, int32_t, int32_t rate) { P(s).rate = rate; }

// Open logs the source format next to the settings' rate and the current priority. If the engine
// has filled the FrequencyCheck slot, Open calls it before anything else with the source rate and
// the settings' rate.
int32_t Open(const char *file, EncoderSettings *s, const WAVEFORMATEX *source, int32_t *flag) {
  if (flag) *flag = 0;
  // The engine names a hidden partial file: the tests name the log.
  const char *log = std::getenv("FX_TEST_LOG");
  g_logName = log != nullptr ? std::string(log) : std::string(file) + ".log";
  if (g_module.FrequencyCheck) g_module.FrequencyCheck(static_cast<int32_t>(source->nSamplesPerSec), P(s).rate);
#ifdef TC_FAIL_OPEN
  // This return comes before the output file is opened and before g_passes changes, so a failed
  // Open leaves no "open" line in the log.
  return 8;
#endif
  g_out = std::fopen(file, "wb");
  if (g_out == nullptr) return 8;
  g_blocks = 0;
  // Counts passes for TwoPass; g_blocks is reset for each pass.
  ++g_passes;
  Log("open " + std::to_string(source->nSamplesPerSec) + " " + std::to_string(source->nChannels) + " " +
      std::to_string(source->wBitsPerSample) + " rate " + std::to_string(P(s).rate) + " priority " +
      std::to_string(g_priority));
  return 0;
}

int32_t BlockSize() { return kBlockSize; }

int32_t WriteBlock(const void *block) {
  ++g_blocks;
#ifdef TC_FAIL_WRITE
  // From the second call on, the block is neither logged nor written, so the log shows exactly one
  // "block" line.
  if (g_blocks >= 2) return 1;
#endif
  Log("block " + std::to_string(kBlockSize));
  // Returns 0 only if all kBlockSize bytes were written; a short write returns 1.
  return std::fwrite(block, 1, kBlockSize, g_out) == static_cast<size_t>(kBlockSize) ? 0 : 1;
}

int32_t WriteLast(const void *buffer, int32_t bytes) {
  // The line is logged before the write, so "last <n>" appears even when the write fails.
  Log("last " + std::to_string(bytes));
  return std::fwrite(buffer, 1, static_cast<size_t>(bytes), g_out) == static_cast<size_t>(bytes) ? 0 : 1;
}

int32_t Close() {
  // Still writes "close" to the log when no file was open.
  if (g_out) std::fclose(g_out);
  g_out = nullptr;
  Log("close");
  return 0;
}

const char *HelpText() { return "Test compress module: f:<rate> b:<bits> c:<channels>"; }

int32_t GetTestPreset(TestPreset *preset, int32_t index) {
  static const TestPreset kPresets[] = {{"f:8000 b:8 c:1", "8000_8bit_mono"},
                                        {"f:22050 b:16 c:2", "22050_16bit_stereo"}};
  // Only indexes 0 and 1 exist; any other index returns 0 and leaves *preset untouched.
  if (index < 0 || index >= 2) return 0;
  *preset = kPresets[index];
  return 1;
}

// Resets the pass count, so each Init starts a new two-pass cycle.
void Init() { g_passes = 0; }
void Quit() {}
void SetQuiet(int32_t) {}

int32_t TwoPass() {
#ifdef TC_TWOPASS
  // Returns 1 while fewer than two Opens have succeeded, so after the second pass it returns 0.
  return g_passes < 2 ? 1 : 0;
#else
  return 0;
#endif
}

// Settings panel: list 1 rates, list 2 bits, list 3 channels.
const int32_t kRates[] = {8000, 22050, 44100};
// The list2 index maps into this array; GuiSet selects index 0 only for 8 bit and index 1 for
// anything else.
const int32_t kBits[] = {8, 16};

void GuiInit(EncoderControls *c) {
  FxControlSetText(c->label1, "Frequency");
  FxControlSetText(c->label2, "Bits");
  FxControlSetText(c->label3, "Channels");
  FxControlClear(c->list1);
  for (int32_t r : kRates) FxControlAddItem(c->list1, std::to_string(r).c_str());
  FxControlClear(c->list2);
  for (int32_t b : kBits) FxControlAddItem(c->list2, std::to_string(b).c_str());
  FxControlClear(c->list3);
  FxControlAddItem(c->list3, "mono");
  FxControlAddItem(c->list3, "stereo");
  // The selections 2, 1 and 1 mean 44100 Hz, 16 bit and stereo, the same as NewSettings' defaults.
  FxControlSelect(c->list1, 2);
  FxControlSelect(c->list2, 1);
  FxControlSelect(c->list3, 1);
  FxControlEnable(c->list4, 0);
  FxControlEnable(c->extra, 0);
}

// If the rate is not in kRates, list1's selection is left as it is.
void GuiSet(EncoderControls *c, EncoderSettings *s) {
  for (int32_t i = 0; i < 3; ++i)
    if (kRates[i] == P(s).rate) FxControlSelect(c->list1, i);
  FxControlSelect(c->list2, P(s).bits == 8 ? 0 : 1);
  FxControlSelect(c->list3, P(s).channels == 1 ? 0 : 1);
}

// Starts from the defaults, and an out-of-range rate or bits selection keeps the default. Channel
// selection i gives i + 1 channels, with no upper limit.
void GuiGet(EncoderControls *c, EncoderSettings **s) {
  *s = NewSettings();
  int32_t r = FxControlGetSelection(c->list1);
  int32_t b = FxControlGetSelection(c->list2);
  int32_t ch = FxControlGetSelection(c->list3);
  if (r >= 0 && r < 3) P(*s).rate = kRates[r];
  if (b >= 0 && b < 2) P(*s).bits = kBits[b];
  if (ch >= 0) P(*s).channels = ch + 1;
}

// Returns the control index plus 100, for example 3 gives 103.
int32_t GuiNotify(EncoderControls *, int32_t which) { return which + 100; }
int32_t Advanced(FxHwnd) { return 7; }

}  // namespace

// Every call fills the same static record and returns the same pointer. The TwoPass slot is set
// only in TC_TWOPASS builds; otherwise it keeps the zero from g_module's value-initialisation.
FX_EXPORT CompressModule *RegisterCompressModule(void) {
  g_module.version = TC_VERSION;
  g_module.description = "Test compression module (" TC_EXT ")";
  g_module.extension = TC_EXT;
  g_module.typeDescription = "Test file (*." TC_EXT ")";
  g_module.reserved16 = 1;
  g_module.priority = &g_priority;
  g_module.Init = Init;
  g_module.Quit = Quit;
  g_module.GuiInit = GuiInit;
  g_module.GuiSet = GuiSet;
  g_module.GuiGet = GuiGet;
  g_module.GuiNotify = GuiNotify;
  g_module.Advanced = Advanced;
  g_module.GetDefault = GetDefault;
  g_module.NewSettings = NewSettings;
  g_module.FreeSettings = FreeSettings;
  g_module.ShortDesc = ShortDesc;
  g_module.ToParamString = ToParamString;
  g_module.Parse = Parse;
  g_module.Open = Open;
  g_module.BlockSize = BlockSize;
  g_module.WriteBlock = WriteBlock;
  g_module.WriteLast = WriteLast;
  g_module.Close = Close;
  g_module.HelpText = HelpText;
  g_module.GetTestPreset = GetTestPreset;
  g_module.SetQuiet = SetQuiet;
  g_module.SetRate = SetRate;
#ifdef TC_TWOPASS
  g_module.TwoPass = TwoPass;
#else
  (void)TwoPass;
#endif
  return &g_module;
}

// Loudex: the MP3 compress module. Encodes through a LAME encoder library
// (lame<version>.so in the lame/ folder beside this module) driven through
// its DLL interface; converts the PCM to 16 bits with the channel count of
// the chosen mode first when it does not arrive like that.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/compress.h"
#include "ferrox/pcmconv.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/settings_store.h"
#include "ferrox/unique_file.h"
#include "lame_enc_dll.h"
#include "mp3_settings.h"

using namespace fx::compress;
using namespace fx::pcmconv;
using namespace fx::platform;

namespace fx::loudex {
namespace {

using fx::loudex::Mp3Settings;

// Block size reported before any output is opened, and whenever BlockSizeFor is given a chunk size
// of zero.
constexpr int32_t kInitialBlockSize = 65536;
// Lower bound that BlockSizeFor raises a small encoder chunk to, so engine blocks are not tiny.
constexpr int32_t kMinBlockBytes = 8192;

// The six entry points of a loaded encoder library.
struct EncoderLibrary {
  // Every pointer below is fetched from this library by LoadEncoderLibrary, so they are used only
  // while this object lives.
  fx::platform::DynLib lib;
  BEINITSTREAM init = nullptr;
  BEENCODECHUNK encode = nullptr;
  BEDEINITSTREAM deinit = nullptr;
  BECLOSESTREAM close = nullptr;
  BEVERSION version = nullptr;
  BEWRITEVBRHEADER write_vbr_header = nullptr;
};

// One output at a time (the engine never opens two).
struct Output {
  // Null between outputs; ReleaseEncoder closes the stream through it before resetting it.
  std::unique_ptr<EncoderLibrary> lame;
  // Handle filled in by the init entry point; it is meaningful only while stream_open is true.
  HBE_STREAM stream = 0;
  bool stream_open = false;
  // Set only when the source is not already 16-bit PCM with the channel count of the chosen mode;
  // otherwise PCM goes to the encoder unchanged.
  std::unique_ptr<AcmConverter> converter;
  // Guards FlushConverter so the converter's remainder is encoded once, although both WriteLast
  // and Close call it.
  bool converter_flushed = false;
  std::vector<uint8_t> converted;  // converter output for one block
  std::vector<uint8_t> encoded;    // encoder output buffer
  // Set from init's sample count times two; EncodeBytes hands at most this many bytes to each
  // encode call, e.g. 2304 samples give 4608 bytes.
  uint32_t chunk_bytes = 0;        // encoder input chunk in bytes
  platform::UniqueFile file;
  std::string name;
  bool xing = false;               // fill the XING header after closing
  bool failed = false;             // a write failed: the file is incomplete
};

// All state of the module, shared by every entry below: the settings store behind the panel, the
// quiet flag that silences the library note, the block size the engine is told, and the single
// output.
struct ModuleState {
  compress::SettingsStore<Mp3Settings> settings{&fx::loudex::Defaults};
  int32_t quiet = 0;
  int32_t block_size = kInitialBlockSize;
  Output out;
};

ModuleState g_state;
// Its cell goes into the module record, and AfterBlock runs after each block that was encoded and
// written.
compress::Throttle g_throttle(10);

// Mutable view of the panel's settings; GuiNotify, ReadPanel and Advanced edit them through this
// reference.
Mp3Settings &Panel() { return g_state.settings.Panel(); }

// ---- Encoder library -------------------------------------------------------------

// The folder of this module, ending in '/'.
std::string ModuleFolder() {
  // dladdr on a function of this module yields the path of the shared object holding it; when that
  // fails, the program folder's plugins/out/ is used instead.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
    return fx::platform::ProgramFolder() + "plugins/out/";
  std::string path = info.dli_fname;
  size_t slash = path.find_last_of('/');
  // A path without any slash means the module was loaded from the current folder.
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The version number in an encoder library's file name ("lame3100.so" ->
// "3100"), or "" when the name is not lame<digits>.so.
std::string LibraryNumber(const char *name) {
  const size_t len = std::strlen(name);
  // Seven is the length of "lame" plus ".so", so a name must have at least one character between
  // them to pass.
  if (len <= 7 || std::strncmp(name, "lame", 4) != 0 || std::strcmp(name + len - 3, ".so") != 0) return "";
  std::string digits(name + 4, len - 7);
  for (char c : digits)
    if (c < '0' || c > '9') return "";
  // Leading zeros are stripped but one digit always stays: "lame0300.so" gives "300" and
  // "lame000.so" gives "0", because min caps the erase at size minus one.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
}

// The encoder library to load: lame<E>.so with an engine version, else the
// highest-numbered lame<digits>.so of the folder. "" when there is none.
std::string FindEncoderLibrary(int32_t engine, bool quiet) {
  const std::string folder = ModuleFolder() + "lame/";
  // With an engine version the path is built without checking that the file exists; a missing file
  // shows up as a load failure (4) in Open.
  if (engine != 0) return folder + "lame" + std::to_string(engine) + ".so";
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return "";
  std::string best_name, best_number;
  while (dirent *e = readdir(dir)) {
    std::string number = LibraryNumber(e->d_name);
    if (number.empty()) continue;
    // Numbers are compared as digit strings: having no leading zeros, a longer string is the
    // larger number ("3100" beats "392"), and equal lengths compare lexically ("399" beats "392").
    // On a tie the first name read stays.
    const bool higher = best_number.empty() || number.size() > best_number.size() ||
                        (number.size() == best_number.size() && number > best_number);
    if (higher) {
      best_number = number;
      best_name = e->d_name;
    }
  }
  closedir(dir);
  if (best_name.empty()) return "";
  // The note is printed only when searching the folder, never for an explicit engine version.
  if (!quiet) compress::ReportNote("Found library      : " + best_name + "\n");
  return folder + best_name;
}

std::unique_ptr<EncoderLibrary> LoadEncoderLibrary(const std::string &path) {
  auto lame = std::make_unique<EncoderLibrary>();
  // Null is returned when the library does not open or lacks any of the six entry points, so
  // callers use each pointer without checking it.
  if (!lame->lib.Open(path)) return nullptr;
  lame->init = lame->lib.Get<BEINITSTREAM>(TEXT_BEINITSTREAM);
  lame->encode = lame->lib.Get<BEENCODECHUNK>(TEXT_BEENCODECHUNK);
  lame->deinit = lame->lib.Get<BEDEINITSTREAM>(TEXT_BEDEINITSTREAM);
  lame->close = lame->lib.Get<BECLOSESTREAM>(TEXT_BECLOSESTREAM);
  lame->version = lame->lib.Get<BEVERSION>(TEXT_BEVERSION);
  lame->write_vbr_header = lame->lib.Get<BEWRITEVBRHEADER>(TEXT_BEWRITEVBRHEADER);
  if (!lame->init || !lame->encode || !lame->deinit || !lame->close || !lame->version ||
      !lame->write_vbr_header)
    return nullptr;
  return lame;
}

// The encoder configuration for settings s and PCM arriving at source_rate.
BE_CONFIG MakeConfig(const Mp3Settings &s, int32_t source_rate) {
  BE_CONFIG config;
  // Zeroing leaves every field not set below at 0.
  std::memset(&config, 0, sizeof config);
  config.dwConfig = BE_CONFIG_LAME;
  BE_CONFIG_LHV1 &c = config.format.LHV1;
  c.dwStructVersion = BE_CURRENT_STRUCT_VERSION;
  c.dwStructSize = BE_CURRENT_STRUCT_SIZE;
  // The encoder receives the source rate and resamples to the setting's frequency when the two
  // differ.
  c.dwSampleRate = static_cast<uint32_t>(source_rate);
  c.dwReSampleRate = static_cast<uint32_t>(s.frequency);
  c.nMode = s.mode;
  // A nonzero cbr selects constant bitrate; otherwise VBR is enabled, as ABR when abr is nonzero,
  // else as quality-based VBR.
  if (s.cbr != 0) {
    c.dwBitrate = static_cast<uint32_t>(s.cbr);
  } else {
    c.bEnableVBR = 1;
    if (s.abr != 0) {
      c.nVbrMethod = BE_VBR_METHOD_ABR;
      // In ABR mode the maximum bitrate is set to the same value as the average.
      c.dwMaxBitrate = static_cast<uint32_t>(s.abr);
      c.dwVbrAbr_bps = static_cast<uint32_t>(s.abr) * 1000u;  // the field is in bit/s
    } else {
      // Loudex's quality runs 0 (lowest) to 9 (highest, slowest); the
      // interface's nVBRQuality is LAME's scale, 0 best to 9 smallest.
      c.nVBRQuality = 9 - s.quality;
    }
    // The XING header is requested only in the VBR branch; CBR never asks for it here.
    if (s.xing == 1) c.bWriteVBRHeader = 1;
  }
  c.bPrivate = s.privateBit;
  c.bCRC = s.crc;
  c.bCopyright = s.copyright;
  c.bOriginal = s.original;
  c.nPreset = BE_LQP_NOPRESET;
  return config;
}

// Releases the encoder stream, library and converter (not the file).
void ReleaseEncoder() {
  Output &o = g_state.out;
  // The stream is closed only when it was opened and its library is still loaded; the flag and
  // handle are cleared regardless.
  if (o.stream_open && o.lame) o.lame->close(o.stream);
  o.stream_open = false;
  o.stream = 0;
  o.lame.reset();
  o.converter.reset();
  // Assigning empty vectors frees their capacity between outputs.
  o.converted = {};
  o.encoded = {};
}

// Rounds a chunk below kMinBlockBytes up by a whole factor, so the block stays a multiple of the
// chunk: 4608 gives 4608 × 2 = 9216, 4096 gives 4096 × 3 = 12288, 8192 stays 8192, and 0 gives
// kInitialBlockSize.
int32_t BlockSizeFor(uint32_t chunk_bytes) {
  int32_t size = static_cast<int32_t>(chunk_bytes);
  if (size > 0 && size < kMinBlockBytes) size *= kMinBlockBytes / size + 1;
  return size > 0 ? size : kInitialBlockSize;
}

// Converts (when needed) and encodes `bytes` bytes of PCM, appending the MP3
// data to the file. False when conversion, encoding or writing fails.
bool EncodeBytes(const uint8_t *pcm, int32_t bytes) {
  Output &o = g_state.out;
  const uint8_t *data = pcm;
  int32_t size = bytes;
  if (o.converter) {
    // Room is asked for this input's size; the buffer only grows during an output and is reused
    // for later blocks.
    const int32_t room = o.converter->MaxOutputBytes(bytes);
    if (o.converted.size() < static_cast<size_t>(room)) o.converted.resize(room);
    size = o.converter->Convert(pcm, bytes, o.converted.data(), room);
    // A negative result is a conversion error.
    if (size < 0) return false;
    data = o.converted.data();
  }
  // Zero bytes out of the converter also counts as failure here.
  if (size <= 0) return false;
  for (int32_t done = 0; done < size;) {
    // Pieces are at most one encoder chunk; the last may be shorter.
    const int32_t piece = std::min<int32_t>(static_cast<int32_t>(o.chunk_bytes), size - done);
    uint32_t written = 0;
    // The count passed is 16-bit samples, all channels together: a 4608-byte piece passes 2304.
    if (o.lame->encode(o.stream, static_cast<uint32_t>(piece / 2),
                       reinterpret_cast<const int16_t *>(data + done), o.encoded.data(),
                       &written) != BE_ERR_SUCCESSFUL)
      return false;
    // Only the bytes the encoder produced are written; a short write counts as failure.
    if (written > 0 && std::fwrite(o.encoded.data(), 1, written, o.file.get()) != written) return false;
    done += piece;
  }
  return true;
}

// One block (or the last piece): returns 0 on success, 1 on failure.
int32_t WriteData(const void *buffer, int32_t bytes) {
  Output &o = g_state.out;
  // Without an open output every block fails.
  if (o.file == nullptr || !o.stream_open) return 1;
  // Fewer than 4 bytes are ignored and reported as success.
  if (bytes < 4) return 0;
  if (!EncodeBytes(static_cast<const uint8_t *>(buffer), bytes)) {
    // The failed flag makes Close delete the file instead of leaving partial MP3 data.
    o.failed = true;
    return 1;
  }
  g_throttle.AfterBlock();
  return 0;
}

// ---- Record entries -------------------------------------------------------------

void Init() { g_state.settings.CreateDefaults(); }

// Declared ahead because Quit and Open close any output still open.
int32_t Close();

void Quit() {
  // An output left open is closed first, so its file is finished or removed before the settings
  // are freed.
  if (g_state.out.file != nullptr || g_state.out.stream_open) Close();
  g_state.settings.FreeAll();
  g_state.out.name.clear();
}

void GuiSet(EncoderControls *controls, EncoderSettings *settings);

void GuiInit(EncoderControls *controls) {
  if (controls == nullptr) return;
  // The type list's items are indexed 0 for CBR, 1 for ABR and 2 for VBR quality, as GuiSet and
  // ReadPanel use them.
  compress::PanelFill(controls->list1, {std::begin(fx::loudex::kTypeNames), std::end(fx::loudex::kTypeNames)}, true);
  FxControlSetText(controls->label3, "Frequency:");
  compress::PanelFill(controls->list3, compress::FormatItems("%d Hz", fx::loudex::kRates, fx::loudex::kRateCount), true);
  FxControlSetText(controls->label4, "Mode:");
  compress::PanelFill(controls->list4, {std::begin(fx::loudex::kModeNames), std::end(fx::loudex::kModeNames)}, true);
  // The panel is reset to its record before GuiSet shows it.
  g_state.settings.ResetPanel();
  FxControlEnable(controls->extra, 1);
  GuiSet(controls, g_state.settings.PanelRecord());
}

void GuiSet(EncoderControls *controls, EncoderSettings *settings) {
  if (controls == nullptr) return;
  // The given settings are copied into the panel first; s is a copy of the result.
  g_state.settings.ShowInPanel(settings);
  const Mp3Settings s = Panel();
  // Only the bitrates the chosen rate's MPEG version writes are offered.
  const std::vector<int32_t> allowed = fx::loudex::BitratesFor(s.frequency);
  const std::vector<std::string> bitrates =
      compress::FormatItems("%d kbit/s", allowed.data(), allowed.size());
  // Maps a bitrate to its list item, falling back to the first item when the rate's MPEG version
  // does not offer it.
  auto bitrate_item = [&allowed](int32_t kbps) {
    const int32_t i = compress::IndexOf(allowed.data(), allowed.size(), kbps);
    return i < 0 ? 0 : i;
  };
  if (s.abr != 0 || s.cbr != 0) {
    FxControlSetText(controls->label2, "Bitrate:");
    compress::PanelFill(controls->list2, bitrates, true);
    // When both are set, abr wins, both for the type item and the bitrate shown.
    FxControlSelect(controls->list1, s.abr != 0 ? 1 : 0);
    FxControlSelect(controls->list2, bitrate_item(s.abr != 0 ? s.abr : s.cbr));
  } else {
    FxControlSetText(controls->label2, "Quality level:");
    compress::PanelFill(controls->list2, {std::begin(fx::loudex::kQualityNames), std::end(fx::loudex::kQualityNames)}, true);
    FxControlSelect(controls->list1, 2);
    // Quality q is shown at item q - 1, e.g. quality 5 at item 4.
    FxControlSelect(controls->list2, s.quality - 1);
  }
  // Mono is item 0 and every other mode appears one past its value; ReadPanel undoes this with
  // mode - 1.
  FxControlSelect(controls->list4, s.mode == fx::loudex::kModeMono ? 0 : s.mode + 1);
  const int32_t rate = compress::IndexOf(fx::loudex::kRates, fx::loudex::kRateCount, s.frequency);
  FxControlSelect(controls->list3, rate < 0 ? 0 : rate);
}

// Reads the panel's selections into the panel settings.
void ReadPanel(EncoderControls *controls) {
  Mp3Settings &s = Panel();
  const int32_t type = FxControlGetSelection(controls->list1);
  const int32_t item = FxControlGetSelection(controls->list2);
  // The bitrate items were filled for the rate shown until now.
  const std::vector<int32_t> allowed = fx::loudex::BitratesFor(s.frequency);
  // An item outside the list leaves the stored bitrate unchanged.
  const bool bitrate_item = item >= 0 && static_cast<size_t>(item) < allowed.size();
  switch (type) {
    case 0:
      if (bitrate_item) s.cbr = allowed[static_cast<size_t>(item)];
      s.abr = 0;
      s.quality = 0;
      break;
    case 1:
      if (bitrate_item) s.abr = allowed[static_cast<size_t>(item)];
      s.cbr = 0;
      s.quality = 0;
      break;
    case 2:
      // Items 0 to 8 become qualities 1 to 9; anything else keeps the old quality.
      if (item >= 0 && item < 9) s.quality = item + 1;
      s.cbr = 0;
      s.abr = 0;
      break;
    default:
      break;
  }
  const int32_t rate = FxControlGetSelection(controls->list3);
  // An out-of-range rate item leaves the frequency unchanged.
  if (rate >= 0 && static_cast<size_t>(rate) < fx::loudex::kRateCount) s.frequency = fx::loudex::kRates[rate];
  const int32_t mode = FxControlGetSelection(controls->list4);
  if (mode == 0)
    s.mode = fx::loudex::kModeMono;
  else if (mode >= 1 && mode <= 3)
    s.mode = mode - 1;
}

void GuiGet(EncoderControls *controls, EncoderSettings **settings) {
  if (controls != nullptr) ReadPanel(controls);
  // The returned record is built from the panel settings as ReadPanel left them.
  if (settings != nullptr) *settings = compress::SettingsStore<Mp3Settings>::NewRecord(Panel());
}

// Case 0 sets defaults for the chosen type (128 kbit/s, or quality 5) without reading the other
// lists; cases 1 and 2 read the panel and then let Correct adjust the frequency or the bitrate;
// case 3 only reads it. Each case ends by refilling the panel through GuiSet.
int32_t GuiNotify(EncoderControls *controls, int32_t which) {
  if (controls == nullptr) return 0;
  Mp3Settings &s = Panel();
  switch (which) {
    case 0:
      switch (FxControlGetSelection(controls->list1)) {
        case 0:
          s.cbr = 128;
          s.abr = 0;
          s.quality = 0;
          break;
        case 1:
          s.abr = 128;
          s.cbr = 0;
          s.quality = 0;
          break;
        case 2:
          s.cbr = 0;
          s.abr = 0;
          s.quality = 5;
          break;
        default:
          break;
      }
      break;
    case 1:
      ReadPanel(controls);
      fx::loudex::Correct(Panel(), fx::loudex::Adjust::Frequency);
      break;
    case 2:
      ReadPanel(controls);
      fx::loudex::Correct(Panel(), fx::loudex::Adjust::Bitrate);
      break;
    case 3:
      ReadPanel(controls);
      break;
    default:
      break;
  }
  GuiSet(controls, g_state.settings.PanelRecord());
  return 0;
}

int32_t Advanced(FxHwnd) {
  Mp3Settings &s = Panel();
  // The check boxes start from the current header bits.
  FxDialogCheck checks[4] = {{1000, "CRC Enabled", s.crc, 1},
                             {1001, "Copyright bit enabled", s.copyright, 1},
                             {1002, "Original bit enabled", s.original, 1},
                             {1003, "Private collection bit enabled", s.privateBit, 1}};
  FxDialog dialog{"MP3 Header Settings", "Private bit settings:", 4, checks, nullptr, nullptr};
  // Any result other than 1 leaves the bits unchanged and returns 0.
  if (compress::ShowDialog(&dialog) != 1) return 0;
  s.crc = checks[0].checked ? 1 : 0;
  s.copyright = checks[1].checked ? 1 : 0;
  s.original = checks[2].checked ? 1 : 0;
  s.privateBit = checks[3].checked ? 1 : 0;
  return 1;
}

void GetDefault(EncoderSettings **settings) { g_state.settings.GetDefault(settings); }

void ReservedEntry() {}

EncoderSettings *NewSettings() { return compress::NewSettings(); }

void FreeSettings(EncoderSettings **settings) { compress::FreeSettings(settings); }

void ShortDesc(EncoderSettings *settings, char **text) {
  compress::WriteDescription(settings, text, compress::kShortDescBuffer, &fx::loudex::ShortDesc);
}

void ToParamString(EncoderSettings *settings, char **text) {
  compress::WriteDescription(settings, text, compress::kParamStringBuffer, &fx::loudex::ToParamString);
}

// Unlike the other modules, a valid text also sets *changed to 0 when nothing
// was corrected; an invalid text leaves it as it was.
int32_t Parse(const char *text, EncoderSettings **settings, int32_t *changed) {
  // Starts at 0, so a valid text with nothing corrected reports 0.
  int32_t corrected = 0;
  const int32_t ok = g_state.settings.Parse(text, settings, &corrected, &fx::loudex::Parse);
  // changed is written only when parsing succeeded.
  if (ok != 0 && changed != nullptr) *changed = corrected;
  return ok;
}

extern CompressModule g_record;

// Returns 0 on success, 5 for missing arguments or an encoder init failure, 2 when no library is
// found, 4 when it cannot be loaded, 10 when the converter cannot be prepared and 8 when the file
// cannot be created.
int32_t Open(const char *file, EncoderSettings *settings, const WAVEFORMATEX *source, int32_t *flag) {
  if (flag != nullptr) *flag = 0;
  if (g_state.out.file != nullptr || g_state.out.stream_open) Close();
  const Mp3Settings *data = compress::SettingsData<Mp3Settings>(settings);
  if (file == nullptr || data == nullptr || source == nullptr) return 5;
  // The check receives the source rate and the settings' frequency and may change the latter,
  // which is why the settings are copied only after it.
  if (g_record.FrequencyCheck != nullptr)
    g_record.FrequencyCheck(static_cast<int32_t>(source->nSamplesPerSec), data->frequency);
  const Mp3Settings s = *data;  // read after the check: it may change the rate

  const std::string path = FindEncoderLibrary(s.engine, g_state.quiet != 0);
  if (path.empty()) return 2;
  Output &o = g_state.out;
  // A fresh Output clears the flags and buffers of any earlier output.
  o = Output{};
  o.lame = LoadEncoderLibrary(path);
  if (!o.lame) return 4;

  // The encoder takes 16-bit PCM, one channel for mono and two otherwise.
  const int32_t channels = s.mode == fx::loudex::kModeMono ? 1 : 2;
  // The target keeps the source rate; any rate change is left to the encoder through
  // dwReSampleRate.
  if (source->wFormatTag != FX_WAVE_FORMAT_PCM || source->wBitsPerSample != 16 ||
      source->nChannels != channels) {
    o.converter = std::make_unique<AcmConverter>();
    const WAVEFORMATEX target =
        MakePcmFormat(static_cast<int32_t>(source->nSamplesPerSec), channels, 16);
    if (!o.converter->Prepare(*source, target)) {
      ReleaseEncoder();
      return 10;
    }
  }

  BE_CONFIG config = MakeConfig(s, static_cast<int32_t>(source->nSamplesPerSec));
  uint32_t samples = 0, buffer_size = 0;
  // A sample count of zero is refused: chunk_bytes would be 0 and EncodeBytes could not advance
  // through its data.
  if (o.lame->init(&config, &samples, &buffer_size, &o.stream) != BE_ERR_SUCCESSFUL || samples == 0) {
    ReleaseEncoder();
    return 5;
  }
  o.stream_open = true;
  // Two bytes per 16-bit sample.
  o.chunk_bytes = samples * 2;
  o.encoded.resize(buffer_size);
  // The engine's block size follows the encoder's chunk, so blocks split into whole chunks.
  g_state.block_size = BlockSizeFor(o.chunk_bytes);
  // Mirrors MakeConfig: the header is written only for VBR with xing set to 1.
  o.xing = s.cbr == 0 && s.xing == 1;

  // The file is created only after the encoder is ready, so earlier failures leave no file behind;
  // a failure here releases the encoder.
  o.file.reset(std::fopen(file, "wb"));
  if (o.file == nullptr) {
    ReleaseEncoder();
    return 8;
  }
  o.name = file;
  return 0;
}

int32_t BlockSize() { return g_state.block_size; }

// Every block is assumed to hold exactly the block size last reported.
int32_t WriteBlock(const void *block) { return WriteData(block, g_state.block_size); }

// Encodes what the converter still holds (once per output); false on failure.
bool FlushConverter() {
  Output &o = g_state.out;
  // Nothing is done without a converter, after a first flush, or without an open output.
  if (!o.converter || o.converter_flushed || o.file == nullptr || !o.stream_open) return true;
  o.converter_flushed = true;
  // Room for the converter's remainder, asked with zero new input bytes.
  const int32_t room = o.converter->MaxOutputBytes(0);
  std::vector<uint8_t> rest(static_cast<size_t>(room > 0 ? room : 0));
  const int32_t n = room > 0 ? o.converter->Flush(rest.data(), room) : 0;
  bool ok = n >= 0;
  if (n > 0) {
    // Moving the converter out makes EncodeBytes pass the flushed PCM straight to the encoder;
    // putting it back lets ReleaseEncoder free it as usual.
    std::unique_ptr<AcmConverter> keep = std::move(o.converter);  // encode the flushed PCM as is
    ok = EncodeBytes(rest.data(), n);
    o.converter = std::move(keep);
  }
  if (!ok) o.failed = true;
  return ok;
}

int32_t WriteLast(const void *buffer, int32_t bytes) {
  int32_t result = WriteData(buffer, bytes);
  if (result == 0 && !FlushConverter()) result = 1;
  // The block size is set again from the current encoder's chunk after the last piece.
  g_state.block_size = BlockSizeFor(g_state.out.chunk_bytes);
  return result;
}

int32_t Close() {
  Output &o = g_state.out;
  int32_t result = 0;
  if (o.file != nullptr) {
    FlushConverter();  // when no WriteLast came (whole blocks only)
    if (o.stream_open) {
      uint32_t written = 0;
      // deinit hands back the encoder's remaining MP3 data, which is appended like any other
      // block.
      if (o.lame->deinit(o.stream, o.encoded.data(), &written) != BE_ERR_SUCCESSFUL ||
          (written > 0 && std::fwrite(o.encoded.data(), 1, written, o.file.get()) != written))
        o.failed = true;
    }
    // A failed close also marks the file as incomplete.
    if (!platform::CloseFile(o.file)) o.failed = true;
    if (o.failed) {
      // An incomplete MP3 must not stay behind looking complete.
      std::remove(o.name.c_str());
      result = 9;
    } else if (o.xing && o.lame) {
      o.lame->write_vbr_header(o.name.c_str());
    }
  }
  // The encoder is released even when no file was open.
  ReleaseEncoder();
  // Cleared so the next output starts without the failure mark.
  o.failed = false;
  return result;
}

const char *HelpText() {
  return " Loudex - a wrapper for the LAME encoder (v.097)\n"
         "-------------------------------------------------\n"
         " <key>:<value> [<key>:<value> [<key>:<value> ...]]\n"
         "\n"
         " E - engine version. By default the latest existing encoder library\n"
         "     (plugins/out/lame/lame<version>.so) is used. Version 3.92 is chosen\n"
         "     with E:392, the library shipped here (lame3100.so) with E:3100.\n"
         " F - frequency, 8000 to 48000 Hz.\n"
         " B - constant bitrate, 8 to 320 kbit/s.\n"
         " V - VBR quality level, 0 to 9 (0 - lowest, 9 - highest and slowest).\n"
         " A - average bitrate (ABR), 16 to 320 kbit/s.\n"
         " X - XING VBR header: 1 - enabled, 0 - disabled (only with V or A).\n"
         " I - header flags: P - private, C - copyright, R - CRC, O - original.\n"
         "\n"
         " Examples:\n"
         "   -encparam \"b:128 f:44100 i:co\"   CBR 128 kbit/s, copyright and original bits\n"
         "   -encparam \"a:160\"               ABR 160 kbit/s\n"
         "   -encparam \"v:9 f:48000 x:1\"     VBR quality 9 at 48000 Hz with the XING header\n"
         "\n"
         " Notes: V and A exclude each other; X needs A or V.\n";
}

int32_t GetTestPreset(TestPreset *preset, int32_t index) {
  const char *params = nullptr, *name = nullptr;
  // 0 for a null preset, a negative index, or an index GetPreset does not know.
  if (preset == nullptr || index < 0 || !fx::loudex::GetPreset(static_cast<size_t>(index), &params, &name))
    return 0;
  preset->params = params;
  preset->name = name;
  return 1;
}

void SetQuiet(int32_t quiet) { g_state.quiet = quiet; }

// The middle argument is ignored; settings without Mp3Settings data are left alone.
void SetRate(EncoderSettings *settings, int32_t, int32_t rate) {
  if (Mp3Settings *s = compress::SettingsData<Mp3Settings>(settings)) s->frequency = rate;
}

// Entry points and descriptions in the order CompressModule lays them out; zeros and nulls mark
// entries this module leaves empty.
CompressModule g_record = {
    FX_COMPRESS_VERSION,
    "Loudex wrapper v0.99 (MPEG Audio Layer 1,2,3)",
    "MP3",
    "MPEG Audio Layer 1,2,3 (*.mp3)",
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
    NewSettings,
    FreeSettings,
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
    nullptr,
};

}  // namespace
}  // namespace fx::loudex

// Hands the host the address of the one static record.
FX_EXPORT CompressModule *RegisterCompressModule() { return &fx::loudex::g_record; }

FX_COMPRESS_STANDARD_EXPORTS()

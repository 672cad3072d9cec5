/*
 * Checks and corrects WMA encoder settings against a format table of which channel counts each CBR
 * bitrate offers at each sample rate, and converts settings to and from parameter strings. Parse
 * applies key tokens on top of a base record, then runs CorrectVbr or CorrectCbr. Those
 * corrections use the FindRate and FindBitrate searches to move the rate, the bitrate or the
 * channel count to an offered combination. CorrectPanelCbr does the same for a panel edit,
 * choosing what to move from what the panel changed. ToParamString writes the keys back so that
 * Parse reads the same values, and ShortDesc gives a one-line description. A fixed list of 66
 * presets is built on first use and handed out by index.
 */
#include "wma_settings.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "ferrox/compress.h"

namespace fx::wendro {

namespace {

// Format table rows in kCbrBitrates order; one character per rate of kRates.
constexpr const char *kTable[kCbrBitrateCount] = {
    "M000000",  //   5
    "M000000",  //   6
    "MM00000",  //   8
    "0MM0000",  //  10
    "S0M0000",  //  12
    "00BM000",  //  16
    "00SBM00",  //  20
    "000S000",  //  22
    "000SSB0",  //  32
    "0000S00",  //  40
    "0000SB0",  //  48
    "00000S0",  //  64
    "00000S0",  //  80
    "00000S0",  //  96
    "00000SS",  // 128
    "00000SS",  // 160
    "00000SS",  // 192
    "00000SS",  // 256
    "00000SS",  // 320
};

constexpr int32_t kMaxPanelBitrate = 192;  // the panel's upward bitrate search stops here
constexpr int32_t kVbrAboveList = 192;     // bitrate VBR above the list's top

// Both give a position in the header's lists, which is the row (bitrate) or column (rate) of
// kTable; every caller here treats a negative result as absent.
int32_t RateIndex(int32_t rate) { return fx::compress::IndexOf(kRates, kRateCount, rate); }
int32_t BitrateIndex(int32_t kbps) { return fx::compress::IndexOf(kCbrBitrates, kCbrBitrateCount, kbps); }

// False also when either value is off the table, since TableEntry then gives None.
bool Offers(int32_t kbps, int32_t rate, int32_t channels) {
  return Allows(TableEntry(kbps, rate), channels);
}

// The rate at which kbps is offered for the channel count: the current rate,
// then the rates on one side of it (nearest first), then the other side.
// 0 when there is none.
int32_t FindRate(int32_t kbps, int32_t channels, int32_t rate, bool upward_first) {
  // A rate outside kRates has no column to search from, so nothing is found.
  const int32_t at = RateIndex(rate);
  if (at < 0) return 0;
  if (Offers(kbps, rate, channels)) return rate;
  const int32_t n = static_cast<int32_t>(kRateCount);
  for (int side = 0; side < 2; ++side) {
    // Side 0 goes upward when upward_first is set and side 1 goes the other way; each walk starts
    // next to the current column. Example: 16 kbit/s stereo at 44100 with upward_first false finds
    // nothing at 44100, 32000 ('0') or 22050 ('M') and returns 16000, whose entry is 'B'.
    const bool up = (side == 0) == upward_first;
    for (int32_t i = up ? at + 1 : at - 1; i >= 0 && i < n; i += up ? 1 : -1)
      if (Offers(kbps, kRates[i], channels)) return kRates[i];
  }
  return 0;
}

// The bitrate offered at the rate for the channel count: the current one,
// then upward (up to 192 kbit/s), then downward. 0 when there is none.
int32_t FindBitrate(int32_t kbps, int32_t channels, int32_t rate) {
  // Example: 64 kbit/s mono at 44100 meets only 'S' in the rows 64 to 192, stops before 256, then
  // goes down and returns 48, whose 44100 entry is 'B'.
  const int32_t at = BitrateIndex(kbps);
  if (at < 0) return 0;
  if (Offers(kbps, rate, channels)) return kbps;
  const int32_t n = static_cast<int32_t>(kCbrBitrateCount);
  // The upward walk is capped by value, so it never picks 256 or 320; the downward walk can still
  // reach 256 when starting from 320.
  for (int32_t i = at + 1; i < n && kCbrBitrates[i] <= kMaxPanelBitrate; ++i)
    if (Offers(kCbrBitrates[i], rate, channels)) return kCbrBitrates[i];
  for (int32_t i = at - 1; i >= 0; --i)
    if (Offers(kCbrBitrates[i], rate, channels)) return kCbrBitrates[i];
  return 0;
}

// Moves the rate to one offering the bitrate, switching the channel count
// when the current one is offered nowhere.
void MoveRate(WmaSettings &s, bool upward_first) {
  // Works in whole kbit/s; both callers have already checked that the bitrate is a table row in
  // whole kbit/s.
  const int32_t kbps = s.bitrate / 1000;
  int32_t rate = FindRate(kbps, s.channels, s.frequency, upward_first);
  // When neither channel count finds a rate, the switched count stays and the rate is left as it
  // was.
  if (rate == 0) {
    s.channels = s.channels == 1 ? 2 : 1;
    rate = FindRate(kbps, s.channels, s.frequency, upward_first);
  }
  if (rate != 0) s.frequency = rate;
}

// Moves the bitrate to one offered at the rate, switching the channel count
// when nothing is offered for the current one.
void MoveBitrate(WmaSettings &s) {
  // Same fallback as MoveRate: the switched channel count is kept even when the second search also
  // finds nothing.
  int32_t kbps = FindBitrate(s.bitrate / 1000, s.channels, s.frequency);
  if (kbps == 0) {
    s.channels = s.channels == 1 ? 2 : 1;
    kbps = FindBitrate(s.bitrate / 1000, s.channels, s.frequency);
  }
  if (kbps != 0) s.bitrate = kbps * 1000;
}

// The first list value above `value`, or `otherwise`.
int32_t NextLarger(const int32_t *list, size_t count, int32_t value, int32_t otherwise) {
  // The list is scanned from the front, so the first larger value is the next larger one only in
  // an ascending list, as kQualities and kVbrBitrates are.
  for (size_t i = 0; i < count; ++i)
    if (list[i] > value) return list[i];
  return otherwise;
}

bool SameSettings(const WmaSettings &a, const WmaSettings &b) {
  // Compares all nine fields, so a correction reports a change to any of them, including a channel
  // switch made by MoveRate.
  return a.bitrate == b.bitrate && a.frequency == b.frequency && a.channels == b.channels &&
         a.s == b.s && a.vbr == b.vbr && a.rights == b.rights && a.quality == b.quality &&
         a.drm == b.drm && a.twoPass == b.twoPass;
}

// kbit/s from the b key in bit/s: whole kbit/s inside the int32 range of the
// field, so that the value is written back as it was read.
int32_t KbpsToBitrate(int32_t kbps) {
  // Clamping to ±2147483 kbit/s keeps kbps * 1000 inside int32; e.g. b:5000000 becomes 2147483000
  // bit/s, which ToParamString writes back as b:2147483.
  constexpr int32_t kMaxKbps = INT32_MAX / 1000;
  if (kbps > kMaxKbps) kbps = kMaxKbps;
  if (kbps < -kMaxKbps) kbps = -kMaxKbps;
  return kbps * 1000;
}

}  // namespace

// The stored character is the Offer value itself, since the enum's characters are the letters used
// in kTable.
Offer TableEntry(int32_t kbps, int32_t rate) {
  const int32_t row = BitrateIndex(kbps), col = RateIndex(rate);
  if (row < 0 || col < 0) return Offer::None;
  return static_cast<Offer>(kTable[row][col]);
}

bool InTable(int32_t kbps) { return BitrateIndex(kbps) >= 0; }
bool InRates(int32_t rate) { return RateIndex(rate) >= 0; }

// Channel counts other than 1 and 2 are never allowed, whatever the entry.
bool Allows(Offer entry, int32_t channels) {
  switch (entry) {
    case Offer::Mono: return channels == 1;
    case Offer::Stereo: return channels == 2;
    case Offer::Both: return channels == 1 || channels == 2;
    default: return false;
  }
}

WmaSettings Defaults() {
  WmaSettings s{};
  s.bitrate = 64000;
  s.frequency = 44100;
  s.channels = 2;
  s.s = 1;
  return s;
}

// Quality VBR counts as one pass even when twoPass is set; twoPass only counts when vbr is 0.
int32_t Passes(const WmaSettings &s) { return IsBitrateVbr(s) || (s.vbr == 0 && s.twoPass != 0) ? 2 : 1; }

bool CorrectCbr(WmaSettings &s, bool *changed) {
  // A rate off the list, or a bitrate that is not a whole table row, is rejected rather than
  // corrected; *changed is then left untouched.
  if (!InRates(s.frequency) || s.bitrate % 1000 != 0 || !InTable(s.bitrate / 1000)) return false;
  const int32_t kbps = s.bitrate / 1000;
  const Offer x = TableEntry(kbps, s.frequency);
  const WmaSettings before = s;
  // None means no channel count is offered at this rate, so the rate moves, nearest lower rates
  // first.
  if (x == Offer::None) {
    MoveRate(s, false);
  } else if (x == Offer::Mono && s.channels == 2) {
    // Under 12 kbit/s a mono-only entry is met by going mono; from 12 kbit/s on the rate moves
    // instead. E.g. 8 kbit/s stereo at 11025 Hz ('M') becomes mono at 11025 Hz.
    if (kbps < 12)
      s.channels = 1;
    else
      MoveRate(s, false);
  } else if (x == Offer::Stereo && s.channels == 1) {
    // Above 48 kbit/s a stereo-only entry is met by going stereo, e.g. 64 kbit/s mono at 44100 Hz
    // ('S'); at 48 kbit/s or less the rate moves instead.
    if (kbps > 48)
      s.channels = 2;
    else
      MoveRate(s, false);
  }
  // A Both entry, or one that matches the channel count, falls through unchanged, so *changed is
  // false then.
  if (changed != nullptr) *changed = !SameSettings(before, s);
  return true;
}

bool CorrectVbr(WmaSettings &s, bool panel_rate_change) {
  const WmaSettings before = s;
  // Quality VBR: a quality off the list is raised to the next listed one (60 becomes 75), anything
  // above 98 becomes 98, and the bitrate is left alone.
  if (s.quality != 0) {
    if (fx::compress::IndexOf(kQualities, kQualityCount, s.quality) < 0)
      s.quality = NextLarger(kQualities, kQualityCount, s.quality, kQualities[kQualityCount - 1]);
  } else if (s.bitrate % 1000 != 0 ||
             fx::compress::IndexOf(kVbrBitrates, kVbrBitrateCount, s.bitrate / 1000) < 0) {
    // The bitrate lies between list values (or outside the list): next larger.
    const int32_t kbps = s.bitrate / 1000 + (s.bitrate % 1000 > 0 ? 1 : 0);
    // Example: 70500 bit/s rounds up to 71 kbit/s, which is off the list, so NextLarger gives 80
    // and the bitrate becomes 80000; 200000 bit/s has no larger value and becomes 192000.
    const int32_t at = fx::compress::IndexOf(kVbrBitrates, kVbrBitrateCount, kbps);
    s.bitrate = 1000 * (at >= 0 ? kbps : NextLarger(kVbrBitrates, kVbrBitrateCount, kbps, kVbrAboveList));
  }
  // Only the two rates of kVbrRates are kept; e.g. 32000 Hz becomes 44100 Hz.
  if (s.frequency != 44100 && s.frequency != 48000) s.frequency = 44100;
  if (s.frequency == 48000) {
    // At 48000 Hz quality VBR is not kept, and 48 kbit/s bitrate VBR is resolved by moving
    // whichever value the panel did not just set.
    if (s.quality != 0) {
      s.frequency = 44100;
    } else if (s.bitrate == 48000) {
      if (panel_rate_change)
        s.bitrate = 64000;
      else
        s.frequency = 44100;
    }
  }
  return !SameSettings(before, s);
}

bool CorrectPanelCbr(WmaSettings &s, PanelChange change) {
  // Same rejection as CorrectCbr, reported here as no change.
  if (!InRates(s.frequency) || s.bitrate % 1000 != 0 || !InTable(s.bitrate / 1000)) return false;
  const int32_t kbps = s.bitrate / 1000;
  const Offer x = TableEntry(kbps, s.frequency);
  // A combination the table already allows is left alone.
  if (Allows(x, s.channels)) return false;
  const WmaSettings before = s;
  if (x == Offer::Mono && s.channels == 2 && kbps < 12) {
    s.channels = 1;
  } else if (x == Offer::Stereo && s.channels == 1 && kbps > 48) {
    s.channels = 2;
  } else if (change == PanelChange::Rate) {
    MoveBitrate(s);
  } else {
    MoveRate(s, true);
  }
  return !SameSettings(before, s);
}

bool Parse(const char *text, const WmaSettings &base, WmaSettings *out, bool *changed) {
  // Tokens are applied to a copy in order, so a later key overrides an earlier one, and *out is
  // written only on success.
  WmaSettings s = base;
  for (const std::string &token : fx::compress::SplitParams(text)) {
    // Keys match in either case.
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
    // "d:" alone is DRM without rights letters, as ToParamString writes it.
    if (token.size() < 3 && !(key == 'D' && token.size() == 2 && token[1] == ':')) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (key) {
      // The b key gives kbit/s, stored here in bit/s.
      case 'B': s.bitrate = KbpsToBitrate(n); break;
      case 'C':
        if (n != 1 && n != 2) return false;
        s.channels = n;
        break;
      case 'D':
        // Each d token turns DRM on and replaces the rights; letters are read from after the colon
        // up to the first character that is not a rights letter, e.g. "d:pcx1" gives playback and
        // copy-to-CD.
        s.drm = 1;
        s.rights = 0;
        for (size_t i = 2; i < token.size(); ++i) {
          const int32_t bit = RightsBit(token[i]);
          if (bit == 0) break;
          s.rights |= bit;
        }
        break;
      case 'F': s.frequency = n; break;
      case 'Q': s.quality = n; break;
      case 'S':
        if (n != 0 && n != 1) return false;
        s.s = n;
        break;
      case 'V':
        // v:3 means two-pass CBR (vbr 0, twoPass 1); 1 and 2 both mean VBR, with quality telling
        // which kind; v:0 sets CBR and keeps twoPass as base had it.
        if (n == 3) s.twoPass = 1;
        s.vbr = (n != 0 && n != 3) ? 1 : 0;
        break;
      default: return false;
    }
  }
  // The VBR correction always succeeds; the CBR one fails on an off-table rate or bitrate, which
  // fails the whole parse.
  bool corrected = false;
  if (s.vbr == 1) {
    corrected = CorrectVbr(s);
  } else if (!CorrectCbr(s, &corrected)) {
    return false;
  }
  if (out != nullptr) *out = s;
  if (changed != nullptr) *changed = corrected;
  return true;
}

namespace {
struct RightsLetter {
  char letter;
  int32_t bit;
};
constexpr RightsLetter kRightsLetters[] = {
    {'p', kRightPlayback}, {'s', kRightCopyNonSdmi}, {'c', kRightCopyCd},
    {'d', kRightCopySdmi}, {'o', kRightOneTime},      {'t', kRightSdmiTrigger},
    {'n', kRightSdmiNoMoreCopies},
};
}  // namespace

// Bits without a letter are dropped, so RightsBit applied to each letter rebuilds only the
// lettered bits.
std::string RightsLetters(int32_t rights) {
  std::string letters;
  for (const RightsLetter &r : kRightsLetters)
    if (rights & r.bit) letters += r.letter;
  return letters;
}

int32_t RightsBit(char letter) {
  // Lower-casing lets either case match the table's lower-case letters.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (const RightsLetter &r : kRightsLetters)
    if (r.letter == c) return r.bit;
  return 0;
}

std::string ShortDesc(const WmaSettings &s) {
  char head[64];
  if (s.vbr == 0)
    std::snprintf(head, sizeof head, "WMA CBR: %d kbit/s, ", s.bitrate / 1000);
  else if (s.quality != 0)
    std::snprintf(head, sizeof head, "WMA VBR: %d%% quality, ", s.quality);
  else
    std::snprintf(head, sizeof head, "WMA VBR: %d kbit/s, ", s.bitrate / 1000);
  std::string letters = RightsLetters(s.rights);
  // "off" appears only when DRM is off and no rights bits are set; with DRM on and no rights the
  // text ends in "DRM ".
  if (letters.empty() && s.drm == 0) letters = "off";
  char tail[96];
  std::snprintf(tail, sizeof tail, "%d Hz, %s; DRM %s", s.frequency, s.channels == 1 ? "Mono" : "Stereo",
                letters.c_str());
  return std::string(head) + tail;
}

std::string ToParamString(const WmaSettings &s) {
  // v codes: 1 quality VBR, 2 bitrate VBR, 3 two-pass CBR, 0 plain CBR; Parse turns 1 and 2 back
  // into vbr 1 and 3 into twoPass.
  const int32_t v = IsQualityVbr(s) ? 1 : IsBitrateVbr(s) ? 2 : s.twoPass != 0 ? 3 : 0;
  char buf[128];
  // The b key is written in kbit/s, so only whole-kbit/s bitrates come back unchanged; Parse's
  // clamp always stores whole kbit/s.
  std::snprintf(buf, sizeof buf, "v:%d f:%d b:%d c:%d s:%d q:%d", v, s.frequency, s.bitrate / 1000,
                s.channels, s.s, s.quality);
  std::string text = buf;
  if (s.drm != 0) {
    text += " d:";
    const std::string letters = RightsLetters(s.rights);
    // With no letters the text ends in " d:", which Parse accepts as DRM without rights.
    if (!letters.empty()) text += letters + " ";
  }
  return text;
}

int32_t QualityBitrate(int32_t quality, int32_t channels) {
  // Stereo bitrates for the quality levels of the list; mono takes half.
  int32_t kbps = quality <= 25 ? 64 : quality <= 50 ? 80 : quality <= 75 ? 128 : quality <= 90 ? 160 : 192;
  if (channels == 1) kbps /= 2;
  return kbps * 1000;
}

bool HasQualityRow(int32_t rate, int32_t quality) {
  static constexpr int32_t k44100[] = {10, 25, 50, 75, 90, 98};
  static constexpr int32_t k48000[] = {90, 98};
  if (rate == 44100) return fx::compress::IndexOf(k44100, 6, quality) >= 0;
  if (rate == 48000) return fx::compress::IndexOf(k48000, 2, quality) >= 0;
  return false;
}

namespace {

struct Preset {
  std::string params, name;
};

// 33 combinations, each once without and once with " d:psc", give 66 presets, plain ones first, so
// index i + 33 is the DRM form of preset i. E.g. {32, 44100, 2} gives "b:32 f:44100 c:2" named
// "32Kbit_44100_stereo".
std::vector<Preset> MakePresets() {
  struct Combo {
    int32_t kbps, rate, channels;
  };
  static constexpr Combo kCombos[] = {
      {5, 8000, 1},    {6, 8000, 1},    {8, 8000, 1},    {8, 11025, 1},   {10, 11025, 1},
      {10, 16000, 1},  {12, 16000, 1},  {12, 8000, 2},   {16, 16000, 1},  {16, 16000, 2},
      {16, 22050, 1},  {20, 16000, 2},  {20, 22050, 1},  {20, 22050, 2},  {20, 32000, 1},
      {22, 22050, 2},  {32, 22050, 2},  {32, 32000, 2},  {32, 44100, 1},  {32, 44100, 2},
      {40, 32000, 2},  {48, 32000, 2},  {48, 44100, 1},  {48, 44100, 2},  {64, 44100, 2},
      {80, 44100, 2},  {96, 44100, 2},  {128, 44100, 2}, {128, 48000, 2}, {160, 44100, 2},
      {160, 48000, 2}, {192, 44100, 2}, {192, 48000, 2},
  };
  std::vector<Preset> presets;
  for (const char *drm : {"", " d:psc"}) {
    for (const Combo &c : kCombos) {
      Preset p;
      p.params = "b:" + std::to_string(c.kbps) + " f:" + std::to_string(c.rate) + " c:" +
                 std::to_string(c.channels) + drm;
      p.name = std::string(*drm ? "DRM_PSC_" : "") + std::to_string(c.kbps) + "Kbit_" +
               std::to_string(c.rate) + (c.channels == 1 ? "_mono" : "_stereo");
      presets.push_back(std::move(p));
    }
  }
  return presets;
}

const std::vector<Preset> &Presets() {
  // Built on the first call and never changed afterwards, so the c_str pointers GetPreset hands
  // out stay valid for the rest of the program.
  static const std::vector<Preset> presets = MakePresets();
  return presets;
}

}  // namespace

bool GetPreset(size_t index, const char **params, const char **name) {
  const std::vector<Preset> &all = Presets();
  if (index >= all.size()) return false;
  // Either output pointer may be null to skip that value.
  if (params != nullptr) *params = all[index].params.c_str();
  if (name != nullptr) *name = all[index].name.c_str();
  return true;
}

size_t PresetCount() { return Presets().size(); }

}  // namespace fx::wendro

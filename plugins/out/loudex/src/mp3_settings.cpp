/*
 * Checks, repairs, parses and prints the MP3 encoder settings record, and builds the table of test
 * presets. Parse lays parameter-string tokens over a base record and then runs Correct. Correct
 * snaps values that are not in the tables onto kRates and kBitrates, settles which of CBR, ABR and
 * VBR quality applies, and repairs a bitrate that the sample rate's MPEG version cannot write,
 * using BitrateAllowed and the NearestAllowed search. ToParamString writes the keys Parse reads,
 * and ShortDesc and ModeName describe a record for display. The preset table is built on first use
 * and shared by GetPreset and PresetCount.
 */
#include "mp3_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "ferrox/compress.h"

namespace fx::loudex {

const char *const kModeNames[4] = {"Mono", "Stereo", "Joint Stereo", "Dual Channel"};
const char *const kTypeNames[3] = {"MPEG Audio Layer 3: Constant Bitrate",
                                   "MPEG Audio Layer 3: VBR based on bitrate",
                                   "MPEG Audio Layer 3: VBR based on quality level"};
const char *const kQualityNames[9] = {"1 - Low, fast", "2", "3", "4", "5 - Normal", "6", "7", "8",
                                      "9 - High, slow"};

namespace {

bool InList(const int32_t *list, size_t count, int32_t value) {
  return std::find(list, list + count, value) != list + count;
}

// The largest list entry below value (the first entry when none is below).
int32_t LargestBelow(const int32_t *list, size_t count, int32_t value) {
  // Starting at list[0] gives the fallback. The loop keeps the last entry below value, which is
  // the largest only because kRates and kBitrates ascend. Example: 130 in kBitrates gives 128, and
  // 5 gives 8.
  int32_t found = list[0];
  for (size_t i = 0; i < count; ++i)
    if (list[i] < value) found = list[i];
  return found;
}

// The first table entry above value that `allowed` accepts, else the last
// accepted one below it (value itself when there is none).
template <typename Table, typename Allowed>
int32_t NearestAllowed(const Table &table, int32_t value, Allowed allowed) {
  for (int32_t v : table)
    if (v > value && allowed(v)) return v;
  int32_t found = value;
  for (int32_t v : table)
    if (v < value && allowed(v)) found = v;
  return found;
}

// The first bitrate above kbps allowed at rate, else the last one below.
int32_t AdjustBitrate(int32_t kbps, int32_t rate) {
  // Example: 144 at 44100 Hz is refused for MPEG-1, so the first allowed entry above it, 160, is
  // returned. For 320 at 22050 Hz nothing above is allowed, so the last allowed entry below, 160,
  // is taken.
  return NearestAllowed(kBitrates, kbps, [rate](int32_t b) { return BitrateAllowed(b, rate); });
}

// The first rate above `rate` that allows kbps, else the last one below.
int32_t AdjustFrequency(int32_t kbps, int32_t rate) {
  return NearestAllowed(kRates, rate, [kbps](int32_t r) { return BitrateAllowed(kbps, r); });
}

// Corrects an invalid (bitrate, frequency) pair; true when it changed.
bool CorrectPair(int32_t &kbps, int32_t &rate, Adjust adjust) {
  // A zero bitrate marks that mode as unused, so there is no pair to check. The rate must already
  // be a kRates member, or BitrateAllowed refuses every bitrate.
  if (kbps == 0 || BitrateAllowed(kbps, rate)) return false;
  if (adjust == Adjust::Frequency)
    rate = AdjustFrequency(kbps, rate);
  else
    kbps = AdjustBitrate(kbps, rate);
  return true;
}

}  // namespace

Mp3Settings Defaults() {
  Mp3Settings s{};
  s.cbr = 128;
  s.mode = kModeStereo;
  s.frequency = 44100;
  return s;
}

bool BitrateAllowed(int32_t kbps, int32_t rate) {
  // Both values must be exact table members; the rate's range then selects the MPEG version's
  // limits. Example: 8 kbit/s is false at 44100 Hz and true at 11025 Hz.
  if (!InList(kBitrates, kBitrateCount, kbps) || !InList(kRates, kRateCount, rate)) return false;
  if (rate >= 32000) return kbps >= 32 && kbps != 144;  // MPEG-1
  if (rate >= 16000) return kbps <= 160;                 // MPEG-2
  return kbps <= 64;                                     // MPEG-2.5
}

std::vector<int32_t> BitratesFor(int32_t rate) {
  std::vector<int32_t> list;
  for (int32_t kbps : kBitrates)
    if (BitrateAllowed(kbps, rate)) list.push_back(kbps);
  return list;
}

bool Correct(Mp3Settings &s, Adjust adjust) {
  bool changed = false;
  auto set = [&changed](int32_t &field, int32_t value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  // Off-table values are snapped downward before any pair check. cbr 130 becomes 128, a frequency
  // of 12000 becomes 11025, and a frequency of 0 becomes 8000 (nothing lies below it, so the first
  // entry).
  if (s.cbr != 0 && !InList(kBitrates, kBitrateCount, s.cbr))
    set(s.cbr, LargestBelow(kBitrates, kBitrateCount, s.cbr));
  if (s.abr != 0 && !InList(kBitrates, kBitrateCount, s.abr))
    set(s.abr, LargestBelow(kBitrates, kBitrateCount, s.abr));
  if (!InList(kRates, kRateCount, s.frequency))
    set(s.frequency, LargestBelow(kRates, kRateCount, s.frequency));
  // The unsigned cast folds negative modes into the single "greater than 3" test: -1 becomes
  // 4294967295 and is reset to stereo.
  if (static_cast<uint32_t>(s.mode) > 3u) set(s.mode, kModeStereo);
  // Precedence is ABR, then VBR quality, then CBR. After these two lines at most one of cbr and
  // abr is nonzero, so at most one of the pair calls below can act.
  if (s.cbr != 0 && (s.abr != 0 || s.quality != 0)) set(s.cbr, 0);
  if (s.abr != 0 && s.quality != 0) set(s.quality, 0);
  // This runs after frequency has been snapped into kRates. With Adjust::Frequency the repair
  // moves the shared frequency instead of the bitrate.
  changed |= CorrectPair(s.cbr, s.frequency, adjust);
  changed |= CorrectPair(s.abr, s.frequency, adjust);
  return changed;
}

bool Parse(const char *text, const Mp3Settings &base, Mp3Settings *out, bool *changed) {
  // Works on a copy, so out and changed stay untouched when any token fails. On success Correct
  // runs with Adjust::Bitrate, so an invalid pair keeps its rate and moves its bitrate.
  Mp3Settings s = base;
  for (const std::string &token : fx::compress::SplitParams(text)) {
    if (token.size() < 3) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
      case 'A':
        s.abr = n;
        s.cbr = 0;
        break;
      // B does not clear ABR or quality, while A and V clear CBR. Correct zeroes cbr again when
      // the result still holds an ABR value or a nonzero quality.
      case 'B':
        s.cbr = n;
        break;
      // Results outside 0..3, such as those from c:0 or c:6, are reset to stereo by Correct.
      case 'C':
        // 1 mono, 2 stereo, 3 joint stereo, 4 dual channels (5 also mono)
        // (the lowest numbers stay out of range instead of overflowing)
        s.mode = n == 1 ? kModeMono : (n < INT32_MIN + 2 ? n : n - 2);
        break;
      case 'E':
        s.engine = n;
        break;
      case 'F':
        s.frequency = n;
        break;
      case 'I':
        for (size_t i = 2; i < token.size() && token[i] != ' '; ++i) {
          switch (std::tolower(static_cast<unsigned char>(token[i]))) {
            case 'c': s.copyright = 1; break;
            case 'o': s.original = 1; break;
            case 'p': s.privateBit = 1; break;
            case 'r': s.crc = 1; break;
            default: return false;
          }
        }
        break;
      case 'V':
        if (n < 0 || n > 9) return false;
        s.quality = n;
        s.cbr = 0;
        break;
      case 'X':
        if (n != 0 && n != 1) return false;
        s.xing = n;
        break;
      default:
        return false;
    }
  }
  *changed = Correct(s, Adjust::Bitrate);
  *out = s;
  return true;
}

const char *ModeName(int32_t mode) {
  switch (mode) {
    case kModeMono: return "Mono";
    case kModeStereo: return "Stereo";
    case kModeJoint: return "Joint Stereo";
    case kModeDual: return "Dual Channel";
    default: return "";
  }
}

std::string ShortDesc(const Mp3Settings &s) {
  char buf[64];
  if (s.abr != 0)
    std::snprintf(buf, sizeof buf, "MP3 ABR: %d kbit/s", s.abr);
  else if (s.cbr != 0)
    std::snprintf(buf, sizeof buf, "MP3 CBR: %d kbit/s", s.cbr);
  else
    std::snprintf(buf, sizeof buf, "MP3 VBR: quality level %d", s.quality);
  std::string text = buf;
  if (s.cbr == 0 && s.xing == 1) text += "; XING Header on";
  std::snprintf(buf, sizeof buf, "; %d Hz; ", s.frequency);
  text += buf;
  text += ModeName(s.mode);
  if (s.crc || s.copyright || s.original || s.privateBit) {
    text += "; ID Bits:";
    if (s.crc) text += " [CRC]";
    if (s.copyright) text += " [Copyright]";
    if (s.original) text += " [Original]";
    if (s.privateBit) text += " [Private]";
  }
  return text;
}

std::string ToParamString(const Mp3Settings &s) {
  char rate[32];
  if (s.abr != 0)
    std::snprintf(rate, sizeof rate, "a:%d", s.abr);
  else if (s.cbr != 0)
    std::snprintf(rate, sizeof rate, "b:%d", s.cbr);
  else
    std::snprintf(rate, sizeof rate, "v:%d", s.quality);
  std::string rate_part = rate;
  if (s.cbr == 0 && s.xing == 1) rate_part += " x:1";
  int32_t channels;
  // Inverse of Parse's c: mapping (stored 3 gives 1, 1 gives 3, 2 gives 4); stereo and any
  // out-of-range mode give 2. The defaults print as "f:44100 b:128 c:2".
  switch (s.mode) {
    case kModeMono: channels = 1; break;
    case kModeJoint: channels = 3; break;
    case kModeDual: channels = 4; break;
    default: channels = 2; break;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "f:%d %s c:%d", s.frequency, rate_part.c_str(), channels);
  std::string text = buf;
  // Flags go out in the order c, r, o, p, which Parse accepts in any order. engine is never
  // written, so a round trip keeps the base's engine.
  if (s.copyright || s.crc || s.original || s.privateBit) {
    text += " i:";
    if (s.copyright) text += 'c';
    if (s.crc) text += 'r';
    if (s.original) text += 'o';
    if (s.privateBit) text += 'p';
  }
  return text;
}

namespace {

const fx::compress::PresetTable &Presets() {
  // Built once on the first call; C++ initialises a function-local static only once, even with
  // concurrent callers. The loops add 24 low-rate and 72 high-rate CBR presets, 8 plus 72 ABR
  // presets and 14 VBR presets, 190 in all.
  static const fx::compress::PresetTable table = [] {
    fx::compress::PresetTable t;
    const char *const kChannels[2] = {"mono", "stereo"};
    const int32_t kLowRates[] = {8000, 11025, 16000, 22050};
    const int32_t kHighRates[] = {32000, 44100, 48000};
    const int32_t kLowBitrates[] = {8, 16, 24};
    // 144 is refused at these MPEG-1 rates, so parsing such a preset moves it to 160.
    const int32_t kHighBitrates[] = {32, 40, 48, 56, 64, 96, 112, 128, 144, 224, 256, 320};
    char params[64], name[64];
    // key 'b' (CBR) or 'a' (ABR, names with the prefix "ABR_")
    auto add_bitrates = [&](char key, const char *prefix, const int32_t *rates, size_t nrates,
                            const int32_t *bitrates, size_t nbitrates) {
      for (size_t r = 0; r < nrates; ++r)
        for (int c = 0; c < 2; ++c)
          for (size_t b = 0; b < nbitrates; ++b) {
            std::snprintf(params, sizeof params, "%c:%d f:%d c:%d", key, bitrates[b], rates[r], c + 1);
            std::snprintf(name, sizeof name, "%s%dKbit_%d_%s", prefix, bitrates[b], rates[r], kChannels[c]);
            t.Add(params, name);
          }
    };
    add_bitrates('b', "", kLowRates, 4, kLowBitrates, 3);
    add_bitrates('b', "", kHighRates, 3, kHighBitrates, 12);
    const int32_t kAbr24[] = {24};
    add_bitrates('a', "ABR_", kLowRates, 4, kAbr24, 1);
    add_bitrates('a', "ABR_", kHighRates, 3, kHighBitrates, 12);
    // VBR quality 5; 22025 is stored like that (Parse corrects it to 16000).
    const int32_t kVbrRates[] = {8000, 11025, 16000, 22025, 32000, 44100, 48000};
    for (int c = 0; c < 2; ++c)
      for (int32_t rate : kVbrRates) {
        std::snprintf(params, sizeof params, "v:5 f:%d c:%d", rate, c + 1);
        std::snprintf(name, sizeof name, "VBR_NORMAL_%d_%s", rate, kChannels[c]);
        t.Add(params, name);
      }
    return t;
  }();
  return table;
}

}  // namespace

bool GetPreset(size_t index, const char **params, const char **name) {
  ::TestPreset p{};
  // Indices past INT32_MAX are rejected before the narrowing cast. On failure params and name are
  // not written.
  if (index > INT32_MAX || !Presets().Get(&p, static_cast<int32_t>(index))) return false;
  *params = p.params;
  *name = p.name;
  return true;
}

size_t PresetCount() { return Presets().Size(); }

}  // namespace fx::loudex

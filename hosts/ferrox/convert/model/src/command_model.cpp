// Tag part, conversion and preview commands and the Overview page's stream
// lines of the Decode/Convert dialog.
#include "ferrox/gui/convert_model.h"
#include "ferrox/gui/numbers.h"
#include "ferrox/gui/paths.h"
#include "ferrox/heapstr.h"
#include "ferrox/id3genre.h"

#include <cstdio>

namespace fx::gui {
namespace {

using fx::platform::Trim;

// One "CODE=\"text\" " entry; a double quote would end the value and a bar
// the command argument, so they become a single quote and a slash.
void AppendTagField(std::string *collected, const char *code, std::string_view value) {
  const std::string_view text = Trim(value);
  if (text.empty()) return;
  *collected += code;
  *collected += "=\"";
  for (char c : text) {
    *collected += c == '"' ? '\'' : c == '|' ? '/' : c;
  }
  *collected += "\" ";
}

// "dynrng -12.0..+3.5 dB": a kind of word and the range of the gains it sent.
void AppendWords(std::string *line, const char *name, const ac3::Ac3GainWordStats &stats) {
  if (stats.count <= 0) return;
  // A point whatever the locale, and a sign on gains above zero.
  auto db = [](float value) { return (value > 0.0f ? "+" : "") + FormatFixed(value, 1); };
  if (!line->empty()) *line += "; ";
  *line += name;
  *line += ' ';
  *line += db(stats.minDb);
  if (stats.maxDb != stats.minDb) *line += ".." + db(stats.maxDb);
  *line += " dB";
}

std::string DialogueLevel(int32_t minDb, int32_t maxDb) {
  if (minDb == maxDb) return std::to_string(minDb) + " dBFS";
  return std::to_string(minDb) + ".." + std::to_string(maxDb) + " dBFS";
}

}  // namespace

const char *const kUnsafePathText = "File names containing '|' can't be used in a command!";

std::vector<std::string> GenreItems() {
  std::vector<std::string> items{""};
  for (int32_t genre = 0; genre < FX_ID3_GENRE_NAMED; ++genre) {
    items.emplace_back(FxId3GenreName(genre));
  }
  return items;
}

std::string BuildTagPart(const TagFields &tags) {
  if (!tags.enabled) return {};
  std::string collected;
  AppendTagField(&collected, "TITL", tags.title);
  AppendTagField(&collected, "ALBM", tags.album);
  AppendTagField(&collected, "AUTH", tags.artist);
  AppendTagField(&collected, "YEAR", tags.year);
  AppendTagField(&collected, "COMT", tags.comment);
  AppendTagField(&collected, "TRCK", tags.track);
  if (tags.genreItem >= 1 && tags.genreItem <= FX_ID3_GENRE_NAMED) {
    AppendTagField(&collected, "GENR", FxId3GenreName(tags.genreItem - 1));
  }
  if (collected.size() < 4) return {};
  const char *prefix = tags.idV1 == tags.idV2 ? "|id: " : tags.idV1 ? "|idv1: " : "|idv2: ";
  std::string part = "-SETID ";
  part += prefix;
  part += Trim(collected);
  part += "| ";
  return part;
}

bool CommandSafePath(std::string_view path) { return path.find('|') == std::string_view::npos; }

std::optional<std::string> BuildConvertCommand(const ConvertRequest &request) {
  if (!CommandSafePath(request.source) || !CommandSafePath(request.output)) return std::nullopt;
  std::string command = "-i |" + request.source + "| -o |" + request.output;
  command += "| -dec |Aurin| -CPU |0| -decparam |" + request.decoderParams;
  command += "| -enc |" + request.encoder;
  // An empty "||" argument would end the engine's reading of the command and
  // drop the tag part behind it; no parameters is the same as none given.
  if (!request.encoderParams.empty()) command += "| -encparam |" + request.encoderParams;
  // A number with a minus in bars is an argument, not a key.
  if (!request.loudness.empty()) command += "| -LOUDNESS |" + request.loudness;
  command += "| ";
  command += BuildTagPart(request.tags);
  return command;
}

std::optional<std::string> BuildPreviewCommand(std::string_view source,
                                               std::string_view decoderParams) {
  if (!CommandSafePath(source)) return std::nullopt;
  std::string command = "-i |";
  command += source;
  command += "| -play -dec |Aurin| -decparam |";
  command += decoderParams;
  command += '|';
  return command;
}

OverviewLines MakeOverviewLines(const ac3::Ac3SourceSummary &summary) {
  OverviewLines lines;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g kHz", summary.sampleRateHz / 1000.0);  // "48 kHz", "44.1 kHz"
  lines.sampleRate = rate;
  FormatDuration(lines.duration, static_cast<int64_t>(summary.durationSec));
  lines.bitRate = std::to_string(summary.bitRateKbps) + " kbit/s";
  lines.channels = ac3::Ac3ChannelSetName(summary.channelMask);
  return lines;
}

GainWordLines MakeGainWordLines(const ac3::Ac3StreamSummary &summary) {
  const ac3::Ac3GainWordSummary &w = summary.gainWords;
  GainWordLines lines;
  AppendWords(&lines.dynamicRange, "dynrng", w.dynrng[0]);
  AppendWords(&lines.dynamicRange, "compr", w.compr[0]);
  const bool dualMono = summary.first.acmod == 0;
  if (dualMono) {
    AppendWords(&lines.dynamicRange, "dynrng2", w.dynrng[1]);
    AppendWords(&lines.dynamicRange, "compr2", w.compr[1]);
  }
  if (w.frames > 0) {
    lines.dialogue = DialogueLevel(w.dialnormMinDb[0], w.dialnormMaxDb[0]);
    if (dualMono) lines.dialogue += " / " + DialogueLevel(w.dialnormMinDb[1], w.dialnormMaxDb[1]);
  }
  return lines;
}

DialogControlStates EvaluateDialogControls(bool sourceValid, bool outputValid) {
  return {sourceValid, sourceValid && outputValid};
}

}  // namespace fx::gui

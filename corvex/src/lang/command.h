// The engine's command language: the key table, tokenising of string
// commands and command lines, grouping into the key list, the key checks and
// the compatibility rules. The reasons of a refused command go to the host as
// error texts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fx::engine {

class EngineHooks;

// The working buffer of a command holds 4095 characters and a zero.
constexpr size_t kMaxCommandText = 4095;

enum class CommandForm {
  StringCommand,  // arguments in vertical bars (DoStringCommand_DLL, batch lines)
  CommandLine,    // plain words, file names in double quotes (DoCommand_DLL)
  Arguments,      // a program's arguments: each one token, taken as it is (DoCommandArgs_DLL)
};

struct KeyInfo {
  const char *key;     // upper case
  char separator;      // '\0' for none
  bool takesArgument;
  bool argumentRequired;
  int helpTopic;       // -1 for none
};

constexpr size_t kKeyCount = 35;
const std::array<KeyInfo, kKeyCount> &KeyTable();

// The row whose key equals the token upper-cased, or null.
const KeyInfo *FindKey(std::string_view token);

// An ordered list in which every key is followed by at most one argument.
using KeyList = std::vector<std::string>;

// Cuts a command text into the texts its tokens stand for (vertical bars
// quote; an empty quoted token gives an empty text).
std::vector<std::string> Tokenise(std::string_view text);

// Normalises a command-line argument token against the last key; nullopt
// rejects the token (reports "ERROR: unknown key ..." for an unknown key).
std::optional<std::string> NormaliseArgument(std::string_view lastKey, std::string_view token,
                                             EngineHooks *hooks);

// Groups tokens into a key list (without checking it).
KeyList GroupKeys(const std::vector<std::string> &tokens, CommandForm form, EngineHooks *hooks);

// The key checks; reports the reasons of an invalid list.
bool CheckKeys(const KeyList &list, EngineHooks *hooks);

// The compatibility rules; may append "-ENC" "AUTO"; reports the reasons.
bool ApplyCompatibilityRules(KeyList &list, EngineHooks *hooks);

// Tokenise, group and check; an invalid list comes back empty.
KeyList ParseCommand(std::string_view text, CommandForm form, EngineHooks *hooks);

// The whole front end of a command: the length limit of the working buffer,
// parsing, checks and rules. nullopt when the command is refused (the reasons
// were reported).
std::optional<KeyList> ReadCommand(std::string_view text, CommandForm form, EngineHooks *hooks);

// The same front end for a program's arguments (CommandForm::Arguments): each
// argument is one token, spaces and quotes included; several tokens after a
// key join with a space as on a command line.
std::optional<KeyList> ReadArguments(const std::vector<std::string> &args, EngineHooks *hooks);

// The decoder parameter of a -TRACK argument: "2" gives "t:2" (the third
// audio track, as -SHOWINFO numbers them), "lang:eng" gives "t:eng" (the
// first track with that language tag); nullopt for anything else.
std::optional<std::string> TrackParameter(std::string_view argument);

// A key of a key list or command: '-' then anything but a number. A number
// with a minus ("-16", "-23.5,-2") is an argument (of -LOUDNESS).
bool IsKeyToken(std::string_view text);

// The -LOUDNESS argument: "<target LUFS>" or "<target LUFS>,<true-peak
// ceiling dBTP>" ("-16", "-23,-2"); the target from kLoudnessTargetMin to
// kLoudnessTargetMax, the ceiling from kTruePeakCeilingMin to 0 (default -1).
struct LoudnessTarget {
  double targetLufs = -23.0;
  double ceilingDbtp = -1.0;
};
constexpr double kLoudnessTargetMin = -70.0;
constexpr double kLoudnessTargetMax = 0.0;
constexpr double kTruePeakCeilingMin = -20.0;
constexpr double kDefaultTruePeakCeiling = -1.0;
// nullopt for anything else (other characters, a value out of its range).
std::optional<LoudnessTarget> LoudnessParameter(std::string_view argument);

// Key-list queries: presence of a key (any letter case) and the argument after
// its first occurrence (nullopt when none follows).
bool HasKey(const KeyList &list, std::string_view key);
std::optional<std::string> KeyArgument(const KeyList &list, std::string_view key);

}  // namespace fx::engine

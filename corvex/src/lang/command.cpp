// Command language: key table, tokenising, grouping, checks and rules.
#include "lang/command.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "lang/hooks.h"

namespace fx::engine {
namespace {

// Turns command text into a checked key list and answers queries on that list. Tokenise cuts the
// text, GroupKeys pairs each key with at most one argument, CheckKeys validates keys, arguments
// and the -TRACK, -LOUDNESS and -RECURSIVE values, and ApplyCompatibilityRules decides whether the
// key combination can run. ReadCommand and ReadArguments apply a length limit and then run these
// steps in that order, while ParseCommand stops before the rules. Every key lookup goes through
// this table, matching without regard to letter case; each row gives the separator, whether an
// argument is taken or needed, and the help topic index.
constexpr std::array<KeyInfo, kKeyCount> kKeys = {{
    {"-DELSOURCE", '\0', false, false, 1},
    {"-RECURSIVE", '\0', true, false, 2},
    {"-RESUME", '\0', false, false, -1},
    {"-I", '"', true, true, 0},
    {"-O", '"', true, true, 0},
    {"-BATCH", '"', true, true, 3},
    {"-CREATEBATCH", '"', true, true, 4},
    {"-ENC", '\0', true, true, 5},
    {"-ENCPARAM", '\0', true, false, 6},
    {"-DECPARAM", '\0', true, false, 16},
    {"-TESTENC", '\0', false, false, 7},
    {"-LISTENC", '\0', false, false, 8},
    {"-HELPENC", '\0', true, true, 9},
    {"-LISTDEC", '\0', false, false, 8},
    {"-COPYID", '\0', true, false, 10},
    {"-SETID", '\0', true, true, 11},
    {"-SHOWID", '\0', false, false, 12},
    {"-HELP", '\0', true, false, -1},
    {"-LISTDSP", '\0', true, true, -1},
    {"-DSP", '\0', true, true, -1},
    {"-DSPPARAM", ':', true, false, -1},
    {"-HELPDSP", '\0', true, true, -1},
    {"-DEBUG", '\0', false, false, 22},
    {"-CPU", '\0', true, true, 13},
    {"-FIXFREQ", '\0', true, true, 14},
    {"-PLAY", '\0', false, false, 15},
    {"-STREAM", '\0', false, false, -1},
    {"-DEC", '\0', true, true, 17},
    {"-PREVIEW", '\0', true, true, 18},
    {"-WINAMP", '\0', true, true, 19},
    {"-SHOWINFO", '\0', false, false, 20},
    {"-OVERWRITE", '\0', true, true, -1},
    {"-SILENCE", '\0', true, true, 21},
    {"-TRACK", '\0', true, true, 24},
    {"-LOUDNESS", '\0', true, true, 25},
}};

// Only the first text is upper-cased, so upper must already be in upper case: "-enc" matches
// "-ENC", but nothing matches "-enc" passed as upper. Lengths must be equal, so a key is never
// found by one of its prefixes.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// GeneralUsage is only called when hooks is non-null.
void UnknownKey(std::string_view key, EngineHooks *hooks) {
  ReportError(hooks, FX_MSG_UNKNOWN_KEY, std::string(key));
  if (hooks) hooks->GeneralUsage();
}

// An argument token of CommandForm::Arguments: the key checks of
// NormaliseArgument, the text untouched (the shell already removed quotes).
std::optional<std::string> ArgumentAsIs(std::string_view lastKey, std::string_view token, EngineHooks *hooks) {
  const KeyInfo *key = FindKey(lastKey);
  if (key == nullptr) {
    UnknownKey(lastKey, hooks);
    return std::nullopt;
  }
  // A key that takes no argument rejects the token; GroupKeys then stops grouping and drops this
  // token and every later one.
  if (!key->takesArgument) return std::nullopt;
  return std::string(token);
}

// One pass of the compatibility rules: 1 valid, 0 invalid, -1 no rule matched.
int RulesPass(const KeyList &list, EngineHooks *hooks) {
  // The rules are tried in order and the first match decides, so the incompatibility checks come
  // first: "-LISTENC -I x" is refused, although -LISTENC alone would be valid.
  const bool i = HasKey(list, "-I"), o = HasKey(list, "-O"), e = HasKey(list, "-ENC");
  const bool a = HasKey(list, "-HELP") || HasKey(list, "-LISTENC") || HasKey(list, "-BATCH") ||
                 HasKey(list, "-HELPENC") || HasKey(list, "-LISTDEC");
  const bool b = HasKey(list, "-SHOWID") || HasKey(list, "-PLAY") || HasKey(list, "-SHOWINFO");
  const bool s = HasKey(list, "-SETID");
  if (a && (e || i || o)) {
    ReportError(hooks, FX_MSG_KEYS_NOT_COMPATIBLE);
    return 0;
  }
  if (b && (e || o)) {
    ReportError(hooks, FX_MSG_KEYS_NOT_COMPATIBLE);
    return 0;
  }
  // "-I x -O y -ENC e" is valid here. "-I x -O y" without -ENC matches no rule and returns -1, so
  // ApplyCompatibilityRules retries with -ENC AUTO.
  if (!b && e && i && o) return 1;
  if (a) return 1;
  if (b && i) return 1;
  if (e) {
    ReportError(hooks, FX_MSG_MISSING_KEYS);
    return 0;
  }
  // -SETID with -O also needs -I, while -SETID with only -I is valid at the next check.
  if (s && o) {
    if (i) return 1;
    ReportError(hooks, FX_MSG_MISSING_KEYS);
    return 0;
  }
  if (s && i) return 1;
  return -1;
}

}  // namespace

const std::array<KeyInfo, kKeyCount> &KeyTable() { return kKeys; }

// A lone "-" counts as a key. "-5", "-.5" and "-23,-2" do not, so negative numbers stay arguments
// of -LOUDNESS.
bool IsKeyToken(std::string_view text) {
  if (text.empty() || text[0] != '-') return false;
  return !(text.size() >= 2 && ((text[1] >= '0' && text[1] <= '9') || text[1] == '.'));
}

namespace {

// A decimal number with an optional sign and fraction, and nothing else.
std::optional<double> PlainNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // At most 12 digits in all, counting both sides of the point: "-23.5" passes, but "1e3", "", "."
  // and "+" do not.
  if (digits == 0 || digits > 12 || i != text.size()) return std::nullopt;
  double value = 0.0;
  // Reading text[0] is safe because at least one digit was found. A leading '+' is stepped over
  // because std::from_chars does not accept it.
  const char *begin = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LoudnessTarget> LoudnessParameter(std::string_view argument) {
  // Only the first comma splits: "-23,-2" gives target -23 and ceiling -2, and "-23,-2,1" fails
  // because "-2,1" is not a plain number. Without a comma the ceiling keeps the struct default of
  // -1.
  const size_t comma = argument.find(',');
  const std::optional<double> target = PlainNumber(argument.substr(0, comma));
  if (!target || *target < kLoudnessTargetMin || *target > kLoudnessTargetMax) return std::nullopt;
  LoudnessTarget result;
  result.targetLufs = *target;
  if (comma != std::string_view::npos) {
    const std::optional<double> ceiling = PlainNumber(argument.substr(comma + 1));
    if (!ceiling || *ceiling < kTruePeakCeilingMin || *ceiling > 0.0) return std::nullopt;
    result.ceilingDbtp = *ceiling;
  }
  return result;
}

std::optional<std::string> TrackParameter(std::string_view argument) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // One to nine digits form a track number, passed on as written ("2" gives "t:2"). Ten digits
  // fall through to the language form and fail there.
  if (!argument.empty() && argument.size() <= 9 &&
      std::all_of(argument.begin(), argument.end(), digit))
    return "t:" + std::string(argument);
  constexpr std::string_view kLang = "lang:";
  // The length check makes sure argument[4] exists and the tag is not empty before tag[0] is read.
  // "LANG:" matches in any letter case.
  if (argument.size() <= kLang.size() || !EqualsUpper(argument.substr(0, 4), "LANG") || argument[4] != ':')
    return std::nullopt;
  const std::string_view tag = argument.substr(kLang.size());
  // A tag has 1 to 15 characters: a letter first, then letters, digits or '-' ("lang:en-US" gives
  // "t:en-US").
  if (tag.size() > 15 || !letter(tag[0])) return std::nullopt;
  for (char c : tag)
    if (!letter(c) && !digit(c) && c != '-') return std::nullopt;
  return "t:" + std::string(tag);
}

// A linear scan of the whole table; key must match a row's key exactly in length.
const KeyInfo *FindKey(std::string_view token) {
  for (const KeyInfo &row : kKeys) {
    if (EqualsUpper(token, row.key)) return &row;
  }
  return nullptr;
}

// The key must be given in upper case, as EqualsUpper requires. Entries that are not key tokens,
// such as "-16", are never compared.
bool HasKey(const KeyList &list, std::string_view key) {
  for (const std::string &entry : list) {
    if (IsKeyToken(entry) && EqualsUpper(entry, key)) return true;
  }
  return false;
}

// Only the first occurrence counts: "-ENC a -ENC b" gives "a". A key followed by another key, or
// by nothing, gives nullopt.
std::optional<std::string> KeyArgument(const KeyList &list, std::string_view key) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsKeyToken(list[i]) && EqualsUpper(list[i], key)) {
      if (i + 1 < list.size() && !IsKeyToken(list[i + 1])) return list[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Only the space character separates tokens; tabs and other white space stay inside a token.
std::vector<std::string> Tokenise(std::string_view text) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  const size_t n = text.size();
  while (true) {
    while (pos < n && text[pos] == ' ') ++pos;
    if (pos >= n) break;
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = n;
    std::string_view token = text.substr(pos, end - pos);
    // The text after the token and the one space that ends it.
    const size_t after = end < n ? end + 1 : n;
    // "|a|" gives "a", and "||" gives an empty text, which later ends grouping.
    if (token[0] != '|') {
      tokens.emplace_back(token);
      pos = after;
    } else if (token.size() >= 2 && token.back() == '|') {
      tokens.emplace_back(token.substr(1, token.size() - 2));
      pos = after;
    } else {
      // An opening bar: the text runs on, spaces included, to the next bar.
      std::string value(token.substr(1));
      // In "|My song| x", the token "|My" opens the value. The text from after its space up to the
      // next bar is appended, giving "My song", and reading resumes just after that bar. Runs of
      // spaces are kept, and without a closing bar the value runs to the end of the text.
      if (end < n) {
        size_t bar = text.find('|', after);
        size_t stop = bar == std::string_view::npos ? n : bar;
        value += ' ';
        value.append(text.substr(after, stop - after));
        pos = bar == std::string_view::npos ? n : bar + 1;
      } else {
        pos = n;
      }
      tokens.push_back(std::move(value));
    }
  }
  return tokens;
}

std::optional<std::string> NormaliseArgument(std::string_view lastKey, std::string_view token,
                                             EngineHooks *hooks) {
  const KeyInfo *key = FindKey(lastKey);
  if (key == nullptr) {
    UnknownKey(lastKey, hooks);
    return std::nullopt;
  }
  if (!key->takesArgument) return std::nullopt;
  // Keys without a separator keep the token unchanged.
  if (key->separator == '\0') return std::string(token);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Splits at every separator and drops empty pieces. A command-line token "\"my" gives "my" and
  // "file.wav\"" gives "file.wav", which GroupKeys then joins into "my file.wav".
  while (start <= token.size()) {
    size_t sep = token.find(key->separator, start);
    if (sep == std::string_view::npos) sep = token.size();
    if (sep > start) pieces.push_back(token.substr(start, sep - start));
    start = sep + 1;
  }
  // A token made only of separators, such as a lone double quote, normalises to an empty text.
  if (pieces.empty()) return std::string();
  std::string result(pieces[0]);
  // The later pieces are joined with their double quotes removed and placed in quotes after one
  // separator: for -DSPPARAM (':') "x:y:z" gives x:"yz".
  if (pieces.size() > 1) {
    std::string joined;
    for (size_t i = 1; i < pieces.size(); ++i) {
      for (char c : pieces[i]) {
        if (c != '"') joined += c;
      }
    }
    result += key->separator;
    result += '"';
    result += joined;
    result += '"';
  }
  return result;
}

KeyList GroupKeys(const std::vector<std::string> &tokens, CommandForm form, EngineHooks *hooks) {
  KeyList list;
  std::optional<std::string> pending;
  std::string lastKey;
  bool keySeen = false;
  for (const std::string &token : tokens) {
    // An empty token (from "||") ends grouping; it and all later tokens are dropped.
    if (token.empty()) break;
    if (IsKeyToken(token)) {
      // A new key first closes the pending argument of the previous key, so each argument stays
      // right after its own key.
      if (pending) {
        if (!pending->empty()) list.push_back(*pending);
        pending.reset();
      }
      list.push_back(token);
      lastKey = token;
      keySeen = true;
      continue;
    }
    // Tokens before the first key end grouping, so a usable command must begin with a key.
    if (!keySeen) break;
    if (form == CommandForm::StringCommand) {
      pending = token;  // only the last argument token after a key counts
      continue;
    }
    std::optional<std::string> normalised = form == CommandForm::Arguments
                                                ? ArgumentAsIs(lastKey, token, hooks)
                                                : NormaliseArgument(lastKey, token, hooks);
    // A rejected argument ends grouping, but the argument gathered so far is still added by the
    // push after the loop.
    if (!normalised) break;
    // Several argument tokens after one key are joined with single spaces. An empty one is
    // skipped, and an earlier empty one is replaced.
    if (pending && !pending->empty()) {
      if (!normalised->empty()) *pending += ' ' + *normalised;
    } else {
      pending = *normalised;
    }
  }
  // An argument that normalised to nothing (a lone quote) is no argument.
  if (pending && !pending->empty()) list.push_back(*pending);
  return list;
}

bool CheckKeys(const KeyList &list, EngineHooks *hooks) {
  // An empty list is refused without any report.
  if (list.empty()) return false;
  bool valid = true;
  size_t i = 0;
  // Every argument mismatch is reported, but the walk stops at the first unknown key or stray
  // argument.
  while (i < list.size()) {
    const std::string &entry = list[i];
    if (!IsKeyToken(entry)) {
      valid = false;
      break;
    }
    const KeyInfo *key = FindKey(entry);
    if (key == nullptr) {
      UnknownKey(entry, hooks);
      valid = false;
      break;
    }
    // A following entry that is not a key is this key's argument, so "-I a -O b" visits positions
    // 0 and 2.
    if (i + 1 < list.size() && !IsKeyToken(list[i + 1])) {
      i += 2;
      if (!key->takesArgument) {
        ReportError(hooks, FX_MSG_KEY_WITHOUT_ARGUMENT, entry);
        valid = false;
      }
    } else {
      i += 1;
      if (key->argumentRequired) {
        ReportError(hooks, FX_MSG_KEY_NEEDS_ARGUMENT, entry);
        valid = false;
      }
    }
  }
  // The value checks look only at the first occurrence of each key.
  if (std::optional<std::string> track = KeyArgument(list, "-TRACK"); track && !TrackParameter(*track)) {
    ReportError(hooks, FX_MSG_WRONG_TRACK);
    valid = false;
  }
  if (std::optional<std::string> target = KeyArgument(list, "-LOUDNESS"); target && !LoudnessParameter(*target)) {
    ReportError(hooks, FX_MSG_WRONG_LOUDNESS);
    valid = false;
  }
  if (HasKey(list, "-RECURSIVE")) {
    std::optional<std::string> arg = KeyArgument(list, "-RECURSIVE");
    // -RECURSIVE accepts no argument, or "copy" in any letter case.
    if (arg && !EqualsUpper(*arg, "COPY")) {
      ReportError(hooks, FX_MSG_WRONG_RECURSIVE);
      valid = false;
    }
  }
  return valid;
}

bool ApplyCompatibilityRules(KeyList &list, EngineHooks *hooks) {
  int result = RulesPass(list, hooks);
  if (result >= 0) return result == 1;
  // A list that matches no rule gets "-ENC" "AUTO" and is tested again. "-I a.wav -O b.mp3" then
  // becomes valid, while "-I a.wav" still lacks -O and is refused.
  list.push_back("-ENC");
  list.push_back("AUTO");
  if (RulesPass(list, hooks) == 1) return true;
  ReportError(hooks, FX_MSG_MISSING_KEYS);
  return false;
}

KeyList ParseCommand(std::string_view text, CommandForm form, EngineHooks *hooks) {
  KeyList list = GroupKeys(Tokenise(text), form, hooks);
  // Unlike ReadCommand, there is no length limit and no compatibility rules here.
  if (!CheckKeys(list, hooks)) list.clear();
  return list;
}

namespace {

std::optional<KeyList> ReadTokens(size_t length, const std::vector<std::string> &tokens, CommandForm form,
                                  EngineHooks *hooks) {
  // The limit is reported as text: 4095 characters are accepted and 4096 are refused.
  if (length > kMaxCommandText) {
    ReportError(hooks, FX_MSG_COMMAND_TOO_LONG, std::to_string(kMaxCommandText));
    return std::nullopt;
  }
  KeyList list = GroupKeys(tokens, form, hooks);
  if (!CheckKeys(list, hooks)) return std::nullopt;
  if (!ApplyCompatibilityRules(list, hooks)) return std::nullopt;
  return list;
}

}  // namespace

std::optional<KeyList> ReadCommand(std::string_view text, CommandForm form, EngineHooks *hooks) {
  // A text that is too long is not tokenised, since ReadTokens refuses it on length alone.
  if (text.size() > kMaxCommandText) return ReadTokens(text.size(), {}, form, hooks);
  return ReadTokens(text.size(), Tokenise(text), form, hooks);
}

std::optional<KeyList> ReadArguments(const std::vector<std::string> &args, EngineHooks *hooks) {
  size_t length = 0;
  // Counts the arguments as if joined by single spaces. {"-I", "a b"} gives 2+1 + 3+1 = 7, less
  // the final space, which is 6, the length of "-I a b". No arguments gives 0.
  for (const std::string &a : args) length += a.size() + 1;
  return ReadTokens(length ? length - 1 : 0, args, CommandForm::Arguments, hooks);
}

}  // namespace fx::engine

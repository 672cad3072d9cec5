// The console's own options and argument checks.
#include "options.h"

#include <sys/stat.h>

#include <cctype>

namespace fx::console {
namespace {

bool IsKey(const std::string &arg) { return arg.size() > 1 && arg[0] == '-'; }

bool SameKey(const std::string &arg, const char *upper) {
  std::string up;
  for (char c : arg) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up == upper;
}

bool IsFolder(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDigits(const std::string &text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The argument after a key, or null when the key is absent or has none.
const std::string *ArgumentOf(const std::vector<std::string> &args, const char *key) {
  for (size_t i = 0; i < args.size(); ++i)
    if (SameKey(args[i], key)) return i + 1 < args.size() && !IsKey(args[i + 1]) ? &args[i + 1] : nullptr;
  return nullptr;
}

bool HasWildcard(const std::string &text) { return text.find_first_of("*?") != std::string::npos; }

}  // namespace

std::optional<Options> ReadOptions(const std::vector<std::string> &args, std::string *error) {
  Options options;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (SameKey(a, "-JOBS")) {
      const std::string value = i + 1 < args.size() ? args[++i] : std::string();
      if (!IsDigits(value) || std::stoi(value) < 1 || std::stoi(value) > kMaxJobs) {
        *error = "ERROR: -JOBS takes a whole number from 1 to " + std::to_string(kMaxJobs) + ", not \"" + value +
                 "\"\n";
        return std::nullopt;
      }
      options.jobs = std::stoi(value);
      continue;
    }
    if (a == "--worker") {
      options.worker = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      options.action = Action::Help;
      return options;
    }
    if (a == "--version" || a == "-V") {
      options.action = Action::Version;
      return options;
    }
    if (a == "-n" || a == "--no-clobber")
      options.noClobber = true;
    else if (a == "-y")
      options.noClobber = false;
    else
      rest.push_back(a);
  }
  if (rest.size() == 2 && SameKey(rest[0], "-HELP") && SameKey(rest[1], "JOBS")) {
    options.action = Action::JobsHelp;
    return options;
  }
  if (!rest.empty() && rest[0] == "--string") {
    options.commands.push_back(std::move(rest));
    return options;
  }

  // Values the engine would read as 0 without a word.
  if (const std::string *preview = ArgumentOf(rest, "-PREVIEW"); preview && !IsDigits(*preview)) {
    *error = "ERROR: -PREVIEW needs a whole number of seconds, not \"" + *preview + "\"\n";
    return std::nullopt;
  }
  if (const std::string *fix = ArgumentOf(rest, "-FIXFREQ");
      fix && !(fix->size() == 1 && (*fix)[0] >= '0' && (*fix)[0] <= '3')) {
    *error = "ERROR: -FIXFREQ takes 0, 1, 2 or 3, not \"" + *fix + "\"\n";
    return std::nullopt;
  }

  // An -O that names an existing folder means that folder.
  std::string *output = nullptr;
  for (size_t i = 0; i + 1 < rest.size(); ++i) {
    if (SameKey(rest[i], "-O") && !IsKey(rest[i + 1])) {
      output = &rest[i + 1];
      if (output->back() != '/' && IsFolder(*output)) *output += '/';
      break;
    }
  }

  // Several inputs after -I (a wildcard the shell expanded): one command each.
  size_t inputAt = rest.size(), inputEnd = rest.size();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (SameKey(rest[i], "-I")) {
      inputAt = i;
      inputEnd = i + 1;
      while (inputEnd < rest.size() && !IsKey(rest[inputEnd])) ++inputEnd;
      break;
    }
  }
  const size_t inputs = inputAt < rest.size() ? inputEnd - inputAt - 1 : 0;
  if (inputs <= 1) {
    options.commands.push_back(std::move(rest));
    return options;
  }
  if (output && output->back() != '/' && !HasWildcard(*output)) {
    *error = "ERROR: " + std::to_string(inputs) + " input files need an output folder or mask after -O " +
             "(for example out/ or 'out/*.wav'), not the file name \"" + *output + "\"\n";
    return std::nullopt;
  }
  options.severalInputs = true;
  for (size_t k = inputAt + 1; k < inputEnd; ++k) {
    std::vector<std::string> one(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(inputAt) + 1);
    one.push_back(rest[k]);
    one.insert(one.end(), rest.begin() + static_cast<std::ptrdiff_t>(inputEnd), rest.end());
    options.commands.push_back(std::move(one));
  }
  return options;
}

}  // namespace fx::console

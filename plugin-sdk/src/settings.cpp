// "key = value" settings files.
#include <fstream>
#include <sstream>
#include <string_view>

#include "ferrox/heapstr.h"
#include "ferrox/platform.h"

namespace fx::platform {

// Splits the text on newlines, drops everything from '#' on, and keeps each line with '=' whose
// trimmed value is non-empty. Trim also strips '\r', so CRLF text parses the same way. Duplicate
// keys are all kept in file order, and so is an empty key.
SettingList ParseSettingsText(const std::string &text) {
  SettingList list;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = Trim(line.substr(0, line.find('#')));
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (!value.empty()) list.emplace_back(std::string(key), std::string(value));
  }
  return list;
}

SettingList ReadSettingsFile(const std::string &path) {
  std::ifstream file(path);
  // An unreadable file yields an empty list, the same as an empty file.
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  return ParseSettingsText(text.str());
}

}  // namespace fx::platform

// Settings files ("key = value" lines, shared by the CD database client and
// the play output): any text parses, every setting has a non-empty value and
// no blank around key or value, and a list written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ferrox/platform.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const fx::platform::SettingList list = fx::platform::ParseSettingsText(text);
  std::string written;
  for (const auto &[key, value] : list) {
    if (value.empty() || value.front() == ' ' || value.back() == ' ') __builtin_trap();
    if (key.find('=') != std::string::npos || key.find('\n') != std::string::npos) __builtin_trap();
    // A value may hold '=' but no '#' or line feed (they end it).
    if (value.find('#') != std::string::npos || value.find('\n') != std::string::npos) __builtin_trap();
    written += key + " = " + value + "\n";
  }
  if (fx::platform::ParseSettingsText(written) != list) __builtin_trap();
  fx::rondel::Settings settings;
  fx::rondel::ApplySettingsText(text, settings);
  return 0;
}

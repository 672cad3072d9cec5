// The client's settings.
#include "settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ferrox/platform.h"
#include "text.h"

namespace fx::rondel {

namespace {

// Returns 0 for anything but an ASCII letter, so 0 means "no drive letter" both in lookups and for
// the device.<letter> key.
char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  // Unset and blank variables both give an empty string, which callers treat as not set.
  return v ? std::string(Trim(v)) : std::string();
}

// "host[:port]"; a port that is not a number from 1 to 65535 is ignored.
void SetServer(std::string_view value, Settings &settings) {
  value = Trim(value);
  size_t colon = value.rfind(':');
  // Only a value with exactly one colon is split: "host:8080" sets the port, while text with
  // several colons stays whole as the host. A bad port is ignored but is still cut off the host.
  if (colon != std::string_view::npos && value.find(':') == colon) {
    if (auto port = ParseDecimal(value.substr(colon + 1)); port && *port >= 1 && *port <= 65535)
      settings.server_port = uint16_t(*port);
    value = value.substr(0, colon);
  }
  // An empty host, as from ":8080", leaves the host setting unchanged.
  if (!value.empty()) settings.server_host = std::string(value);
}

void SetPort(std::string_view value, Settings &settings) {
  if (auto port = ParseDecimal(Trim(value)); port && *port >= 1 && *port <= 65535)
    settings.server_port = uint16_t(*port);
}

// Seconds from 1 to 3600; anything else is ignored.
void SetTimeout(std::string_view value, Settings &settings) {
  if (auto seconds = ParseDecimal(Trim(value)); seconds && *seconds >= 1 && *seconds <= 3600)
    settings.request_timeout_s = int(*seconds);
}

}  // namespace

std::string Settings::DeviceFor(char drive) const {
  // Lookups use the upper-case letter, so 'd' and 'D' find the same entry. A non-letter looks up
  // 0, a key neither loader writes, and so falls back to `device`.
  auto it = drive_devices.find(UpperLetter(drive));
  return it != drive_devices.end() ? it->second : device;
}

namespace {

void ApplySettings(const fx::platform::SettingList &list, Settings &settings) {
  // Entries apply in list order, so a key given twice keeps its last value. Keys match
  // case-sensitively.
  for (const auto &[keyText, valueText] : list) {
    const std::string_view key = keyText, value = valueText;
    if (key == "server") {
      SetServer(value, settings);
    } else if (key == "port") {
      SetPort(value, settings);
    } else if (key == "timeout") {
      SetTimeout(value, settings);
    } else if (key == "device") {
      settings.device = std::string(value);
    } else if (key.size() == 8 && StartsWith(key, "device.") && UpperLetter(key[7])) {
      settings.drive_devices[UpperLetter(key[7])] = std::string(value);
    }
  }
}

}  // namespace

void ApplySettingsText(const std::string &text, Settings &settings) {
  ApplySettings(fx::platform::ParseSettingsText(text), settings);
}

std::string CacheFolder() { return fx::platform::UserCacheFolder() + "CDDB/"; }

Settings LoadSettings() {
  Settings settings;
  // The file is applied to the defaults first, and each environment variable below then overrides
  // it.
  ApplySettings(fx::platform::ReadSettingsFile(fx::platform::UserConfigFolder() + "rondel.conf"), settings);
  // The environment wins over the file.
  if (std::string port = Env("FERROX_CDDB_PORT"); !port.empty()) SetPort(port, settings);
  if (std::string timeout = Env("FERROX_CDDB_TIMEOUT"); !timeout.empty())
    SetTimeout(timeout, settings);
  // The server variable is applied after the port variable, so a port inside FERROX_CDDB_SERVER
  // wins over FERROX_CDDB_PORT.
  if (std::string server = Env("FERROX_CDDB_SERVER"); !server.empty()) SetServer(server, settings);
  if (std::string device = Env("FERROX_CDROM_DEVICE"); !device.empty()) settings.device = device;
  // Each letter A to Z is tried, with the variable name ending in that letter.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("FERROX_CDROM_DEVICE_") + letter;
    if (std::string device = Env(name.c_str()); !device.empty())
      settings.drive_devices[letter] = device;
  }
  // The cache folder is set last and comes from neither the settings file nor the variables read
  // here.
  settings.cache_folder = CacheFolder();
  return settings;
}

}  // namespace fx::rondel

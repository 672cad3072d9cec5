// The client's settings: CDDB server, CD-ROM devices, cache folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fx::rondel {

constexpr const char *kBuiltInServer = "gnudb.gnudb.org";
constexpr const char *kDefaultDevice = "/dev/cdrom";

struct Settings {
  std::string server_host = kBuiltInServer;
  uint16_t server_port = 80;
  std::string device = kDefaultDevice;
  std::map<char, std::string> drive_devices;  // upper-case letter -> device
  std::string cache_folder;                   // ends in '/'

  // The device of a drive character: its own setting, else `device`.
  std::string DeviceFor(char drive) const;
};

// Reads the settings: environment first, then the settings file
// $XDG_CONFIG_HOME/ferrox/rondel.conf (default ~/.config/ferrox/rondel.conf).
Settings LoadSettings();

// Applies "key = value" lines of a settings file to `settings`.
void ApplySettingsText(const std::string &text, Settings &settings);

// The per-user cache folder: $XDG_CACHE_HOME/ferrox/CDDB/ or
// ~/.cache/ferrox/CDDB/ (XDG_CACHE_HOME counts only when absolute).
std::string CacheFolder();

}  // namespace fx::rondel

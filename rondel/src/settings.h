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
  int request_timeout_s = 20;  // overall deadline of one request to the server
  std::string device = kDefaultDevice;
  std::map<char, std::string> drive_devices;  // upper-case letter -> device
  std::string cache_folder;                   // ends in '/'

  // The device of a drive character: its own setting, else `device`.
  std::string DeviceFor(char drive) const;
};

// Reads the settings (keys server, port, timeout, device, device.<letter>):
// environment first (FERROX_CDDB_SERVER, FERROX_CDDB_PORT,
// FERROX_CDDB_TIMEOUT, FERROX_CDROM_DEVICE[_<letter>]), then the settings file
// $XDG_CONFIG_HOME/ferrox/rondel.conf (default ~/.config/ferrox/rondel.conf).
Settings LoadSettings();

// Applies "key = value" lines of a settings file to `settings`.
void ApplySettingsText(const std::string &text, Settings &settings);

// The per-user cache folder: $XDG_CACHE_HOME/ferrox/CDDB/ or
// ~/.cache/ferrox/CDDB/ (XDG_CACHE_HOME counts only when absolute).
std::string CacheFolder();

}  // namespace fx::rondel

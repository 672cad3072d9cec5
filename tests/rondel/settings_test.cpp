/*
 * Checks how the settings code picks the per-user cache folder from HOME and XDG_CACHE_HOME, and
 * how ApplySettingsText fills a Settings value from the text of a settings file, including the
 * defaults it keeps when a line is missing or cannot be used.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "settings.h"

namespace {

using namespace fx::rondel;

TEST(RondelSettings, CacheIsPerUser) {
  // HOME is saved here and restored at the end, because setenv changes the whole process and later
  // tests read HOME.
  const char *old_home = getenv("HOME");
  std::string home = old_home ? old_home : "";
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(CacheFolder(), "/home/someone/.cache/ferrox/CDDB/");
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // only absolute paths count
  EXPECT_EQ(CacheFolder(), "/home/someone/.cache/ferrox/CDDB/");
  setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
  EXPECT_EQ(CacheFolder(), "/var/cache/someone/ferrox/CDDB/");
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", home.c_str(), 1);
}

TEST(RondelSettings, SettingsFileLines) {
  struct Case {
    const char *text;
    const char *host;
    uint16_t port;
    const char *device_e;
    // Defaults to 20 so that only the cases that set a timeout need to give one.
    int timeout_s = 20;
  } cases[] = {
      {"", "gnudb.gnudb.org", 80, "/dev/cdrom"},
      {"server = cddb.example:8080\n", "cddb.example", 8080, "/dev/cdrom"},
      {"server=cddb.example\nport = 8880\n", "cddb.example", 8880, "/dev/cdrom"},
      {"server = cddb.example:99999\n", "cddb.example", 80, "/dev/cdrom"},  // bad port ignored
      {"port = x\n# server = commented.out\n", "gnudb.gnudb.org", 80, "/dev/cdrom"},
      {"device = /dev/sr0\ndevice.e = /dev/sr1\n", "gnudb.gnudb.org", 80, "/dev/sr1"},
      {"device = /dev/sr0\ndevice.ee = /dev/sr1\n", "gnudb.gnudb.org", 80, "/dev/sr0"},
      {"timeout = 5\n", "gnudb.gnudb.org", 80, "/dev/cdrom", 5},
      {"timeout = 0\ntimeout = -3\ntimeout = 1h\n", "gnudb.gnudb.org", 80, "/dev/cdrom", 20},
  };
  for (const Case &c : cases) {
    Settings s;
    ApplySettingsText(c.text, s);
    EXPECT_EQ(s.server_host, c.host) << c.text;
    EXPECT_EQ(s.server_port, c.port) << c.text;
    EXPECT_EQ(s.DeviceFor('E'), c.device_e) << c.text;
    EXPECT_EQ(s.DeviceFor('e'), c.device_e) << c.text;
    EXPECT_EQ(s.request_timeout_s, c.timeout_s) << c.text;
  }
}

}  // namespace

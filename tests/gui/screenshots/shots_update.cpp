// The Internet update settings.
#include "ferrox/gui/update_dialog.h"
#include "shots.h"

namespace {

using namespace fx::gui;

FX_SHOT("update", [] {
  // settings is static, so the object outlives this factory call. noProxy 0 with authentication 1
  // fills every proxy field.
  static Settings settings;
  settings.noProxy = 0;
  settings.proxyServer = "proxy.example.net";
  settings.proxyPort = "3128";
  settings.proxyAuthentication = 1;
  settings.proxyUser = "anna";
  settings.proxyPass = "secret";
  return new UpdateDialog(settings);
});

}  // namespace

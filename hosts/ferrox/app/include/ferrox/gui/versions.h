// Version numbers for the About dialog: compiled into the program, exported
// by the engine.
#pragma once

#include <optional>

namespace fx::gui {

struct VersionNumbers {
  int major = 0;
  int minor = 0;
  int build = 0;
};

// "major.minor[.patch[.build]]" -> major, minor and build (0 when absent);
// nullopt for a null or malformed text.
std::optional<VersionNumbers> ParseVersion(const char* text);

// The program's own version text.
const char* ProgramVersion();

}  // namespace fx::gui

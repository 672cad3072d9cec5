// What the suite says about itself: its version (stamped at build time), the
// outside libraries its programs and modules link with their licences, and
// where the user manual lies. No Qt: the console programs use it too.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fx::product {

// "major.minor.patch.build": the project's version and, as the build number,
// the number of commits of the git checkout it was built from (0 without
// git). The engine exports this text (GetCorvexVersion_DLL).
const char* Version();

// `git describe` of the checkout at build time ("0586607-dirty", or
// "v1.0-3-g0586607" once there are tags); empty when built without git.
const char* GitDescription();

// The version as the programs' --version shows it: "0.96.0.230 (git 0586607)",
// or the bare version without git.
const char* VersionText();

// One outside library that a program or module of the suite links.
struct Library {
  std::string_view name;      // "FFmpeg (libavcodec, libavformat, libswresample, libavutil)"
  std::string_view usedFor;   // what the suite uses it for, one short phrase
  std::string_view licence;   // SPDX expression of the library as Debian ships it
  std::string_view sonames;   // space-separated file-name prefixes of its shared objects
};

// The outside libraries, in the order an About box lists them.
std::span<const Library> Libraries();

// The library that a shared object's name ("libavcodec.so.59") belongs to;
// nullptr when it is none of them.
const Library* LibraryOf(std::string_view soname);

// The folder of the HTML user manual for a program folder: the installed
// layout's <prefix>/share/ferrox/manual beside <prefix>/lib/ferrox, else the
// build tree's share/ferrox/manual beside bin/. Empty when neither has an
// index.html.
std::string ManualFolder(std::string_view programFolder);

}  // namespace fx::product

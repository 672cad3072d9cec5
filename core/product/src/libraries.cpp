// The outside libraries the suite's programs and modules link, with the
// licences of the builds Debian ships (an About box lists them).
#include "ferrox/product.h"

#include <array>

namespace fx::product {

namespace {

// Licences as SPDX expressions. FFmpeg's libraries are LGPL-2.1-or-later in
// their source; Debian builds them with --enable-gpl, which makes the shipped
// libraries GPL-2.0-or-later.
constexpr std::array kLibraries = {
    Library{"Qt 6 (Core, GUI, Widgets, D-Bus)", "the GUI program and its desktop notifications",
            "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only", "libQt6Core libQt6Gui libQt6Widgets libQt6DBus"},
    Library{"Qt Charts", "analysis graphs", "GPL-3.0-or-later", "libQt6Charts"},
    Library{"QtKeychain", "the proxy password in the desktop's secret service", "BSD-2-Clause", "libqt6keychain"},
    Library{"OpenSSL (libcrypto)", "the proxy password's encryption when no secret service runs", "Apache-2.0",
            "libcrypto"},
    Library{"FFmpeg (libavcodec, libavformat, libswresample, libavutil)",
            "AC-3 and WMA encoding, ASF files, resampling", "LGPL-2.1-or-later AND GPL-2.0-or-later",
            "libavcodec libavformat libswresample libavutil"},
    Library{"LAME (libmp3lame)", "MP3 encoding", "LGPL-2.0-or-later", "libmp3lame"},
    Library{"libogg and libvorbis", "Ogg Vorbis comments", "BSD-3-Clause", "libogg libvorbis"},
    Library{"TagLib", "ID3, WMA, FLAC and Ogg tags", "LGPL-2.1-only OR MPL-1.1", "libtag"},
    Library{"libFLAC", "FLAC encoding", "BSD-3-Clause", "libFLAC"},
    Library{"libopusenc (with libopus)", "Ogg Opus encoding", "BSD-3-Clause", "libopusenc libopus"},
    Library{"ALSA library (libasound)", "playback", "LGPL-2.1-or-later", "libasound"},
};

}  // namespace

std::span<const Library> Libraries() { return kLibraries; }

const Library* LibraryOf(std::string_view soname) {
  for (const Library& library : kLibraries) {
    std::string_view rest = library.sonames;
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      const std::string_view prefix = rest.substr(0, space);
      // "libavcodec" owns "libavcodec.so.59", not "libavcodecfoo.so".
      if (soname.size() > prefix.size() && soname.substr(0, prefix.size()) == prefix &&
          soname.substr(prefix.size(), 3) == ".so")
        return &library;
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
  }
  return nullptr;
}

}  // namespace fx::product

// Shared data of the client's tests: a real disc's table of contents with its
// published CDDB id, and an xmcd record for it.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "ferrox/rondel.h"

namespace fx::rondel::test {

// A 15-track audio CD; its published CDDB disc id is b60d770f.
constexpr uint32_t kDiscId = 0xb60d770f;
constexpr int32_t kOffsets[15] = {150,    17510,  33275,  45910,  57805,  78310,  94650, 109580,
                                  132010, 149160, 165115, 177710, 203325, 215555, 235590};
constexpr int32_t kLeadOut = 258725;

inline rondel_msf Msf(int32_t frames) {
  return rondel_msf{frames / 4500, frames / 75 % 60, frames % 75};
}

// The disc as a drive reports it: starts, and the last track's length one
// frame short of the lead-out.
inline rondel_disc_toc DiscToc(bool audio = true) {
  rondel_disc_toc toc{};
  toc.track_count = 15;
  for (int i = 0; i < 15; ++i) {
    toc.start[i] = Msf(kOffsets[i]);
    toc.audio[i] = audio ? 1 : 0;
  }
  toc.last_length = Msf(kLeadOut - kOffsets[14] - 1);
  return toc;
}

// An xmcd record for the disc, the way a server sends it.
inline std::string DiscRecordText() {
  std::string text =
      "# xmcd\r\n"
      "#\r\n"
      "# Track frame offsets:\r\n";
  for (int32_t offset : kOffsets) text += "#\t" + std::to_string(offset) + "\r\n";
  text +=
      "#\r\n"
      "# Disc length: 3449 seconds\r\n"
      "#\r\n"
      "# Revision: 3\r\n"
      "# Submitted via: CDex 1.51\r\n"
      "#\r\n"
      "DISCID=b60d770f\r\n"
      "DTITLE=Test Band / Test Album\r\n"
      "DYEAR=1999\r\n"
      "DGENRE=Rock\r\n";
  for (int i = 0; i < 15; ++i)
    text += "TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1) + "\r\n";
  text += "EXTD=Recorded live\\nin one take\r\n";
  for (int i = 0; i < 15; ++i) text += "EXTT" + std::to_string(i) + "=\r\n";
  text += "PLAYORDER=\r\n";
  return text;
}

// The hello part that this user on this computer sends.
inline std::string ExpectedHello() {
  auto clean = [](std::string s) {
    if (s.empty()) return std::string("Unknown");
    for (char &c : s)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return s;
  };
  const passwd *pw = getpwuid(geteuid());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return "hello=" + clean(pw ? pw->pw_name : "") + "+" + clean(host) + "+RirEVOZ+1.27&proto=5";
}

// The query the client sends for the disc.
inline std::string ExpectedQuery(const std::string &hello) {
  std::string offsets;
  for (int32_t offset : kOffsets) offsets += (offsets.empty() ? "" : "+") + std::to_string(offset);
  return "GET /~cddb/cddb.cgi?cmd=cddb+query+b60d770f+15+" + offsets + "+3449&" + hello +
         " HTTP/1.0\r\n\r\n";
}

}  // namespace fx::rondel::test

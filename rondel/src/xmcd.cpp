// The xmcd record format: parser and cache-entry writer.
#include "xmcd.h"

#include <cstdio>
#include <map>

#include "ferrox/id3genre.h"
#include "ferrox/numbers.h"
#include "text.h"

namespace fx::rondel {

namespace {

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    // ASCII bytes stand alone. The high bits of a lead byte give the number of continuation bytes,
    // 1 to 3, and a continuation byte or a byte from 0xF8 up in lead position fails.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must lie inside the text, so a sequence cut off at the end fails.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms (C0 80 decodes to 0, below the 0x80 minimum), values past 0x10FFFF and UTF-16
    // surrogates are refused.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Turns the escapes \n, \t and \\ into their characters; other backslashes
// stay as they are.
std::string Unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end or before any other character is copied as it is.
    if (v[i] == '\\' && i + 1 < v.size()) {
      char next = v[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

// Doubling each backslash lets a written backslash followed by 'n' read back as those two
// characters rather than a newline, so Unescape undoes exactly this.
std::string Escape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Track index of a TTITLEn / EXTTn key, or -1.
int32_t TrackIndex(std::string_view key, std::string_view prefix) {
  // The key must be longer than the prefix, so "TTITLE" alone is no track. "TTITLE12" gives 12,
  // and numbers from kMaxRecordTracks up give -1.
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return -1;
  auto n = ParseDecimal(key.substr(prefix.size()));
  return n && *n < int64_t(kMaxRecordTracks) ? int32_t(*n) : -1;
}

// The number after "ID3G:" and one separating character ("ID3G: 17"; the
// separator may be missing, "ID3G:17"), when it is 0 .. 128.
int32_t Id3Genre(std::string_view extended) {
  size_t at = extended.find("ID3G:");
  if (at == std::string_view::npos) return -1;
  std::string_view rest = extended.substr(at + 5);
  // Exactly one non-digit separator is skipped, so "ID3G:  17" with two spaces finds no digits and
  // gives -1.
  if (!rest.empty() && !IsDigit(rest[0])) rest.remove_prefix(1);
  size_t digits = 0;
  while (digits < rest.size() && digits < 4 && IsDigit(rest[digits])) ++digits;
  auto n = ParseDecimal(rest.substr(0, digits));
  return n && *n <= 128 ? int32_t(*n) : -1;
}

}  // namespace

std::string ToUtf8(std::string_view text) {
  // Valid UTF-8 is kept as it is. Otherwise every byte is taken as Latin-1 and re-encoded, which
  // is why twice the size is reserved.
  if (ValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // This is the two-byte form of a code point below 0x100: byte 0xE9 becomes 0xC3 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::optional<DiscRecord> ParseXmcd(std::string_view raw) {
  // Lines are parsed from the UTF-8 form, so every value comes out as UTF-8.
  std::string text = ToUtf8(raw);
  DiscRecord record;
  bool seen_xmcd = false;
  bool in_offsets = false;
  // Values of one key on several lines are joined before unescaping.
  std::map<std::string, std::string, std::less<>> values;
  // Keys are handled in the order they first appear in the text.
  std::vector<std::string> key_order;

  for (std::string_view line : SplitLines(text)) {
    if (!line.empty() && line[0] == '#') {
      std::string_view body = Trim(line.substr(1));
      // Any comment containing "xmcd" marks the text as a record, and without one the parse fails.
      if (!seen_xmcd && body.find("xmcd") != std::string_view::npos) seen_xmcd = true;
      if (in_offsets) {
        // Inside the offsets list, each comment holding only a number is one offset. Offsets
        // beyond kMaxRecordTracks are dropped but still consumed.
        if (auto n = ParseDecimal(body); n && *n <= INT32_MAX) {
          if (record.frame_offsets.size() < kMaxRecordTracks)
            record.frame_offsets.push_back(int32_t(*n));
          continue;
        }
        // A blank "#" line before the first offset is skipped. Any other comment ends the list and
        // is then checked against the headers below.
        if (body.empty() && record.frame_offsets.empty()) continue;
        in_offsets = false;
      }
      if (StartsWith(body, "Track frame offsets:")) {
        in_offsets = true;
      } else if (StartsWith(body, "Disc length:")) {
        // Each value is read from the text after its label: 12 characters for "Disc length:", 9
        // for "Revision:" and 14 for "Submitted via:".
        record.disc_length = fx::platform::LeadingInt(body.substr(12), fx::platform::LeadingBlanks::kSkip);
      } else if (StartsWith(body, "Revision:")) {
        record.revision = fx::platform::LeadingInt(body.substr(9), fx::platform::LeadingBlanks::kSkip);
      } else if (StartsWith(body, "Submitted via:")) {
        record.submitter = std::string(Trim(body.substr(14)));
      }
      continue;
    }
    // Any non-comment line ends the offsets list.
    in_offsets = false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    auto it = values.find(key);
    // A repeated key appends to its value: "TTITLE0=Long" followed by "TTITLE0= Name" gives "Long
    // Name". Joining before Unescape means an escape that AppendKey split across two lines reads
    // back whole.
    if (it == values.end()) {
      it = values.emplace(std::string(key), std::string()).first;
      key_order.push_back(std::string(key));
    }
    // A stray carriage return is no text (and could not be written back).
    for (char c : line.substr(eq + 1))
      if (c != '\r') it->second += c;
  }

  for (const std::string &key : key_order) {
    const std::string &raw_value = values.find(key)->second;
    if (key == "DISCID") {
      // DISCID holds comma-separated hex ids and is not unescaped. Parts that are not hex ids are
      // skipped.
      for (std::string_view part : Split(raw_value, ',')) {
        if (auto id = ParseHex32(Trim(part))) record.disc_ids.push_back(*id);
      }
      continue;
    }
    std::string value = Unescape(raw_value);
    if (key == "DTITLE") {
      // Artist and title split at the first " / ", and without one both take the whole value.
      size_t sep = value.find(" / ");
      if (sep == std::string::npos) {
        record.artist = record.title = value;
      } else {
        record.artist = value.substr(0, sep);
        record.title = value.substr(sep + 3);
      }
    } else if (key == "DYEAR") {
      auto y = ParseDecimal(Trim(value));
      // Anything but a number up to 9999 gives 0, which FormatXmcdEntry treats as no year.
      record.year = y && *y <= 9999 ? int32_t(*y) : 0;
    } else if (key == "DGENRE") {
      record.genre = value;
    } else if (key == "EXTD") {
      record.extended_data = value;
    } else if (key == "PLAYORDER") {
      record.play_order = value;
    } else if (int32_t t = TrackIndex(key, "TTITLE"); t >= 0) {
      // The list grows to reach the index, so a record with only TTITLE3 gets three empty titles
      // before it.
      if (record.track_titles.size() <= size_t(t)) record.track_titles.resize(t + 1);
      record.track_titles[t] = value;
    } else if (int32_t x = TrackIndex(key, "EXTT"); x >= 0) {
      if (record.track_extended.size() <= size_t(x)) record.track_extended.resize(x + 1);
      record.track_extended[x] = value;
    }
  }
  // A record is returned only with the xmcd marker and at least one valid disc id.
  if (!seen_xmcd || record.disc_ids.empty()) return std::nullopt;

  record.id3_genre = Id3Genre(record.extended_data);
  // A valid ID3 genre number in EXTD replaces the DGENRE text with that genre's name.
  if (record.id3_genre >= 0) record.genre = FxId3GenreName(record.id3_genre);
  return record;
}

namespace {

// KEY=VALUE lines holding at most 75 - length(KEY) bytes of the escaped
// value each, never cutting a UTF-8 character; an empty value gives one line.
void AppendKey(std::string &out, std::string_view key, std::string_view value) {
  std::string escaped = Escape(value);
  // Each line holds 75 minus the key length bytes of value, and keys of 71 bytes or more still get
  // 4. With "DTITLE" (6 bytes), 69 fit, so a 150-byte escaped value becomes lines of 69, 69 and 12
  // bytes.
  size_t room = key.size() < 71 ? 75 - key.size() : 4;
  std::string_view rest = escaped;
  // The do/while writes one "KEY=" line even for an empty value.
  do {
    size_t n = Utf8Prefix(rest, room).size();
    // When the window holds only continuation bytes, the cut falls back to a byte count so the
    // loop always advances.
    if (n == 0) n = std::min(rest.size(), room);  // no character boundary in reach
    out.append(key).append("=").append(rest.substr(0, n)).append("\n");
    rest.remove_prefix(n);
  } while (!rest.empty());
}

}  // namespace

std::string FormatXmcdEntry(const DiscRecord &record, uint32_t disc_id,
                            std::string_view client_name, std::string_view client_version) {
  // The first header line contains "xmcd", the marker ParseXmcd requires to accept the text.
  std::string out =
      "# xmcd CD database file\n"
      "# Copyright (C) 1993-2001 Ti Kan\n"
      "#\n"
      "# Track frame offsets:\n";
  // One offset per comment line, in the form ParseXmcd collects after the "Track frame offsets:"
  // line.
  for (int32_t offset : record.frame_offsets) out += Format("#\t%d\n", offset);
  out += "#\n";
  out += Format("# Disc length: %d seconds\n", record.disc_length);
  out += "#\n";
  out += Format("# Revision: %d\n", record.revision);
  // A record that names its submitter keeps it; one we made names us.
  if (record.submitter.empty())
    out += "# Submitted via: " + std::string(client_name) + " " + std::string(client_version) + "\n";
  else
    out += "# Submitted via: " + record.submitter + "\n";
  out += "#\n";

  // DISCID is written as one upper-case id when the record's first id equals `disc_id`. Otherwise
  // it is the record's first id and `disc_id` in lower case, comma-separated, and any further ids
  // of the record are not written.
  uint32_t first = record.disc_ids.empty() ? disc_id : record.disc_ids.front();
  AppendKey(out, "DISCID",
            first == disc_id ? Format("%08X", disc_id) : Format("%08x,%08x", first, disc_id));
  std::string dtitle;
  // When both names are present and differ, "artist / title" is written, which ParseXmcd splits
  // back. Otherwise the one nonempty name is written, title preferred.
  if (!record.artist.empty() && !record.title.empty() && record.artist != record.title)
    dtitle = record.artist + " / " + record.title;
  else
    dtitle = record.title.empty() ? record.artist : record.title;
  AppendKey(out, "DTITLE", dtitle);
  // Genre and year are left out when empty or 0, while DISCID, DTITLE, EXTD and PLAYORDER are
  // always written.
  if (!record.genre.empty()) AppendKey(out, "DGENRE", record.genre);
  if (record.year > 0) AppendKey(out, "DYEAR", Format("%d", record.year));
  for (size_t i = 0; i < record.track_titles.size(); ++i)
    AppendKey(out, Format("TTITLE%zu", i), record.track_titles[i]);
  AppendKey(out, "EXTD", record.extended_data);
  // There is one EXTT line per track title, and a missing extended entry writes an empty value.
  for (size_t i = 0; i < record.track_titles.size(); ++i)
    AppendKey(out, Format("EXTT%zu", i),
              i < record.track_extended.size() ? record.track_extended[i] : std::string());
  AppendKey(out, "PLAYORDER", record.play_order);
  return out;
}

}  // namespace fx::rondel

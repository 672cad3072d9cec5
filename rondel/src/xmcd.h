// Disc records and their xmcd text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fx::rondel {

// The most tracks a record may describe (a CD holds at most 99).
constexpr size_t kMaxRecordTracks = 99;

// One xmcd record, parsed from a server reply or from the cache.
struct DiscRecord {
  std::vector<uint32_t> disc_ids;       // DISCID, in order
  std::vector<int32_t> frame_offsets;   // "# Track frame offsets:"
  int32_t disc_length = 0;              // seconds
  int32_t revision = 0;
  std::string submitter;                // "# Submitted via:"
  std::string artist;
  std::string title;
  int32_t year = 0;                     // 0: unknown
  std::string genre;
  int32_t id3_genre = -1;               // from "ID3G:" in EXTD, -1: none
  std::string extended_data;            // EXTD
  std::vector<std::string> track_titles;   // TTITLEn
  std::vector<std::string> track_extended; // EXTTn
  std::string play_order;
};

// Parses xmcd text (lines end in "\r\n" or "\n"). The text must carry the
// "# xmcd" comment and a DISCID with at least one id. Text that is not valid
// UTF-8 is read as ISO-8859-1 (protocol level 5 servers send that).
std::optional<DiscRecord> ParseXmcd(std::string_view text);

// The cache entry of a record stored for `disc_id`: comment header, then
// KEY=VALUE lines of at most 75 - length(KEY) value characters each, values
// escaped. Every line ends in "\n".
std::string FormatXmcdEntry(const DiscRecord &record, uint32_t disc_id,
                            std::string_view client_name, std::string_view client_version);

// Text as UTF-8: valid UTF-8 stays, anything else is read as ISO-8859-1.
std::string ToUtf8(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not
// end inside a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes);

}  // namespace fx::rondel

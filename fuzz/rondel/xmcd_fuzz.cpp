// xmcd records from a server or the cache: parsing must not fail on any input,
// and a parsed record written as a cache entry must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xmcd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto record = fx::rondel::ParseXmcd(text);
  if (!record) return 0;
  uint32_t id = record->disc_ids.front();
  std::string entry = fx::rondel::FormatXmcdEntry(*record, id, "RirEVOZ", "1.27");
  auto back = fx::rondel::ParseXmcd(entry);
  if (!back || back->track_titles != record->track_titles ||
      back->track_extended.size() > record->track_titles.size() ||
      back->extended_data != record->extended_data || back->genre != record->genre ||
      back->year != record->year || back->disc_ids.front() != id ||
      back->frame_offsets != record->frame_offsets)
    std::abort();
  return 0;
}

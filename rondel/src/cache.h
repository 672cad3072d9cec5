// The local xmcd cache: one folder per category, range files "??to??".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "xmcd.h"

namespace fx::rondel {

struct CachedRecord {
  DiscRecord record;
  std::string category;  // the folder it was found in
};

// Reduces a genre text from a server to one safe folder name: separators and
// control characters become '_', a leading '.' becomes '_', at most 64 bytes
// (cut at a character boundary); "Unknown" when nothing is left.
std::string SafeCategoryName(std::string_view genre);

// Whether a file name is a range file name (two hexadecimal digits, "to" in
// any case, two hexadecimal digits) covering the first byte of `disc_id`.
bool RangeCovers(std::string_view name, uint32_t disc_id);

class XmcdCache {
 public:
  explicit XmcdCache(std::string folder) : folder_(std::move(folder)) {}
  const std::string &Folder() const { return folder_; }

  // Creates the cache folder (and its parents) for this user only.
  bool Create() const;

  // The first record for `disc_id` in any category folder.
  std::optional<CachedRecord> Lookup(uint32_t disc_id) const;

  // Stores the record for `disc_id` in the folder of its genre: replaces the
  // id's entry in the covering range file, appends it there, or creates the
  // range file "XXTOXX". The file is rewritten through a temporary file in
  // the same folder and renamed into place.
  bool Store(const DiscRecord &record, uint32_t disc_id) const;

 private:
  std::string folder_;  // ends in '/'
};

}  // namespace fx::rondel

// The CD database client: disc ids, lookups through cache and server, and
// the track descriptions built from them.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cache.h"
#include "ferrox/rondel.h"
#include "settings.h"
#include "toc.h"

namespace fx::rondel {

// Where status reports go.
struct StatusSink {
  rondel_status_fn callback = nullptr;
  void *context = nullptr;
  void Report(int32_t event, const char *text) const {
    if (callback != nullptr) callback(context, event, text);
  }
};

struct TocSource {
  rondel_toc_fn reader = ReadCdromToc;
  void *context = nullptr;
};

// Disc ids that could not be identified (0 marks a free slot). Safe to use
// from several threads.
class FaultList {
 public:
  static constexpr size_t kSlots = 200;
  bool Contains(uint32_t id) const;
  // Takes the first free slot; nothing happens when all are used or the id
  // is listed already.
  void Add(uint32_t id);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::array<uint32_t, kSlots> ids_{};
};

// Why a lookup gave no record: a RONDEL_ERROR_* code and the detail it names.
struct LookupError {
  int32_t code = RONDEL_ERROR_NONE;
  std::string detail;
};

// Copies a record's data for track `track` (1-based) into `info`; false
// when the record has fewer track titles.
bool FillTrackInfo(const DiscRecord &record, uint32_t disc_id, int32_t track,
                   rondel_track_info &info);

// Several threads may use one client: its sinks and the cache are guarded by
// its lock, which is never held across a network wait.
class Client {
 public:
  Client(Settings settings, TocSource toc_source, StatusSink status, FaultList &faults);

  const Settings &settings() const { return settings_; }
  const XmcdCache &cache() const { return cache_; }
  void SetStatusSink(StatusSink status);
  void SetTocSource(TocSource source);

  // The table of contents of a drive's disc.
  std::optional<Toc> ReadToc(char drive) const;
  // The disc id of a drive's disc, 0 when unavailable.
  uint32_t DiscId(char drive) const;
  // The record of the disc with this table of contents: from the cache, or
  // from the server (then stored in the cache). Fault-listed discs are not
  // asked for again. Without a record, *error (may be null) tells why.
  std::optional<DiscRecord> FindRecord(uint32_t disc_id, const Toc &toc,
                                       LookupError *error = nullptr);
  // Rondel_GetTrackDescription; on 0, *error (may be null) tells why.
  int32_t TrackDescription(const char *cda_path, rondel_track_info *info,
                           LookupError *error = nullptr);

 private:
  std::optional<DiscRecord> Fetch(uint32_t disc_id, const Toc &toc, const StatusSink &status,
                                  LookupError &error);
  // One request to the configured server within the request deadline; on
  // failure, `error` names the cause.
  std::optional<std::string> Exchange(const std::string &request, LookupError &error) const;
  // "host:port" of the configured server.
  std::string ServerName() const;

  mutable std::mutex mutex_;  // guards toc_source_, status_ and the cache files
  Settings settings_;
  TocSource toc_source_;
  StatusSink status_;
  FaultList &faults_;
  XmcdCache cache_;
};

}  // namespace fx::rondel

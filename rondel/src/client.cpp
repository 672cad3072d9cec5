// The CD database client.
#include "client.h"

#include <cstring>
#include <fstream>

#include "http.h"
#include "reply.h"
#include "text.h"

namespace fx::rondel {

namespace {

constexpr const char *kStatusCaption = "CDDB / FreeDB request...";
constexpr size_t kCdaHeader = 44;
constexpr size_t kCdaTrackByte = 22;

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  // Stops at the first NUL in text and keeps at most N - 1 bytes, cut at a UTF-8 character
  // boundary, leaving room for the terminator; e.g. a 12-byte title in a 10-byte field keeps at
  // most 9 bytes.
  std::string_view part = Utf8Prefix(text.substr(0, text.find('\0')), N - 1);
  std::memcpy(field, part.data(), part.size());
  field[part.size()] = '\0';
}

}  // namespace

bool FaultList::Contains(uint32_t id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Id 0 is never reported as listed, because 0 marks a free slot.
  for (uint32_t slot : ids_)
    if (slot == id && id != 0) return true;
  return false;
}

void FaultList::Add(uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // All slots are checked for a duplicate before a free one is taken, so an id listed past a free
  // slot is not stored twice; Add(0) returns here as soon as any slot is free.
  for (uint32_t slot : ids_)
    if (slot == id) return;
  for (uint32_t &slot : ids_) {
    if (slot == 0) {
      slot = id;
      return;
    }
  }
}

void FaultList::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  ids_.fill(0);
}

bool FillTrackInfo(const DiscRecord &record, uint32_t disc_id, int32_t track,
                   rondel_track_info &info) {
  // Zeroed first, so a false return leaves info empty with every text field terminated.
  std::memset(&info, 0, sizeof info);
  // track is 1-based: with 12 titles, 1 to 12 are accepted and read at index track - 1.
  if (track < 1 || size_t(track) > record.track_titles.size()) return false;
  info.disc_id = disc_id;
  CopyText(info.disc_id_text, Format("%08x", disc_id));
  CopyText(info.disc_title, record.title);
  CopyText(info.disc_artist, record.artist);
  CopyText(info.genre, record.genre);
  CopyText(info.extended_disc_data, record.extended_data);
  // A year of 0 or less leaves the field empty.
  if (record.year > 0) CopyText(info.year, Format("%d", record.year));
  info.track_number = uint8_t(track);
  CopyText(info.track_number_text, Format("%d", track));
  CopyText(info.track_title, record.track_titles[track - 1]);
  // Extended track data may be missing; a shorter list leaves this field empty.
  if (size_t(track) <= record.track_extended.size())
    CopyText(info.extended_track_data, record.track_extended[track - 1]);
  return true;
}

Client::Client(Settings settings, TocSource toc_source, StatusSink status, FaultList &faults)
    : settings_(std::move(settings)),
      toc_source_(toc_source),
      status_(status),
      faults_(faults),
      cache_(settings_.cache_folder) {
  // cache_ was built from the member settings_, since the parameter was already moved from;
  // settings_ is declared before cache_, so it is ready by then. A failed Create is not reported
  // here, and a later Store can then fail with RONDEL_ERROR_CACHE.
  cache_.Create();
}

void Client::SetStatusSink(StatusSink status) {
  std::lock_guard<std::mutex> hold(mutex_);
  status_ = status;
}

void Client::SetTocSource(TocSource source) {
  std::lock_guard<std::mutex> hold(mutex_);
  toc_source_ = source;
}

std::optional<Toc> Client::ReadToc(char drive) const {
  rondel_disc_toc reported{};
  std::string device = settings_.DeviceFor(drive);
  TocSource source;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The source is copied under the lock and called after release, so a slow drive does not hold
    // the client's lock.
    source = toc_source_;
  }
  Toc toc;
  // Only a reader result of 1 with a table MakeToc accepts gives a Toc.
  if (source.reader(source.context, device.c_str(), &reported) != 1 ||
      !MakeToc(reported, toc))
    return std::nullopt;
  return toc;
}

uint32_t Client::DiscId(char drive) const {
  std::optional<Toc> toc = ReadToc(drive);
  return toc ? CddbDiscId(*toc) : 0;
}

std::string Client::ServerName() const {
  return Format("%s:%u", settings_.server_host.c_str(), unsigned(settings_.server_port));
}

std::optional<std::string> Client::Exchange(const std::string &request, LookupError &error) const {
  HttpLimits limits;
  // Seconds to milliseconds, e.g. 20 s becomes a 20000 ms deadline for the whole exchange.
  limits.total_timeout_ms = settings_.request_timeout_s * 1000;
  HttpFailure failure = HttpFailure::kNone;
  std::optional<std::string> body =
      HttpExchange(settings_.server_host, settings_.server_port, request, limits, &failure);
  if (!body) {
    switch (failure) {
      case HttpFailure::kNameNotFound: error.code = RONDEL_ERROR_NAME_NOT_FOUND; break;
      case HttpFailure::kConnect: error.code = RONDEL_ERROR_NO_CONNECTION; break;
      case HttpFailure::kTimeout: error.code = RONDEL_ERROR_TIMEOUT; break;
      // kBroken and any other failure are reported as a bad reply.
      default: error.code = RONDEL_ERROR_BAD_REPLY; break;
    }
    error.detail = ServerName();
  }
  return body;
}

std::optional<DiscRecord> Client::Fetch(uint32_t disc_id, const Toc &toc,
                                        const StatusSink &status, LookupError &error) {
  // A reply that came but cannot be used.
  auto unusable = [&] {
    error = LookupError{RONDEL_ERROR_BAD_REPLY, ServerName()};
    return std::nullopt;
  };
  std::string hello = HelloPart();
  status.Report(RONDEL_STATUS_TEXT, "Looking for CDDB/FreeDB servers...");
  // Sites, query and read follow in this order; a failed exchange has already filled error, so the
  // steps just return.
  std::optional<std::string> body = Exchange(SitesRequest(kServerPath, hello), error);
  if (!body) return std::nullopt;
  std::optional<std::vector<SiteEntry>> sites = ParseSitesReply(*body);
  // An empty sites list counts as unusable as well.
  if (!sites || sites->empty()) return unusable();
  status.Report(RONDEL_STATUS_TEXT, "OK\r\n");

  // The sites list cannot send the client to another host or port: the
  // configured server answers every request, at the path its own entry in
  // the list gives (the standard path when it has none).
  std::string path = kServerPath;
  for (const SiteEntry &site : *sites) {
    if (EqualsNoCase(site.host, settings_.server_host) && site.port == settings_.server_port &&
        IsPlainPath(site.path)) {
      path = site.path;
      break;
    }
  }
  status.Report(RONDEL_STATUS_TEXT, "Looking for CD in FreeDB database...");
  body = Exchange(QueryRequest(path, disc_id, toc, hello), error);
  if (!body) return std::nullopt;
  std::optional<std::vector<QueryMatch>> matches = ParseQueryReply(*body);
  if (!matches) return unusable();
  if (matches->empty()) {
    // A well-formed reply with no matches means the server does not know the disc; the detail is
    // the id as 8 lowercase hex digits, e.g. "3a0b1c05".
    error = LookupError{RONDEL_ERROR_DISC_NOT_FOUND, Format("%08x", disc_id)};
    return std::nullopt;
  }
  status.Report(RONDEL_STATUS_TEXT, "FOUND\r\n");

  const QueryMatch &match = matches->front();  // its category is a plain word
  status.Report(RONDEL_STATUS_TEXT, "Retrieving CD info...");
  // The read uses the match's own category and id, which may differ from disc_id; the record is
  // still stored under disc_id below, so Lookup later finds it by the id the drive produced.
  body = Exchange(ReadRequest(path, match.category, match.disc_id, hello), error);
  if (!body) return std::nullopt;
  std::optional<DiscRecord> record = ParseReadReply(*body);
  if (!record) return unusable();
  status.Report(RONDEL_STATUS_TEXT, "OK\r\n");

  status.Report(RONDEL_STATUS_TEXT, "Saving to local DB...");
  bool stored;
  {
    // Store rewrites cache files, so it runs under the same lock as Lookup; the network waits
    // above run without it.
    std::lock_guard<std::mutex> hold(mutex_);
    stored = cache_.Store(*record, disc_id);
  }
  if (!stored) {
    error = LookupError{RONDEL_ERROR_CACHE, cache_.Folder()};
    return std::nullopt;
  }
  status.Report(RONDEL_STATUS_TEXT, "Ok\r\n");
  return record;
}

std::optional<DiscRecord> Client::FindRecord(uint32_t disc_id, const Toc &toc,
                                             LookupError *error) {
  LookupError ignored;
  LookupError &why = error != nullptr ? *error : ignored;
  // Reset so a record served from the cache leaves no stale error.
  why = LookupError{};
  StatusSink status;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The cache is consulted before the fault list, so a cached disc is answered even when
    // fault-listed; the sink is copied under the same lock for use after it.
    if (std::optional<CachedRecord> cached = cache_.Lookup(disc_id)) return cached->record;
    status = status_;
  }
  if (faults_.Contains(disc_id)) {
    why = LookupError{RONDEL_ERROR_NOT_ASKED, Format("%08x", disc_id)};
    return std::nullopt;
  }
  // OPEN and CLOSE bracket the fetch on both outcomes, so a status display opened here is told to
  // close.
  status.Report(RONDEL_STATUS_OPEN, kStatusCaption);
  std::optional<DiscRecord> record = Fetch(disc_id, toc, status, why);
  status.Report(RONDEL_STATUS_CLOSE, "");
  return record;
}

int32_t Client::TrackDescription(const char *cda_path, rondel_track_info *info,
                                 LookupError *error) {
  LookupError ignored;
  LookupError &why = error != nullptr ? *error : ignored;
  // Set before the early returns, so a null info or empty path reports the track file.
  why = LookupError{RONDEL_ERROR_TRACK_FILE, cda_path != nullptr ? cda_path : ""};
  if (info == nullptr) return 0;
  std::memset(info, 0, sizeof *info);
  if (cda_path == nullptr || cda_path[0] == '\0') return 0;
  // The first character of cda_path is taken as the drive letter.
  std::optional<Toc> toc = ReadToc(cda_path[0]);
  uint32_t disc_id = toc ? CddbDiscId(*toc) : 0;
  // Id 0 means no usable table of contents; the detail names the device of that drive.
  if (disc_id == 0) {
    why = LookupError{RONDEL_ERROR_NO_DISC, settings_.DeviceFor(cda_path[0])};
    return 0;
  }

  std::optional<DiscRecord> record = FindRecord(disc_id, *toc, &why);
  if (!record) {
    // Any lookup failure, a timeout included, lists the disc, so later calls that miss the cache
    // fail at once with RONDEL_ERROR_NOT_ASKED until the list is cleared.
    faults_.Add(disc_id);
    return 0;
  }
  why = LookupError{RONDEL_ERROR_TRACK_FILE, cda_path};
  char header[kCdaHeader];
  std::ifstream cda(cda_path, std::ios::binary);
  // A missing file or one shorter than kCdaHeader bytes fails with the track-file error set above.
  if (!cda.read(header, sizeof header)) return 0;
  // The header byte at kCdaTrackByte is read as unsigned so values above 127 stay positive;
  // FillTrackInfo rejects 0 and numbers past the last title.
  if (!FillTrackInfo(*record, disc_id, static_cast<unsigned char>(header[kCdaTrackByte]), *info))
    return 0;
  why = LookupError{};
  return 1;
}

}  // namespace fx::rondel

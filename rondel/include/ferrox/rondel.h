/*
 * Rondel, the CD database client (librondel.so).
 *
 * Identifies the audio CD in a drive by its CDDB disc id, looks the disc up in
 * the per-user xmcd cache ($XDG_CACHE_HOME/ferrox/CDDB/, default
 * ~/.cache/ferrox/CDDB/) and, when the cache has no record, asks a CDDB server
 * over HTTP/1.0 and stores its answer in the cache.
 *
 * Settings are read by InitRondel, each from the environment first, then from
 * the settings file $XDG_CONFIG_HOME/ferrox/rondel.conf (default
 * ~/.config/ferrox/rondel.conf; "key = value" lines, '#' starts a comment):
 *
 *   FERROX_CDDB_SERVER   server = host[:port]   default CDDB server
 *                                               (gnudb.gnudb.org)
 *   FERROX_CDDB_PORT     port = n               its port when not given with
 *                                               the host (80)
 *   FERROX_CDROM_DEVICE  device = path          CD-ROM device (/dev/cdrom)
 *   FERROX_CDROM_DEVICE_<L>  device.<L> = path  device of drive letter L
 *
 * Drives. The exports name a drive by one character, as the tag module gets
 * it from a track path. A letter with a device setting of its own (for
 * example FERROX_CDROM_DEVICE_E=/dev/sr1, used for 'e' and 'E') selects that
 * device; every other character ('/' of a path, 0, other letters) selects the
 * CD-ROM device setting.
 *
 * Calls may come from any thread; they are serialised inside the library.
 */
#ifndef FERROX_RONDEL_H
#define FERROX_RONDEL_H

#include <stdint.h>

#include "ferrox/plugin_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The description of one CD track (3028 bytes). Text fields are
 * zero-terminated UTF-8, zero-filled, cut at a character boundary. */
typedef struct rondel_track_info {
  uint32_t disc_id;               /* CDDB disc id */
  char disc_id_text[10];          /* the id as 8 lower-case hexadecimal digits */
  char disc_title[500];
  char disc_artist[500];
  char genre[500];
  char extended_disc_data[500];
  char year[6];                   /* decimal; empty when unknown */
  uint8_t track_number;           /* 1-based */
  char track_number_text[4];      /* decimal */
  char track_title[500];
  char extended_track_data[503];
} rondel_track_info;

/* Starts the library: reads the settings, clears the fault list and creates
 * the cache folder. `owner` may be null; it is kept but not used. Returns 1. */
FX_EXPORT int32_t InitRondel(FxHwnd owner);

/* Ends the library. Afterwards dwGetRondel_CDID and
 * Rondel_GetTrackDescription return 0 until InitRondel is called again. */
FX_EXPORT void DeInitRondel(void);

/* The CDDB disc id of the CD in `drive` (see "Drives" above), or 0 when the
 * library is not started, there is no disc, the disc has no audio track or
 * the table of contents cannot be read. Uses no network. */
FX_EXPORT uint32_t dwGetRondel_CDID(char drive);

/* Fills `info` with the description of the track that the .cda file at
 * `cda_path` names (track number in byte 22 of its first 44 bytes), for the
 * disc in the drive named by the path's first character. The record comes
 * from the cache, or from the CDDB server and is then stored in the cache.
 * Returns 1 when filled, else 0 (`info` is then all zero). A disc that could
 * not be identified is not asked for over the network again until
 * Rondel_ClearFaultList or InitRondel. `module` is not used. */
FX_EXPORT int32_t Rondel_GetTrackDescription(const char *cda_path, rondel_track_info *info,
                                             FxModuleHandle module);

/* Why the calling thread's last Rondel_GetTrackDescription returned 0. */
enum {
  RONDEL_ERROR_NONE = 0,           /* it did not fail */
  RONDEL_ERROR_NOT_STARTED = 1,    /* InitRondel was not called */
  RONDEL_ERROR_NO_DISC = 2,        /* no audio CD can be read (detail: the device) */
  RONDEL_ERROR_TRACK_FILE = 3,     /* the track file cannot be read or names no track
                                      of the disc (detail: the file) */
  RONDEL_ERROR_NAME_NOT_FOUND = 4, /* the server's name has no address (detail: host:port) */
  RONDEL_ERROR_NO_CONNECTION = 5,  /* the server accepts no connection (detail: host:port) */
  RONDEL_ERROR_TIMEOUT = 6,        /* no whole answer within the timeout (detail: host:port) */
  RONDEL_ERROR_BAD_REPLY = 7,      /* the server's answer cannot be used (detail: host:port) */
  RONDEL_ERROR_DISC_NOT_FOUND = 8, /* the database has no such disc (detail: the disc id) */
  RONDEL_ERROR_NOT_ASKED = 9,      /* the disc could not be identified earlier and is not
                                      asked for again (detail: the disc id) */
  RONDEL_ERROR_CACHE = 10          /* the record cannot be stored in the cache (detail: the
                                      cache folder) */
};

/* The cause of the calling thread's last failed Rondel_GetTrackDescription
 * (RONDEL_ERROR_*), with the detail the cause names copied into `detail`
 * (zero-terminated, cut to `size` bytes; may be null). */
FX_EXPORT int32_t Rondel_GetLastError(char *detail, int32_t size);

/* Forgets the discs that could not be identified. */
FX_EXPORT void Rondel_ClearFaultList(void);

/* Does nothing: the library has no options dialog. */
FX_EXPORT void SetRondelOptions(FxHwnd owner);

/* Status reports of a network lookup, for a host that shows them. */
enum {
  RONDEL_STATUS_OPEN = 0,  /* a lookup starts; text is the caption */
  RONDEL_STATUS_TEXT = 1,  /* text to append to the shown log as it is */
  RONDEL_STATUS_CLOSE = 2  /* the lookup is over; text is empty */
};
typedef void (*rondel_status_fn)(void *context, int32_t event, const char *text);

/* Sets the status callback (null: reports go nowhere, the default). Called on
 * the thread of the lookup, with the library's lock held: the callback must
 * not call back into the library. Kept across InitRondel/DeInitRondel. */
FX_EXPORT void Rondel_SetStatusCallback(rondel_status_fn callback, void *context);

/* A disc position in minutes, seconds and frames (75 frames a second). */
typedef struct rondel_msf {
  int32_t minutes;
  int32_t seconds;
  int32_t frames;
} rondel_msf;

#define RONDEL_MAX_TRACKS 99

/* A table of contents as a drive reports it. `start` holds the absolute start
 * of tracks 1..track_count; `last_length` is the length of the last track, one
 * frame short of the lead-out (the library adds the frame back). */
typedef struct rondel_disc_toc {
  int32_t track_count;
  uint8_t audio[RONDEL_MAX_TRACKS]; /* nonzero for an audio track */
  rondel_msf start[RONDEL_MAX_TRACKS];
  rondel_msf last_length;
} rondel_disc_toc;

/* Reads the table of contents of `device`; returns 1 when `toc` was filled. */
typedef int32_t (*rondel_toc_fn)(void *context, const char *device, rondel_disc_toc *toc);

/* Replaces the reader of tables of contents (null restores the Linux CD-ROM
 * ioctl reader). For hosts without a drive and for tests. Kept across
 * InitRondel/DeInitRondel. */
FX_EXPORT void Rondel_SetTocReader(rondel_toc_fn reader, void *context);

#ifdef __cplusplus
}  /* extern "C" */

/* The library's application object. It carries no interface. */
class __attribute__((visibility("default"))) Rondel {
 public:
  Rondel();
  virtual ~Rondel();
};

static_assert(sizeof(rondel_track_info) == 3028, "rondel_track_info size");
static_assert(offsetof(rondel_track_info, disc_title) == 14, "disc_title offset");
static_assert(offsetof(rondel_track_info, year) == 2014, "year offset");
static_assert(offsetof(rondel_track_info, track_number) == 2020, "track_number offset");
static_assert(offsetof(rondel_track_info, track_title) == 2025, "track_title offset");
static_assert(offsetof(rondel_track_info, extended_track_data) == 2525,
              "extended_track_data offset");
#endif

#endif /* FERROX_RONDEL_H */

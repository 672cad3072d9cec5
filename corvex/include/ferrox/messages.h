/*
 * The engine's message table: the numbered reports that the engine passes to
 * its host (an id and one argument) and the English texts the host shows for
 * them. Every host (console, GUI) formats reports through this table.
 */
#ifndef FERROX_MESSAGES_H
#define FERROX_MESSAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Message ids. Ids 93 to 99 are also the results of tasks. */
enum {
  FX_MSG_RAW_TEXT = 0, /* argument is a raw text (help texts); no template */
  FX_MSG_NO_DECODER_FOR_TYPE = 1,
  FX_MSG_MODULE_NOT_FOUND = 2,
  FX_MSG_CANNOT_LOAD_DECODER = 3,
  FX_MSG_CANNOT_LOAD_ENCODER = 4,
  FX_MSG_WRONG_ENCODER_PARAMS = 5,
  FX_MSG_CANNOT_OPEN_FILE = 6,
  FX_MSG_CANNOT_OPEN_SOURCE = 7, /* also: batch file cannot be opened */
  FX_MSG_CANNOT_OPEN_OUTPUT = 8,
  FX_MSG_CANNOT_WRITE_BUFFER = 9,
  FX_MSG_ENCODER_INIT_FAILED = 10,
  FX_MSG_FILE_NOT_FOUND = 11,
  FX_MSG_CANNOT_INIT = 12,
  FX_MSG_NO_INPUT_FILE = 13,
  FX_MSG_PRIORITY = 14,
  FX_MSG_DELETING_SOURCE = 15,
  FX_RESULT_INVALID_COMMAND = 16, /* result of an invalid string command; no text */
  FX_MSG_EXT_INFO_END = 58,       /* closes a block of extended information; no text */
  FX_MSG_EXT_INFO_BEGIN = 59,     /* opens a block of extended information; no text */
  FX_MSG_TEXT = 60,               /* argument shown as it is */
  FX_MSG_MODULE_FULL_NAME = 61,
  FX_MSG_DECODER_PARAMS = 62,
  FX_MSG_DECODER_PARAMS_ERROR = 63,
  FX_MSG_NO_TAG = 64,
  FX_MSG_COPY_TAG_DONE = 65,
  FX_MSG_COPY_TAG_PARAMS_ERROR = 66,
  FX_MSG_MODULE_NAME = 67,
  FX_MSG_EXTENSION_LIST = 68, /* argument is an extension list; no text */
  FX_MSG_EXTENSION_DESCRIPTION = 69,
  FX_MSG_TAG_ORIGINAL_ARTIST = 70,
  FX_MSG_TAG_WEB_URL = 71,
  FX_MSG_TAG_TRACK = 72,
  FX_MSG_TAG_GENRE = 73,
  FX_MSG_TAG_COMMENTS = 74,
  FX_MSG_TAG_YEAR = 75,
  FX_MSG_TAG_ALBUM = 76,
  FX_MSG_TAG_ARTIST = 77,
  FX_MSG_TAG_TITLE = 78,
  FX_MSG_TAG_V2_HEADER = 79,
  FX_MSG_TAG_V1_HEADER = 80,
  FX_MSG_FREQUENCY_FIXED = 81,
  FX_MSG_FREQUENCY_WARNING = 82,
  FX_MSG_UPDATE_TAG_FILE = 83,
  FX_MSG_WRITE_TAGS_FAILED = 84,
  FX_MSG_WRITE_TAGS_DONE = 85,
  FX_MSG_TAGS_UNSUPPORTED = 86,
  FX_MSG_TAG_STRING_ERROR = 87,
  FX_MSG_NO_MODULE_HELP = 88,
  FX_MSG_NO_ENCODER_FOR_FILE = 89,
  FX_MSG_MODULES_FOUND = 90, /* "%d" and "%s": see FormatMessageNumber */
  FX_MSG_NO_MODULES_FOUND = 91,
  FX_MSG_VALUES_CHANGED = 92,
  FX_RESULT_DISABLED = 93,
  FX_RESULT_ABORTED = 94,
  FX_RESULT_FAILED = 95,
  FX_RESULT_DISK_FULL = 96,
  FX_RESULT_COMPLETED = 97,
  FX_RESULT_INTERNAL_ERROR = 98,
  FX_RESULT_NOTHING_TO_DO = 99,
  FX_MSG_TAGORA_ERRORS = 100,
  FX_MSG_TAGORA_NOT_FOUND = 101,
  FX_MSG_TAGORA_UNSUPPORTED = 102,
  FX_RESULT_SKIPPED = 103, /* the output exists and the host asked never to replace one */
  /* Why the tag module read no tag from a CD track: the CD database's cause. */
  FX_MSG_CDDB_NO_DISC = 110,          /* argument: the CD-ROM device */
  FX_MSG_CDDB_TRACK_FILE = 111,       /* argument: the track file */
  FX_MSG_CDDB_NAME_NOT_FOUND = 112,   /* argument: the server as host:port */
  FX_MSG_CDDB_NO_CONNECTION = 113,    /* argument: the server */
  FX_MSG_CDDB_TIMEOUT = 114,          /* argument: the server */
  FX_MSG_CDDB_BAD_REPLY = 115,        /* argument: the server */
  FX_MSG_CDDB_DISC_NOT_FOUND = 116,   /* argument: the disc id */
  FX_MSG_CDDB_NOT_ASKED_AGAIN = 117,  /* argument: the disc id */
  FX_MSG_CDDB_CACHE = 118,            /* argument: the cache folder */
  FX_MSG_INPUT_FILE = 201,
  FX_MSG_OUTPUT_FILE = 202,
  FX_MSG_ENCODER_PARAMS = 203,
  FX_MSG_ENCODER_NAME = 204,
  FX_MSG_TWO_PASS = 205,
  FX_MSG_DECODER_NAME = 206,
  FX_MSG_DECODER_STOP_FAILED = 301,
  FX_MSG_DRM_PROTECTED = 302,
  FX_MSG_DECODER_INIT_FAILED = 303,
  FX_MSG_DECODER_CANNOT_OPEN = 304,
  FX_MSG_DECODER_WRONG_FORMAT = 305,
  FX_MSG_DECODER_CANNOT_START = 306,
  FX_MSG_DECODER_THREAD_FAILED = 307,
  FX_MSG_DECODER_READ_FAILED = 308,
  /* The engine's own reports beyond the designed table. */
  FX_MSG_OUTPUT_KEPT = 401,                 /* the output exists (no-clobber) */
  FX_MSG_OUTPUT_IS_INPUT = 402,
  FX_MSG_CANNOT_WRITE_OUTPUT_FILE = 403,    /* fields: file, reason */
  FX_MSG_CANNOT_CREATE_OUTPUT_FILE = 404,   /* fields: file, reason */
  FX_MSG_CANNOT_NAME_OUTPUT_FILE = 405,     /* fields: file, reason */
  FX_MSG_BROKEN_FRAME = 406,                /* one broken frame in the source */
  FX_MSG_BROKEN_FRAMES = 407,               /* fields: source, count */
  FX_MSG_BROKEN_FRAME_SOURCE_KEPT = 408,    /* -DELSOURCE kept the source */
  FX_MSG_BROKEN_FRAMES_SOURCE_KEPT = 409,   /* fields: source, count */
  FX_MSG_NO_SOUND_DEVICE = 410,             /* the play output that failed */
  FX_MSG_TEST_ENCODER = 411,                /* the encoder test's header */
  FX_MSG_STREAM_SUMMARY = 412,              /* fields: stream, rate, bit rate, layout, dialnorm, seconds, frames */
  FX_MSG_STREAM_SUMMARY_BROKEN = 413,       /* the same fields and the broken frames */
  FX_MSG_DEBUG_COMMAND = 414,               /* -DEBUG: the parsed command */
  FX_MSG_UNKNOWN_HELP_KEY = 415,
  FX_MSG_NO_KEY_HELP = 416,
  FX_MSG_UNKNOWN_KEY = 417,
  FX_MSG_KEYS_NOT_COMPATIBLE = 418,
  FX_MSG_MISSING_KEYS = 419,
  FX_MSG_KEY_WITHOUT_ARGUMENT = 420,
  FX_MSG_KEY_NEEDS_ARGUMENT = 421,
  FX_MSG_WRONG_RECURSIVE = 422,
  FX_MSG_COMMAND_TOO_LONG = 423,            /* the longest command, in characters */
  FX_MSG_NAME_NOT_FOR_BATCH = 424,          /* a source no batch line can hold */
  FX_MSG_BATCH_LINE_TOO_LONG = 425,         /* fields: longest line, command */
  FX_MSG_BATCH_LINE_SKIPPED = 426,          /* the longest line, in characters */
  FX_MSG_NO_BATCH_FILE = 427,
  FX_MSG_OPENING_BATCH_FILE = 428,
  FX_MSG_WRONG_TASK_ARGUMENTS = 429,
  FX_MSG_COMMAND_FAILED = 430,              /* followed by the error's own report */
  FX_MSG_BATCH_FILE_CREATED = 431,
  FX_MSG_WRONG_TRACK = 432,
  FX_MSG_WRONG_LOUDNESS = 433,
  /* -SHOWINFO: the gain words of an AC-3 stream. Fields: stream, word name
   * (dialnorm/dialnorm2, dynrng/dynrng2, compr/compr2), then as noted. */
  FX_MSG_STREAM_DIALNORM_RANGE = 440,       /* lowest and highest level, dB */
  FX_MSG_STREAM_NO_DYNRNG = 441,
  FX_MSG_STREAM_DYNRNG = 442,               /* blocks with the word, blocks, lowest and highest gain */
  FX_MSG_STREAM_NO_COMPR = 443,
  FX_MSG_STREAM_COMPR = 444,                /* frames with the word, frames, lowest and highest gain */
  FX_MSG_STREAM_DIALNORM = 445,             /* the one level of the stream, dB */
  FX_MSG_BATCH_NO_LINE_END = 450,           /* fields: batch file, characters read */
  FX_MSG_NO_ENCODER_NO_EXTENSION = 451,     /* the output, whose name has no extension */
  FX_MSG_NO_ENCODER_FOR_EXTENSION = 452,    /* fields: output, its extension */
  /* -LOUDNESS: the measuring pass, the gain it gives, what the output reached. */
  FX_MSG_LOUDNESS_MEASURING = 453,
  FX_MSG_LOUDNESS_GAIN = 454,               /* fields: loudness LUFS, true peak dBTP, gain dB, target, ceiling */
  FX_MSG_LOUDNESS_SILENT = 455,             /* the mix is silence: no gain */
  FX_MSG_LOUDNESS_ACHIEVED = 456            /* fields: loudness LUFS, true peak dBTP of the output */
};

/* An argument of several fields (the template marks them %1 ... %9) joins
 * them with this character. */
#define FX_MSG_FIELD_SEPARATOR '\x1f'


/* The text template of a message id ("%s" marks the argument, "%d" a number
 * the engine fills in itself), or null when the id has no text. */
const char *FxMessageText(int32_t id);

/* Formats a report into buffer (always zero-terminated when size > 0): every
 * "%s" of the template is replaced by the argument (nothing for a null
 * argument), every "%1" ... "%9" by that field of the argument (fields
 * separated by FX_MSG_FIELD_SEPARATOR; a missing field gives nothing). Ids
 * without a text give the argument itself (id 0: a raw text; id 68: an
 * extension list). Returns the length of the full text, which may be larger
 * than size - 1 when the buffer was too small. */
int32_t FxFormatMessage(int32_t id, const char *argument, char *buffer, int32_t size);

#ifdef __cplusplus
}

#include <initializer_list>
#include <string>

namespace fx::engine {

// FxFormatMessage into a std::string.
std::string FormatMessage(int32_t id, const char *argument);

// Fills a message template as FxFormatMessage does (every "%s" becomes the
// argument, "%1" ... "%9" its fields); for hosts that show a translated
// template.
std::string FillMessage(const std::string &text, const char *argument);

// The argument of a template with fields (%1, %2, ...): the fields joined by
// FX_MSG_FIELD_SEPARATOR.
std::string MessageFields(std::initializer_list<std::string> fields);

// Fills a template holding both "%d" and "%s" (id 90: "Found %d %s modules:")
// with a number and a word. The engine sends the result as message 60.
std::string FormatMessageNumber(int32_t id, int32_t number, const char *argument);

}  // namespace fx::engine
#endif

#endif /* FERROX_MESSAGES_H */

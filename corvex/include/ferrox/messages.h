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

/* Ids that are also task results. */
enum {
  FX_MSG_RAW_TEXT = 0,           /* argument is a raw text (help texts) */
  FX_MSG_CANNOT_OPEN_SOURCE = 7, /* also: batch file cannot be opened */
  FX_MSG_CANNOT_INIT = 12,
  FX_MSG_NO_INPUT_FILE = 13,
  FX_RESULT_INVALID_COMMAND = 16, /* result of an invalid string command; no text */
  FX_MSG_EXT_INFO_BEGIN = 58,     /* no text */
  FX_MSG_EXT_INFO_END = 59,       /* no text */
  FX_MSG_EXTENSION_LIST = 68,     /* argument is an extension list; no text */
  FX_RESULT_DISABLED = 93,
  FX_RESULT_ABORTED = 94,
  FX_RESULT_FAILED = 95,
  FX_RESULT_DISK_FULL = 96,
  FX_RESULT_COMPLETED = 97,
  FX_RESULT_INTERNAL_ERROR = 98,
  FX_RESULT_NOTHING_TO_DO = 99
};

/* The text template of a message id ("%s" marks the argument, "%d" a number
 * the engine fills in itself), or null when the id has no text. */
const char *FxMessageText(int32_t id);

/* Formats a report into buffer (always zero-terminated when size > 0): every
 * "%s" of the template is replaced by the argument (nothing for a null
 * argument). Ids without a text give the argument itself (id 0: a raw text;
 * id 68: an extension list). Returns the length of the full text, which may
 * be larger than size - 1 when the buffer was too small. */
int32_t FxFormatMessage(int32_t id, const char *argument, char *buffer, int32_t size);

#ifdef __cplusplus
}

#include <string>

namespace fx::engine {

// FxFormatMessage into a std::string.
std::string FormatMessage(int32_t id, const char *argument);

// Fills a template holding both "%d" and "%s" (id 90: "Found %d %s modules:")
// with a number and a word. The engine sends the result as message 60.
std::string FormatMessageNumber(int32_t id, int32_t number, const char *argument);

}  // namespace fx::engine
#endif

#endif /* FERROX_MESSAGES_H */

/*
 * The ID3v1 genre table, shared by the tag module and the CD database client.
 * Names are indexed by the ID3v1 genre number; every number from 148 to 277
 * names "Unknown", so that any 8-bit genre number names an entry.
 */
#ifndef FERROX_ID3GENRE_H
#define FERROX_ID3GENRE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FX_ID3_GENRE_NAMED 148 /* genres 0..147 have their own names */
#define FX_ID3_GENRE_TABLE 278 /* table entries: the names, then "Unknown" */
#define FX_ID3_GENRE_NONE 255  /* genre byte meaning "no genre" */

/* The table name of a genre number (0 .. 277), or null outside the table. */
const char *FxId3GenreName(int32_t number);

#ifdef __cplusplus
}
#endif

#endif /* FERROX_ID3GENRE_H */

/*
 * Heap-string helpers shared by the engine, the compress modules and the tag
 * module. Every string is a malloc'ed copy owned by the pointer that holds it,
 * so strings can be handed across library boundaries and freed with free().
 * C++ callers also find the suite's one text trimmer here.
 */
#ifndef FERROX_HEAPSTR_H
#define FERROX_HEAPSTR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces *target with a copy of text and returns its length; a null text
 * frees *target, leaves it null and returns 0. */
int32_t AssignString(const char *text, char **target);

/* Appends text to *target; a null or empty *target just takes a copy. A null
 * text changes nothing. */
void AddStr(char **target, const char *text);

/* Removes leading and trailing spaces of *target in place and returns the new
 * length; an all-space (or empty) text is freed and *target becomes null. */
int32_t GetTrim(char **target);

/* Returns a new copy of text that ends in exactly one trailing path separator
 * ('/'); an empty text stays empty (it names the current folder) and a null
 * text gives null. */
char *AddSlash(const char *text);

/* The 1-based position of the first occurrence of needle in text, or 0 when
 * it does not occur (or either is null or needle is empty). */
int32_t FindStr(const char *text, const char *needle);

/* Frees *target and sets it to null. */
void FreeStr(char **target);

#ifdef __cplusplus
}

#include <string_view>

namespace fx::platform {

// The text without the blanks (space, tab, CR, LF) at either end.
std::string_view Trim(std::string_view text);

}  // namespace fx::platform
#endif

#endif /* FERROX_HEAPSTR_H */

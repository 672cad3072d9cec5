/*
 * File-name routines of the suite: folder and name parts, extensions, output
 * names built from a source name and a mask ("*.mp3", "new_*"), wildcard
 * matching and folder creation. POSIX paths ('/' separates folders).
 *
 * The C functions follow the heap-string convention of ferrox/heapstr.h:
 * results are malloc'ed copies owned by the caller (free()), "in place"
 * routines replace the heap string they are given, and a null input gives a
 * null result.
 */
#ifndef FERROX_FILENAMES_H
#define FERROX_FILENAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The folder part: the text before the last '/'. A name directly below the
 * root ("/a.wav") gives "" (the root); a name without '/' gives null. */
char *ExtractPathX(const char *name);

/* The file-name part: the text after the last '/' (null when that is empty);
 * a name without '/' is returned whole. */
char *ExtractOnlyFileName(const char *name);

/* The program folder (folder of the running executable) and the current
 * folder, each with a trailing '/'. */
char *GetMainPathName(void);
char *GetCurPathName(void);

/* The upper-case extension of a name, or null when it has none. Spaces at
 * both ends are ignored; only the file-name part is looked at; a name shorter
 * than 2 characters, ending in '.', or whose only dot is its first character
 * has none. */
char *GetFileExtension(const char *name);

/* Splits a name into base and extension (original letter case) at the dot
 * that GetFileExtension uses; without extension the whole name is the base
 * and *ext is null. Either output may be null. */
void ExpandNameAndExt(const char *name, char **base, char **ext);

/* Applies a mask to a text position by position ('?' takes the source
 * character, '*' takes the rest of the source); at most 255 characters. */
char *MakeOneStringMask(const char *source, const char *mask);

/* MakeOneStringMask of the bases, then "." and MakeOneStringMask of the
 * extensions when both names have one ("song.ac3" + "*.mp3" = "song.mp3"). */
char *GetFileNameByMask(const char *source, const char *mask);

/* The mask's folder with '/' (nothing without one) followed by
 * GetFileNameByMask of the file-name parts; null when either file-name part is
 * missing. */
char *GetPathFileNameByMask(const char *source, const char *mask);

/* Appends "." and the extension to *name. */
void AddFileExtension(char **name, const char *extension);

/* Unless *name has an extension: appends "*" when it has no file-name part,
 * then "." and the extension; then, when source is given and
 * GetPathFileNameByMask(source, *name) is not null, that replaces *name. */
void AddIfNoExtension(char **name, const char *extension, const char *source);

/* When subfolder is given and not empty, *name becomes its folder, the
 * subfolder without leading '/', '/', and its file-name part. */
void InsertPathInName(char **name, const char *subfolder);

/* Creates every folder named by a prefix of path that ends in '/' (the last
 * component is not created); paths of 4 characters or fewer are ignored and
 * failures (an existing folder) are skipped. */
void CreateMultiLevelFolder(const char *path);

#ifdef __cplusplus
}

#include <optional>
#include <string>
#include <string_view>

// The same routines on std::string; std::nullopt stands for a null result.
namespace fx::filenames {

std::optional<std::string> ExtractPathX(std::string_view name);
std::optional<std::string> ExtractOnlyFileName(std::string_view name);
// The folder part with its trailing '/', or "" when the name has none.
std::string FolderWithSlash(std::string_view name);
std::string GetMainPathName();
std::string GetCurPathName();
std::optional<std::string> GetFileExtension(std::string_view name);
struct NameAndExt {
  std::string base;
  std::optional<std::string> ext;
};
NameAndExt ExpandNameAndExt(std::string_view name);
std::string MakeOneStringMask(std::string_view source, std::string_view mask);
std::string GetFileNameByMask(std::string_view source, std::string_view mask);
std::optional<std::string> GetPathFileNameByMask(std::string_view source, std::string_view mask);
std::string AddFileExtension(std::string_view name, std::string_view extension);
std::string AddIfNoExtension(std::string_view name, std::string_view extension,
                             const std::string *source = nullptr);
std::string InsertPathInName(std::string_view name, std::string_view subfolder);
void CreateMultiLevelFolder(std::string_view path);

// True when a name matches a wildcard pattern: '*' any run of characters,
// '?' one character, other characters themselves (letter case counts);
// "*.*" matches every name, also names without a dot.
bool MatchesWildcard(std::string_view name, std::string_view pattern);
bool HasWildcard(std::string_view text);

}  // namespace fx::filenames
#endif

#endif /* FERROX_FILENAMES_H */

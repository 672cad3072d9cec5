// Path and duration helpers of the GUI on POSIX paths ('/' separates
// folders). No Qt: the workbench's console program may use them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fx::gui {

// Appends a duration to `text` in clock form, which needs no unit in any
// language: "1:02:05" (3725), "1:05" (65), "0:05" (5). Hours appear only
// when there are any. A negative count reads as 0.
std::string& FormatDuration(std::string& text, int64_t seconds);

// The path with its extension replaced by `extension` when the path is longer
// than 4 characters and has an extension that differs from it (letter case
// ignored); otherwise the path unchanged. A path without extension is left
// alone.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// Appends "." + extension unless the name already ends in that extension
// (letter case ignored): how a save dialog completes the name it returns
// ("movie" -> "movie.mp3", "movie.wav" -> "movie.wav.mp3").
std::string EnsureExtension(std::string_view path, std::string_view extension);

// True when `path` names a file (not a folder) that opens for reading.
bool FileExists(const std::string& path);

// The text after the last '/' (the whole path when there is none).
std::string FileNameOf(std::string_view path);
// The extension of the file name without its dot, or none ("a.tar.gz" ->
// "gz"; ".profile", "name." and "name" have none).
std::optional<std::string> ExtensionOf(std::string_view path);
// The file name without its dot and extension.
std::string BaseNameOf(std::string_view path);
// The folder part with its final '/', or none when the path has no '/'.
std::optional<std::string> FolderOf(std::string_view path);

// Creates every missing folder of an absolute path (the last component
// included); false when the path is relative or a folder cannot be made.
bool CreateFolderPath(const std::string& path);

// `text` with a '/' appended when it does not end in one (empty stays empty).
std::string EnsureTrailingSlash(std::string_view text);

}  // namespace fx::gui

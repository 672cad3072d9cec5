// Vorbis comments ("NAME=value", UTF-8) as the tag set reads and writes them:
// shared by the Ogg Vorbis, FLAC and Ogg Opus back-ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx::tagora {

// The comment name a field is written under, or null.
const char *CommentName(int32_t field);

// Fills the item list from a file's comments: for each field that is read
// from comments, the first comment of its name (any letter case). Ends with
// the URL normalisation.
void ReadComments(const std::vector<std::string> &comments);

// Changes a file's comments to what the tag set holds. A merged tag string
// changes only the comments of the fields it named (all of one name, since
// several fields share "URL") and keeps the others as they are; otherwise
// the tag set replaces every comment and ENCODER is added.
void SetComments(std::vector<std::string> &comments);

// True when a write replaces everything the file's tag holds (pictures too),
// false when a merged tag string keeps what it does not name.
bool ReplacesWholeTag();

}  // namespace fx::tagora

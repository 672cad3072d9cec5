// Text conversions between the module's in-memory UTF-8 and the encodings
// that tag formats store: ISO-8859-1 (ID3v1, 8-bit ID3v2 frames) and UTF-16
// (Unicode ID3v2 frames, WMA attributes).
#pragma once

#include <string>
#include <string_view>

namespace fx::tagora {

// Makes any byte string valid UTF-8: valid sequences are kept, every byte
// that does not start a valid sequence is taken as an ISO-8859-1 character.
std::string SanitizeUtf8(std::string_view text);

// True when every character of the (valid) UTF-8 text lies in ISO-8859-1.
bool FitsLatin1(std::string_view utf8);

// UTF-8 to ISO-8859-1; characters outside ISO-8859-1 become '?', so every
// character gives exactly one byte and a cut never splits one.
std::string Utf8ToLatin1(std::string_view utf8);

// ISO-8859-1 to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// Removes leading and trailing spaces.
std::string TrimSpaces(std::string_view text);

}  // namespace fx::tagora

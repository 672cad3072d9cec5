// The engine's message table and the formatting every host uses.
#include "ferrox/messages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the table: a message id and its template, which FxMessageText hands out as it stands.
struct MessageRow {
  int32_t id;
  // The template is a string literal, so the pointer FxMessageText returns stays valid for the
  // whole program and callers never free it.
  const char *text;
};

// Sorted by id.
constexpr MessageRow kMessages[] = {
    {1, "ERROR: The system cannot find decoding module for this file type.\r\n%s"},
    {2, "ERROR: The system cannot find the <%s> module, or this module is not supported.\r\n"},
    {3, "ERROR: Cannot load the decoder.\r\n %s"},
    {4, "ERROR: Cannot load the encoder.\r\n %s"},
    {5, "ERROR: Wrong encoder parameters : \r\n%s"},
    {6, "ERROR: Cannot open file or file is damaged :\r\n %s"},
    {7, "ERROR: Cannot open source file.\r\n %s"},
    {8, "ERROR: Cannot open output file:\r\n %s"},
    {9, "ERROR: Cannot write next buffer to file. Insufficient disk space?\r\n %s"},
    {10, "Module: %s\r\nInitialization of encoding module failed. :-(\r\n"},
    {11, "ERROR: File not found :\r\n %s"},
    {12, "FATAL ERROR: Cannot initialize converter.\r\n"},
    {13, "ERROR: No input file found...\r\n"},
    {14, "Process priority   : %s"},
    {15, "Deleting source    : %s"},
    {60, "%s"},
    {61, "Full module name : %s\r\nSupported file formats: "},
    {62, "Decoder parameters : %s "},
    {63, "Error in decoder parameters : %s\r\nUsing default settings for decoder"},
    {64, "File does not contain ID tag information\r\n  or this ID tag version is not supported.\r\n"},
    {65, "Copy ID info : Done"},
    {66, "\r\nError in COPYID parameters. The ID tags are not copied"},
    {67, " Module name: %s"},
    {69, "%s\r\n                               "},
    {70, "Original Artist : %s"},
    {71, "Web URL : %s"},
    {72, "Track Number : %s"},
    {73, "Genre : %s"},
    {74, "Comments/Copyright : \r\n------------------\r\n%s\r\n------------------"},
    {75, "Year : %s"},
    {76, "Album name : %s"},
    {77, "Artist : %s"},
    {78, "Title : %s"},
    {79, "ID tag information version 2.x (or another)\r\n******************************"},
    {80, "ID tag information version 1.x\r\n******************************"},
    {81, "WARNING : output frequency has been changed by key -FIXFREQ to optimal."},
    {82, "WARNING : %s\r\n Incorrect output frequency detected for this conversion.\r\n You can lose "
         "audio quality. Using key -FIXFREQ may help you,\r\n if your source files have a different "
         "frequency values"},
    {83, "Update ID file : %s"},
    {84, "Writing ID tags : Failed"},
    {85, "Writing ID tags : Done"},
    {86, "WARNING: This file cannot contain ID tags or tag format unsupported.\r\nSkipped..."},
    {87, "Error in ID tag string. Skipped..."},
    {88, "There is no help available for this module:\r\n %s"},
    {89, "ERROR: Cannot find encoding module for this file : \r\n %s"},
    {90, "Found %d %s modules:"},
    {91, "No available %s modules found."},
    {92, "WARNING: Incorrect values were changed by codec."},
    {93, "This function is disabled in current version."},
    {94, "\r\nTask aborted by user. &-("},
    {95, "\r\nError. Task aborted. :-(\r\n"},
    {96, "\r\n Oops, not enough disk space. ;-(\r\n"},
    {97, "Completed ;-)"},
    {98, "ERROR: Internal error. 8-O"},
    {99, "Sorry, don't know what to do (command is absent) &-("},
    {100, "========== Tagora Errors ==========="},
    {101, "\r\nCannot find Tagora module\r\n %s"},
    {102, "\r\nUnsupported module selected\r\n %s"},
    {103, "Skipped: the output file exists. :-|"},
    {110, "CD database: no audio CD can be read in the drive %s"},
    {111, "CD database: the track file names no track of the disc in the drive:\r\n %s"},
    {112, "CD database: the address of the server %s cannot be found."},
    {113, "CD database: cannot connect to the server %s."},
    {114, "CD database: no answer from the server %s in the time allowed."},
    {115, "CD database: the server %s sent an answer that cannot be used."},
    {116, "CD database: the disc %s is not in the database."},
    {117, "CD database: the disc %s could not be identified before; it is not looked up again."},
    {118, "CD database: cannot store the disc's record in the cache folder %s"},
    {201, "Input file : %s"},
    {202, "Output file : %s"},
    {203, "Encoder parameters : %s "},
    {204, "Encoder name : %s"},
    {205, "2-pass conversion...                                     "},
    {206, "Decoder name : %s"},
    {301, "Decoding module error:\r\n Cannot stop decoding process correctly.:-(\r\n Thread will be "
          "terminated\r\n"},
    {302, "\r\nWARNING!\r\n---------------\r\nThis file has DRM protection.\r\nYou cannot decode a DRM-protected "
          "file.\r\nThese restrictions are described in the WMLA agreement.\r\n---------------\r\n\r\n"},
    {303, "Decoding module initialization failed. :-("},
    {304, "Decoding module error:\r\n Cannot open input file."},
    {305, "Decoding module error:\r\n Wrong file format detected."},
    {306, "Decoding module error:\r\n Cannot start decoding process. :-("},
    {307, "Decoding module error:\r\n Cannot init decoding thread. :-("},
    {308, "Decoding module error:\r\nCan't read next buffer data from source file or this file "
          "damaged."},
    {401, "The output file exists and is kept (no-clobber): %s"},
    {402, "%s: the output file is the input file; nothing written"},
    {403, "%1: cannot write the output file: %2"},
    {404, "%1: cannot create the output file: %2"},
    {405, "%1: cannot name the output file: %2"},
    {406, "WARNING: %s: 1 broken frame (replaced by silence)"},
    {407, "WARNING: %1: %2 broken frames (replaced by silence)"},
    {408, "WARNING: %s: 1 broken frame (replaced by silence); the source is kept"},
    {409, "WARNING: %1: %2 broken frames (replaced by silence); the source is kept"},
    {410, "ERROR: Cannot open the sound device for playback (%s). Choose the device in the play output's "
          "settings or with FERROX_ALSA_DEVICE."},
    {411, "Test encoder : %s\r\n----------------------------------------------------------"},
    {412, "Stream%1: %2 Hz, %3 kbit/s, %4, dialogue normalisation %5 dB, %6 s (%7 frames)"},
    {413, "Stream%1: %2 Hz, %3 kbit/s, %4, dialogue normalisation %5 dB, %6 s (%7 frames, %8 broken)"},
    {414, "Debug:\r\n%s\r\n------"},
    {415, "Unknown argument for help command\r\n\r\n"},
    {416, "No additional help for this command available."},
    {417, "ERROR: unknown key %s\r\n\r\n"},
    {418, "ERROR: non compatible keys used. Please read manual.\r\n\r\n"},
    {419, "ERROR: missing important keys\r\n\r\n"},
    {420, "ERROR: key %s must be used without an argument\r\n\r\n"},
    {421, "ERROR: missing argument for key %s\r\n\r\n"},
    {422, "ERROR: wrong parameter for key -RECURSIVE.\r\n\r\n"},
    {423, "ERROR: command text is longer than %s characters\r\n\r\n"},
    {424, "Skipped, the name cannot be written to a batch file:\r\n%s"},
    {425, "ERROR: the command is too long for a batch file line (%1 characters):\r\n%2"},
    {426, "ERROR: batch file line longer than %s characters. Skipped..."},
    {427, "Cannot find batch file : %s"},
    {428, "Opening batch file :\r\n%s\r\n\r\n"},
    {429, "Wrong task arguments. Task aborted"},
    {430, "Error..."},
    {431, "Batch file created:\r\n%s"},
    {432, "ERROR: wrong parameter for key -TRACK: a track number (0 the first, as -SHOWINFO lists them) or "
          "lang:<language tag>.\r\n\r\n"},
    {433, "ERROR: wrong parameter for key -LOUDNESS: a target loudness from -70 to 0 LUFS, optionally a true-peak "
          "ceiling from -20 to 0 dBTP after a comma (-LOUDNESS -16 or -LOUDNESS -16,-2).\r\n\r\n"},
    {440, "Stream%1: dialogue normalisation (%2) %3 to %4 dB over the stream"},
    {441, "Stream%1: dynamic range words (%2): none"},
    {442, "Stream%1: dynamic range words (%2): %3 of %4 blocks, %5 to %6 dB"},
    {443, "Stream%1: heavy compression words (%2): none"},
    {444, "Stream%1: heavy compression words (%2): %3 of %4 frames, %5 to %6 dB"},
    {445, "Stream%1: dialogue normalisation (%2) %3 dB"},
    {450, "ERROR: %1: no line end in the first %2 characters; this is no batch file. Not read further."},
    {451, "ERROR: %s: the output name has no extension to choose the encoder by; name one with -ENC."},
    {452, "ERROR: %1: no encoder writes .%2 files; name one with -ENC (-LISTENC lists them)."},
    {453, "Measuring the loudness of the mix..."},
    {454, "Loudness of the mix: %1 LUFS, true peak %2 dBTP; gain %3 dB (target %4 LUFS, ceiling %5 dBTP)"},
    {455, "Loudness of the mix: silence; no gain"},
    {456, "Loudness of the output: %1 LUFS, true peak %2 dBTP"},
};

// Replaces every occurrence of marker in a copy of text. The search resumes after the inserted
// value, so a value that itself holds the marker is not replaced again. For example,
// ReplaceAll("a%sb", "%s", "%s") gives "a%sb" and does not loop. Only FormatMessageNumber calls
// it, with the markers "%d" and "%s".
std::string ReplaceAll(std::string text, const char *marker, const std::string &value) {
  size_t pos = 0;
  const size_t len = std::strlen(marker);
  while ((pos = text.find(marker, pos)) != std::string::npos) {
    text.replace(pos, len, value);
    pos += value.size();
  }
  return text;
}

}  // namespace

// A binary search over kMessages, which works only while the table stays sorted by id with no
// repeated ids. lower_bound finds the first row whose id is not below the key, and the exact-match
// check turns a gap into null. Example: id 16 lands on the row of 60, so the result is null.
extern "C" const char *FxMessageText(int32_t id) {
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                             [](const MessageRow &row, int32_t key) { return row.id < key; });
  return it != std::end(kMessages) && it->id == id ? it->text : nullptr;
}

namespace fx::engine {

// Fills a template in one left-to-right pass. %s takes the whole argument, separators included. %1
// to %9 take the argument's fields, split on FX_MSG_FIELD_SEPARATOR and counted from 1. A field
// number beyond the fields present inserts nothing. Example: template 403 with the fields "a.wav"
// and "disk full" gives "a.wav: cannot write the output file: disk full".
std::string FillMessage(const std::string &text, const char *argument) {
  // A null argument counts as an empty one, and that still yields one empty field.
  const std::string whole = argument ? argument : "";
  std::vector<std::string> fields;
  // The split always pushes at least one field: n separators give n+1 fields, with empty fields
  // kept so that positions stay fixed.
  for (size_t start = 0;;) {
    const size_t end = whole.find(FX_MSG_FIELD_SEPARATOR, start);
    fields.push_back(whole.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // One pass over the template, so that an argument's own text is never read
  // as a marker.
  std::string out;
  // Only a size estimate; a template with several markers can still grow past it.
  out.reserve(text.size() + whole.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // '\0' stands for "no next character", so a '%' that ends the template matches no marker and
    // is copied like any other character.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next == 's') {
      out += whole;
      ++i;
    } else if (text[i] == '%' && next >= '1' && next <= '9') {
      // The digit '1' maps to field index 0, so %1 is the first field.
      const size_t field = static_cast<size_t>(next - '1');
      if (field < fields.size()) out += fields[field];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Joins the fields with FX_MSG_FIELD_SEPARATOR into the single argument that FillMessage splits
// again, so the i-th field here fills %i there. A field that itself holds the separator comes back
// as two fields and shifts the later ones. An empty list gives an empty string, which FillMessage
// reads as one empty field.
std::string MessageFields(std::initializer_list<std::string> fields) {
  std::string joined;
  bool first = true;
  for (const std::string &field : fields) {
    if (!first) joined += FX_MSG_FIELD_SEPARATOR;
    first = false;
    joined += field;
  }
  return joined;
}

// For an unknown id the argument is passed through as the whole text (a null argument becomes
// empty), so the host still sees it. A known id is filled by FillMessage.
std::string FormatMessage(int32_t id, const char *argument) {
  const char *text = FxMessageText(id);
  if (text == nullptr) return argument ? argument : "";
  return FillMessage(text, argument);
}

// Used for templates with %d. The number replaces every %d first, then the argument replaces every
// %s; %1 to %9 are left untouched here. Example: id 90 with 3 and "encoder" gives "Found 3 encoder
// modules:". An unknown id returns the argument alone and drops the number.
std::string FormatMessageNumber(int32_t id, int32_t number, const char *argument) {
  const char *text = FxMessageText(id);
  if (text == nullptr) return argument ? argument : "";
  return ReplaceAll(ReplaceAll(text, "%d", std::to_string(number)), "%s", argument ? argument : "");
}

}  // namespace fx::engine

// A C entry point that works like snprintf. It copies at most size-1 bytes, ends the buffer with
// '\0' whenever size is positive, and returns the full text length. A null buffer or a size of 0
// or less writes nothing, so a caller can ask for the length first and call again with length+1
// bytes. A result equal to or above size means the copy was cut.
extern "C" int32_t FxFormatMessage(int32_t id, const char *argument, char *buffer, int32_t size) {
  std::string text = fx::engine::FormatMessage(id, argument);
  if (buffer != nullptr && size > 0) {
    // size is above 0 here, so size-1 cannot go negative before the cast.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

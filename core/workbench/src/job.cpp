// The workbench's message table and the filling of its templates.
#include "ferrox/workbench/job.h"

namespace fx::workbench {
namespace {

// By id.
constexpr const char *kMessageTexts[] = {
    "Can't open file: %s",
    "No channel of the stream was chosen.",
    "Output folder is not an absolute path: %s",
    "Output file is the source file: %s",
    "Can't create %s",
    "Can't create output files",
    "AC3 file has a WAV header... correcting offset %d",
    "Found broken frame at offset: %d",
    "Can't write output files",
    "Total frames: %d",
    "Broken frames: %d",
    "Done",
    "Aborted",
    "Bit rate %d kbit/s is not available for %s",
    "Sample rate %d Hz is not available",
    "No output file selected.",
    "The AC-3 encoder ac3_fixed is not available.",
    "Can't initialise the AC-3 encoder: %s",
    "[1] Internal error while encoding!",
    "[2] Internal error while encoding!",
    "Output file is one of the source files: %s",
    "Can't create output file!",
    "Can't write output file!",
    "Can't open %s file for reading!",
    "Can't read wav header from source file:\n %s",
    "Error while initializing the resample engine!",
    "Can't read WAV header for file %s!",
    "Error while opening file!",
    "Only mono WAV files allowed!",
    "Only stereo WAV files allowed!",
    "Only mono or stereo WAV files allowed!",
    "Can't find source file!",
    "Can't get header from source file!",
    "Source file is not AC3 or this file broken!",
    "Can't open source file!",
    "Unsupported WAV format tag %s",
    "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format %s",
    "Can't read WAV header for file %s!\nUnsupported WAV format tag %s",
    "Can't read WAV header for file %s!\nUnsupported WAVE_FORMAT_EXTENSIBLE sub-format %s",
    "Warning: the WAV file holds less than its header declares: %s",
    "Missing at its end, not encoded: %s s",
    "Can't write %s: %s",
    "Can't create %s: %s",
    "%s exists and is kept (replacing it was not asked for)",
    "%s is a FIFO or a device, not a regular file: nothing written",
    "Can't give the output its name %s: %s",
    "Can't read the audio track of %s: %s",
};
// The assert ties the table's length to the id count, so an id added without its text, or a text
// without its id, fails to compile; MessageText indexes by the id's integer value, so the order
// must follow the ids.
static_assert(std::size(kMessageTexts) == kMessageCount, "one text per message id");

}  // namespace

const char *MessageText(MessageId id) {
  const auto i = static_cast<int32_t>(id);
  // Ids that are negative or at least kMessageCount give an empty text instead of reading past the
  // table.
  return i >= 0 && i < kMessageCount ? kMessageTexts[i] : "";
}

// Each %s or %d is replaced, in order, by the next argument exactly as given, with no number
// formatting. A placeholder with no argument left becomes nothing, extra arguments are ignored,
// and any other % (a trailing one too) is copied. Example: "Total frames: %d" with {"12"} gives
// "Total frames: 12".
std::string FillMessage(std::string_view text, const std::vector<std::string> &args) {
  std::string out;
  // The 64 spare bytes only save reallocations for short arguments; longer output still grows.
  out.reserve(text.size() + 64);
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
      if (next < args.size()) out += args[next];
      // Every placeholder is counted, so arguments keep their positions.
      ++next;
      // Skips the conversion letter so it is not copied.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatMessage(const JobMessage &message) {
  // An id outside the table gives an empty string, whatever the arguments.
  return FillMessage(MessageText(message.id), message.args);
}

}  // namespace fx::workbench

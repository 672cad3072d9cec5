// Progress, abort and messages of a workbench job (demux, level analysis,
// create AC-3). A job runs on one thread and reports through a JobObserver:
// its progress, and its messages as an id with arguments, which each host
// turns into text (the console program in English, the GUI in the user's
// language). The observer's owner may set the abort flag from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fx::workbench {

// Result of a job.
enum class JobResult { kOk, kFailed, kAborted };

// The messages of the jobs and of the source checks, numbered from 0 without
// gaps; MessageText gives each its English template.
enum class MessageId : int32_t {
  // Demux.
  kCannotOpenFile,            // "Can't open file: %s"
  kNoChannelChosen,           // "No channel of the stream was chosen."
  kOutputFolderNotAbsolute,   // "Output folder is not an absolute path: %s"
  kOutputIsSource,            // "Output file is the source file: %s"
  kCannotCreateFile,          // "Can't create %s"
  kCannotCreateOutputs,       // "Can't create output files"
  kWavHeaderOffset,           // "AC3 file has a WAV header... correcting offset %d"
  kBrokenFrameAt,             // "Found broken frame at offset: %d"
  kCannotWriteOutputs,        // "Can't write output files"
  kTotalFrames,               // "Total frames: %d"
  kBrokenFrames,              // "Broken frames: %d"
  kDone,                      // "Done"
  kAborted,                   // "Aborted"
  // Create AC-3.
  kBitRateUnavailable,        // "Bit rate %d KBps is not available for %s"
  kSampleRateUnavailable,     // "Sample rate %d Hz is not available"
  kNoOutputSelected,          // "No output file selected."
  kEncoderMissing,            // "The AC-3 encoder ac3_fixed is not available."
  kEncoderInitFailed,         // "Can't initialise the AC-3 encoder: %s"
  kInternalError1,            // "[1] Internal error while encoding!"
  kInternalError2,            // "[2] Internal error while encoding!"
  kOutputIsASource,           // "Output file is one of the source files: %s"
  kCannotCreateOutput,        // "Can't create output file!"
  kCannotWriteOutput,         // "Can't write output file!"
  // WAV sources of Create AC-3.
  kCannotOpenForReading,      // "Can't open %s file for reading!"
  kCannotReadSourceHeader,    // "Can't read wav header from source file:\n %s"
  kResamplerInitFailed,       // "Error while initializing the resample engine!"
  kCannotReadWavHeader,       // "Can't read WAV header for file %s!"
  kSourceRateRefused,         // "Error while opening file!"
  kOnlyMono,                  // "Only mono WAV files allowed!"
  kOnlyStereo,                // "Only stereo WAV files allowed!"
  kOnlyMonoOrStereo,          // "Only mono or stereo WAV files allowed!"
  // Level analysis.
  kSourceNotFound,            // "Can't find source file!"
  kNoSourceHeader,            // "Can't get header from source file!"
  kSourceNotAc3,              // "Source file is not AC3 or this file broken!"
  kCannotOpenSource,          // "Can't open source file!"
  // Why the WAV reader refused a source (the tag as 0x...., the GUID in
  // braces), alone after kCannotReadSourceHeader and joined to
  // kCannotReadWavHeader for the check's one message.
  kUnsupportedFormatTag,         // "Unsupported WAV format tag %s"
  kUnsupportedSubFormat,         // "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format %s"
  kWavHeaderUnsupportedTag,      // "Can't read WAV header for file %s!\nUnsupported WAV format tag %s"
  kWavHeaderUnsupportedSubFormat,// "Can't read WAV header for file %s!\nUnsupported WAVE_FORMAT_EXTENSIBLE sub-format %s"
  // A source cut short of what its header declares (create AC-3).
  kSourceShorterThanHeader,   // "Warning: the WAV file holds less than its header declares: %s"
  kSourceMissingSeconds,      // "Missing at its end, not encoded: %s s"
  // An output that could not be created or written: its name and the
  // system's cause (demux and create AC-3).
  kCannotWriteFile,           // "Can't write %s: %s"
  kCannotCreateFileCause,     // "Can't create %s: %s"
  // What stands at an output's name (demux and create AC-3).
  kOutputExists,              // "%s exists and is kept (replacing it was not asked for)"
  kOutputIsSpecialFile,       // "%s is a FIFO or a device, not a regular file: nothing written"
  kCannotNameOutput,          // "Can't give the output its name %s: %s"
  // A container source (demux, level analysis) without the track asked for,
  // without audio, or damaged: the file and libavformat's cause.
  kCannotReadTrack,           // "Can't read the audio track of %s: %s"
};
inline constexpr int32_t kMessageCount = static_cast<int32_t>(MessageId::kCannotReadTrack) + 1;

// One message: its id and the values of its template's "%s" and "%d" marks,
// in order (numbers as decimal text).
struct JobMessage {
  MessageId id{};
  std::vector<std::string> args;
};

// The English template of a message ("" for an id outside the table).
const char *MessageText(MessageId id);
// A template (MessageText's or its translation) with each "%s" or "%d" mark
// replaced by the next argument; marks beyond the arguments become empty.
std::string FillMessage(std::string_view text, const std::vector<std::string> &args);
// The English text of a message.
std::string FormatMessage(const JobMessage &message);

class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // The job's length in its own units (0 = unknown); called before progress.
  virtual void OnRange(int64_t total) { (void)total; }
  // Progress in the units of OnRange; called often, keep it cheap.
  virtual void OnProgress(int64_t done) { (void)done; }
  // One message for the job's log.
  virtual void OnMessage(const JobMessage &message) { (void)message; }

  // For the jobs: OnMessage with an id and its arguments.
  void Report(MessageId id, std::vector<std::string> args = {}) { OnMessage({id, std::move(args)}); }

  // Abort request: set from any thread, polled by the job.
  void RequestAbort() { abort_.store(1, std::memory_order_relaxed); }
  bool AbortRequested() const { return abort_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<int32_t> abort_{0};
};

}  // namespace fx::workbench

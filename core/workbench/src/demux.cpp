// The demux job: decodes an AC-3 source with the decoding core (or a
// container track with libavcodec) and appends each decoded block of each
// chosen channel to that channel's WAV file.
#include "ferrox/workbench/demux.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ferrox/ac3dec.h"
#include "ferrox/filenames.h"
#include "ferrox/wavfile.h"
#include "demux_create_common.h"
#include "track_reader.h"

namespace fx::workbench {

using namespace fx::ac3;
using namespace fx::wavfile;

namespace {

struct ChannelName {
  uint32_t bit;
  std::string_view name;
  std::string_view shortName;
};

constexpr ChannelName kNames[8] = {{kChannelLeft, "left", "L"},
                                   {kChannelCenter, "center", "C"},
                                   {kChannelRight, "right", "R"},
                                   {kChannelLeftSurround, "left surround", "Ls"},
                                   {kChannelRightSurround, "right surround", "Rs"},
                                   {kChannelLfe, "lfe", "LFE"},
                                   {kChannelLeftBack, "left back surround", "Lbs"},
                                   {kChannelRightBack, "right back surround", "Rbs"}};

// File names of the positions beyond the eight, by source::Channel.
constexpr std::string_view kOtherNames[] = {
    "left", "right", "center", "lfe", "left back", "right back", "left of center", "right of center",
    "back center", "left side", "right side", "top center", "top front left", "top front center",
    "top front right", "top back left", "top back center", "top back right", "stereo left", "stereo right",
    "left wide", "right wide", "left surround direct", "right surround direct", "lfe 2", "top side left",
    "top side right", "bottom front center", "bottom front left", "bottom front right"};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One output file per channel; the decoder's slot of each channel is fixed by
// the stream's channel mask.
struct DemuxRun {
  struct Output {
    uint32_t bit = 0;
    int slot = 0;  // the decoder's slot (AC-3 core) or the channel of the decoded layout
    std::string path;
    std::string partPath;  // written under this name, renamed to path when done
    FILE *file = nullptr;
    bool created = false;  // this run made the part file
  };
  std::vector<Output> outputs;  // sized once for the source's channels
  int outputCount = 0;
  bool writeFailed = false;
  std::string failedPath;  // the first file that could not be written, and why
  int failedErrno = 0;
  WAVEFORMATEX format{};
  JobObserver *observer = nullptr;
  TrackReader *reader = nullptr;
  int64_t lastProgress = -1;
  int16_t pcm[kAc3BlockSamples];
  static constexpr size_t kFileBuffer = 1 << 16;
};

// Remembers the first output that could not be written and the system's
// cause, for the run's error message.
void NoteWriteFailure(DemuxRun *run, const DemuxRun::Output &out) {
  const int error = errno != 0 ? errno : EIO;
  run->writeFailed = true;
  if (!run->failedPath.empty()) return;
  run->failedPath = out.path;
  run->failedErrno = error;
}

// Writes the block's samples from `from` on.
void WriteSlot(DemuxRun *run, DemuxRun::Output &out, const float *samples, int from = 0) {
  int16_t *pcm = run->pcm;
  for (int n = from; n < kAc3BlockSamples; ++n) pcm[n] = DemuxSampleToPcm16(samples[n]);
  const size_t count = static_cast<size_t>(kAc3BlockSamples - from);
  if (std::fwrite(pcm + from, sizeof pcm[0], count, out.file) != count) NoteWriteFailure(run, out);
}

// Writes `n` (<= kAc3BlockSamples) decoded samples (full scale +-1).
void WriteDecoded(DemuxRun *run, DemuxRun::Output &out, const float *samples, int n) {
  int16_t *pcm = run->pcm;
  for (int i = 0; i < n; ++i) pcm[i] = DemuxSampleToPcm16(samples[i] * 0.5f);
  if (std::fwrite(pcm, sizeof pcm[0], static_cast<size_t>(n), out.file) != static_cast<size_t>(n))
    NoteWriteFailure(run, out);
}

void ReportProgress(DemuxRun *run) {
  const int64_t size = run->reader->FileSize();
  const int64_t read = run->reader->BytesRead();
  // Progress moves in steps of 1/10000 of the file so the observer is called
  // rarely.
  const int64_t step = size > 0 ? read * 10000 / size : 0;
  if (step != run->lastProgress) {
    run->lastProgress = step;
    run->observer->OnProgress(read);
  }
}

void DemuxBlockWriter(Ac3DecoderState *state) {
  auto *run = static_cast<DemuxRun *>(state->outputContext);
  // A container's priming samples are not part of the track.
  int from = 0;
  if (int64_t *skip = run->reader->PendingSkip(); skip != nullptr && *skip > 0) {
    from = static_cast<int>(std::min<int64_t>(*skip, kAc3BlockSamples));
    *skip -= from;
  }
  if (from == kAc3BlockSamples) return;
  for (int i = 0; i < run->outputCount; ++i)
    WriteSlot(run, run->outputs[i], state->samples[run->outputs[i].slot], from);
  ReportProgress(run);
}

// Closes every output; deletes them when `keep` is false, otherwise patches
// their headers first. False when a file could not be finished.
bool CloseOutputs(DemuxRun *run, bool keep) {
  bool ok = true;
  for (int i = 0; i < run->outputCount; ++i) {
    DemuxRun::Output &out = run->outputs[i];
    if (out.file == nullptr) continue;
    // (Past 4 GiB a file is finished as RF64.)
    errno = 0;
    if (keep && (!FinishWavHeader(&run->format, out.file) || std::ferror(out.file) != 0)) {
      NoteWriteFailure(run, out);
      ok = false;
    }
    errno = 0;
    if (std::fclose(out.file) != 0) {
      if (keep) NoteWriteFailure(run, out);
      ok = false;
    }
    out.file = nullptr;
  }
  return ok;
}

void DeleteOutputs(DemuxRun *run) {
  for (int i = 0; i < run->outputCount; ++i)
    if (run->outputs[i].created) std::remove(run->outputs[i].partPath.c_str());
}

// Gives every finished file its name, all or none: when one cannot be given
// (something appeared at a name without `replace`, a folder in the way, a
// rename refused), every older file stays as it was.
bool RenameOutputs(DemuxRun *run, bool replace, std::string *failed) {
  std::vector<fx::platform::PartFile> files;
  for (int i = 0; i < run->outputCount; ++i) files.push_back({run->outputs[i].partPath, run->outputs[i].path});
  return fx::platform::PublishPartFiles(files, replace, failed);
}

}  // namespace

std::string_view DemuxChannelName(uint32_t bit) {
  for (const auto &n : kNames)
    if (n.bit == bit) return n.name;
  return {};
}

std::vector<DemuxTrackChannel> DemuxTrackChannels(const std::vector<source::Channel> &layout) {
  using source::Channel;
  auto has = [&](Channel c) { return std::find(layout.begin(), layout.end(), c) != layout.end(); };
  const bool sides = has(Channel::kSideLeft) || has(Channel::kSideRight);
  const bool backs = has(Channel::kBackLeft) || has(Channel::kBackRight);
  std::vector<DemuxTrackChannel> out;
  for (size_t i = 0; i < layout.size(); ++i) {
    const Channel c = layout[i];
    uint32_t bit = kChannelOthers;
    if (layout.size() == 1) bit = kChannelLeft;
    else if (c == Channel::kFrontLeft) bit = kChannelLeft;
    else if (c == Channel::kFrontRight) bit = kChannelRight;
    else if (c == Channel::kFrontCentre) bit = kChannelCenter;
    else if (c == Channel::kLfe) bit = kChannelLfe;
    else if (c == Channel::kSideLeft) bit = kChannelLeftSurround;
    else if (c == Channel::kSideRight) bit = kChannelRightSurround;
    else if (c == Channel::kBackLeft) bit = sides ? kChannelLeftBack : kChannelLeftSurround;
    else if (c == Channel::kBackRight) bit = sides ? kChannelRightBack : kChannelRightSurround;
    else if (c == Channel::kBackCentre && !sides && !backs) bit = kChannelLeftSurround;
    std::string name;
    if (bit != kChannelOthers) name = DemuxChannelName(bit);
    else if (static_cast<size_t>(c) < std::size(kOtherNames)) name = kOtherNames[static_cast<size_t>(c)];
    else name = std::string("channel ").append(std::to_string(i + 1));
    // A position given twice keeps its files apart.
    for (const DemuxTrackChannel &before : out)
      if (before.name == name) name.append(" ").append(std::to_string(i + 1));
    out.push_back({bit, std::move(name)});
  }
  return out;
}

uint32_t DemuxChannelFromName(std::string_view name) {
  for (const auto &n : kNames)
    if (EqualsNoCase(name, n.name) || EqualsNoCase(name, n.shortName)) return n.bit;
  return 0;
}

std::string FilterDemuxPrefix(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (kDemuxPrefixRefused.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string PrefixForSource(std::string_view sourcePath, std::string_view prefix) {
  if (prefix.find('/') != std::string_view::npos) return std::string(prefix);
  std::string_view name = sourcePath.substr(sourcePath.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string out(name);
  out += '/';
  out += prefix.empty() ? kDefaultDemuxPrefix : prefix;
  return out;
}

namespace {

std::string OutputPathOfName(std::string_view folder, std::string_view prefix, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += prefix;
  path += '[';
  path += name;
  path += "].wav";
  return path;
}

}  // namespace

std::string DemuxOutputPath(std::string_view folder, std::string_view prefix, uint32_t bit) {
  return OutputPathOfName(folder, prefix, DemuxChannelName(bit));
}

std::string DemuxSampleName(std::string_view prefix) {
  return std::string(prefix) + "[left].wav";
}

std::vector<std::string> ExistingDemuxOutputs(std::string_view folder, std::string_view prefix,
                                              uint32_t channelMask) {
  std::vector<std::string> existing;
  for (const ChannelName &n : kNames) {
    const uint32_t bit = n.bit;
    if ((channelMask & bit) == 0) continue;
    std::string path = DemuxOutputPath(folder, prefix, bit);
    // Looked at, never opened: a FIFO would block, an unreadable file hide.
    if (fx::platform::PathTaken(path)) existing.push_back(std::move(path));
  }
  return existing;
}

std::optional<double> FreeMegabytes(std::string_view path) {
  std::string dir(path);
  // The nearest existing folder: a folder that is still to be created lies
  // on the file system of its first existing parent.
  for (;;) {
    struct stat st {};
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    const size_t slash = dir.find_last_of('/', dir.empty() ? 0 : dir.size() - 2);
    if (dir.empty() || slash == std::string::npos) return std::nullopt;
    dir.resize(slash == 0 ? 1 : slash);
  }
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) / 1048576.0;
}

DemuxOutcome RunDemux(const DemuxSettings &settings, JobObserver &observer) {
  DemuxOutcome outcome;
  auto reader = std::make_unique<TrackReader>();
  auto run = std::make_unique<DemuxRun>();
  run->observer = &observer;
  run->reader = reader.get();
  auto aborted = [&] {
    observer.Report(MessageId::kAborted);
    return outcome;
  };

  std::string why;
  if (!reader->Open(settings.sourcePath, settings.track, DemuxBlockWriter, run.get(), &why)) {
    observer.Report(MessageId::kCannotOpenFile, {settings.sourcePath});
    observer.Report(MessageId::kCannotReadTrack, {settings.sourcePath, why});
    return aborted();
  }
  // The channels of the source, in the order of the decoder's slots (AC-3
  // core: L, C, R, Ls, Rs, LFE of the stream) or of the decoded layout.
  std::vector<DemuxTrackChannel> channels;
  int32_t rate = 0;
  source::Frame first;
  if (reader->UsesAc3Core()) {
    SetAc3GainControl(&reader->Decoder(), settings.gain);
    const Ac3StreamInfo info = reader->Decoder().info;
    const uint32_t streamMask = static_cast<uint32_t>(Ac3ChannelMask(info.acmod, info.lfeon));
    for (uint32_t bit : kChannelOrder)
      if ((streamMask & bit) != 0) channels.push_back({bit, std::string(DemuxChannelName(bit))});
    rate = info.sampleRateHz;
  } else {
    const source::Status st = reader->Next(&first);
    if (st != source::Status::kOk) {
      observer.Report(MessageId::kCannotOpenFile, {settings.sourcePath});
      observer.Report(MessageId::kCannotReadTrack,
                      {settings.sourcePath, st == source::Status::kError ? reader->Error() : "no audio decodes"});
      return aborted();
    }
    channels = DemuxTrackChannels(*first.layout);
    rate = first.sampleRateHz;
  }
  observer.OnRange(reader->FileSize());
  observer.OnProgress(0);

  run->format.wFormatTag = FX_WAVE_FORMAT_PCM;
  run->format.nChannels = 1;
  run->format.nSamplesPerSec = static_cast<uint32_t>(rate);
  run->format.nAvgBytesPerSec = run->format.nSamplesPerSec * 2;
  run->format.nBlockAlign = 2;
  run->format.wBitsPerSample = 16;
  run->format.cbSize = 0;

  run->outputs.resize(channels.size());
  for (size_t slot = 0; slot < channels.size(); ++slot) {
    if ((settings.channelMask & channels[slot].bit) == 0) continue;
    DemuxRun::Output &out = run->outputs[run->outputCount++];
    out.bit = channels[slot].bit;
    out.slot = static_cast<int>(slot);
    out.path = OutputPathOfName(settings.outputFolder, settings.prefix, channels[slot].name);
  }
  auto failCreate = [&](MessageId detail, std::vector<std::string> args) {
    observer.Report(detail, std::move(args));
    CloseOutputs(run.get(), false);
    DeleteOutputs(run.get());
    observer.Report(MessageId::kCannotCreateOutputs);
    return aborted();
  };
  if (run->outputCount == 0) return failCreate(MessageId::kNoChannelChosen, {});
  // Only absolute output paths: a relative one would land wherever the
  // process happens to run.
  if (settings.outputFolder.empty() || settings.outputFolder[0] != '/')
    return failCreate(MessageId::kOutputFolderNotAbsolute, {settings.outputFolder});
  for (int i = 0; i < run->outputCount; ++i) {
    DemuxRun::Output &out = run->outputs[i];
    // Writing over the source would destroy it before it is read.
    if (IsSameFile(out.path, settings.sourcePath))
      return failCreate(MessageId::kOutputIsSource, {out.path});
    // A stream or device at a name is never replaced by a file, a folder
    // cannot be; without `replace` nothing is.
    const fx::platform::PathKind kind = fx::platform::PathKindOf(out.path);
    if (fx::platform::SpecialFileAt(out.path) != nullptr)
      return failCreate(MessageId::kOutputIsSpecialFile, {out.path});
    if (kind == fx::platform::PathKind::kFolder) return failCreate(MessageId::kCannotCreateFile, {out.path});
    if (kind != fx::platform::PathKind::kNone && !settings.replace)
      return failCreate(MessageId::kOutputExists, {out.path});
  }
  const int planned = run->outputCount;
  run->outputCount = 0;  // counts the files opened so far
  for (int i = 0; i < planned; ++i) {
    DemuxRun::Output &out = run->outputs[i];
    fx::filenames::CreateMultiLevelFolder(out.path);
    out.file = CreatePartFile(out.path, out.partPath);
    ++run->outputCount;
    if (out.file == nullptr) return failCreate(MessageId::kCannotCreateFile, {out.path});
    out.created = true;
    std::setvbuf(out.file, nullptr, _IOFBF, DemuxRun::kFileBuffer);
    if (!WriteWavHeader(&run->format, out.file)) NoteWriteFailure(run.get(), out);
  }

  bool abort = false;
  if (reader->UsesAc3Core()) {
    // AC-3 inside a WAV file: the stream time before the first header was
    // read is made up with silent blocks so every file starts in step.
    if (Ac3Source *raw = reader->Raw()) {
      const int64_t dataOffset = FindWavDataOffset(raw->raw.file);
      if (dataOffset >= 0) {
        const Ac3StreamInfo &info = raw->decoder.info;
        observer.Report(MessageId::kWavHeaderOffset, {std::to_string(raw->headerPosition - dataOffset)});
        const int64_t blocks =
            Ac3SilenceBlocks(raw->headerPosition, dataOffset, info.sampleRateHz, info.bitRateKbps);
        static const float kSilence[kAc3BlockSamples] = {};
        for (int64_t b = 0; b < blocks; ++b)
          for (int i = 0; i < run->outputCount; ++i) WriteSlot(run.get(), run->outputs[i], kSilence);
      }
    }
    while (!reader->Drained() && !run->writeFailed) {
      const int32_t brokenBefore = reader->BrokenFrames();
      const int r = reader->DecodeFrame();
      // Broken frames come out as silence and are counted by the decoder.
      if (reader->BrokenFrames() != brokenBefore)
        observer.Report(MessageId::kBrokenFrameAt, {std::to_string(reader->BytesRead())});
      if (r == kAc3EndOfInput) break;
      if (observer.AbortRequested()) {
        abort = true;
        break;
      }
    }
  } else {
    source::Frame frame = first;
    const size_t width = channels.size();
    for (source::Status st = source::Status::kOk; st == source::Status::kOk && !run->writeFailed;
         st = reader->Next(&frame)) {
      if (frame.layout->size() != width) {
        observer.Report(MessageId::kCannotReadTrack,
                        {settings.sourcePath, "the channel layout changes within the track"});
        run->writeFailed = true;
        break;
      }
      if (frame.silence) observer.Report(MessageId::kBrokenFrameAt, {std::to_string(reader->BytesRead())});
      for (int at = 0; at < frame.samples; at += kAc3BlockSamples) {
        const int n = std::min(kAc3BlockSamples, frame.samples - at);
        for (int i = 0; i < run->outputCount; ++i)
          WriteDecoded(run.get(), run->outputs[i], frame.planes[run->outputs[i].slot] + at, n);
      }
      ReportProgress(run.get());
      if (observer.AbortRequested()) {
        abort = true;
        break;
      }
    }
  }
  // A container that fails on the way is no result either.
  if (reader->ReadFailed() && !abort) {
    observer.Report(MessageId::kCannotReadTrack, {settings.sourcePath, reader->Error()});
    run->writeFailed = true;
  }
  outcome.totalFrames = reader->Frames();
  outcome.brokenFrames = reader->BrokenFrames();

  if (abort) {
    CloseOutputs(run.get(), false);
    DeleteOutputs(run.get());
    outcome.result = JobResult::kAborted;
    return aborted();
  }
  // A file that could not be written whole is no result: the run fails and
  // leaves nothing behind.
  if (!CloseOutputs(run.get(), !run->writeFailed) || run->writeFailed) {
    DeleteOutputs(run.get());
    // Which file and why (a full disk, a quota), when the system said so.
    if (!run->failedPath.empty())
      observer.Report(MessageId::kCannotWriteFile, {run->failedPath, std::strerror(run->failedErrno)});
    else
      observer.Report(MessageId::kCannotWriteOutputs);
    return aborted();
  }
  std::string unnamed;
  if (!RenameOutputs(run.get(), settings.replace, &unnamed)) {
    const int cause = errno;
    DeleteOutputs(run.get());
    observer.Report(MessageId::kCannotNameOutput, {unnamed, std::strerror(cause)});
    return aborted();
  }
  observer.OnProgress(reader->FileSize());
  observer.Report(MessageId::kTotalFrames, {std::to_string(outcome.totalFrames)});
  observer.Report(MessageId::kBrokenFrames, {std::to_string(outcome.brokenFrames)});
  observer.Report(MessageId::kDone);
  outcome.result = JobResult::kOk;
  for (int i = 0; i < run->outputCount; ++i) {
    outcome.writtenMask |= run->outputs[i].bit;
    outcome.outputs.push_back(run->outputs[i].path);
  }
  return outcome;
}

}  // namespace fx::workbench

// The task handlers that touch audio: conversion, play, extended information
// and the encoder test. Each runs in a Run of its own.
#include "tasks.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "decoding.h"
#include "engine.h"
#include "ferrox/corvex.h"
#include "ferrox/filenames.h"
#include "ferrox/input_report.h"
#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "host.h"
#include "lang/command.h"
#include "modules.h"
#include "registry.h"
#include "run.h"
#include "sinks.h"

namespace fx::engine {
namespace {

// A loudness, true peak or gain in a report: one decimal, "-inf" for silence.
std::string Decibels(double v) {
  if (v <= loudness::kFloor) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

FxHwnd WindowHandle(Run &run) { return run.window ? run.window->Handle() : nullptr; }

// Why the input module could not open the task's input, after the file's
// name: the system's reason when the file cannot be read, else that it holds
// no data the module can decode.
std::string InputFailure(Run &run) {
  const std::string &input = run.task.input;
  if (access(input.c_str(), R_OK) != 0) return input + ": " + std::strerror(errno);
  const std::string detail = run.inputModule.FailureDetail();
  return input + ": " + (detail.empty() ? "invalid data (no stream the decoder can read)" : detail);
}

void ReportLoopError(Run &run, int32_t e) {
  if (e == FX_RESULT_FAILED) return;  // reported where it happened
  if (e == FX_MSG_CANNOT_OPEN_FILE || e == FX_MSG_CANNOT_OPEN_SOURCE || e == FX_MSG_FILE_NOT_FOUND ||
      e == FX_MSG_NO_INPUT_FILE)
    Error(e, InputFailure(run));
  else if (e == FX_MSG_CANNOT_OPEN_OUTPUT || e == FX_MSG_CANNOT_WRITE_BUFFER)
    Error(e, run.output);
  else
    Error(e, "");
}

// Loads the decoder named by the task, or the one for the input's extension,
// and opens the run's host-call gate. Reports 206, 1 and 3; false ends the
// task with 95.
bool LoadDecoder(Run &run) {
  std::optional<std::string> path;
  if (!run.task.decoder.empty()) path = InputModuleByName(run.task.decoder);
  if (path) {
    Message(FX_MSG_DECODER_NAME, run.task.decoder);
  } else {
    Message(FX_MSG_DECODER_NAME, "default");
    path = InputModuleForFile(run.task.input);
    if (!path) {
      Error(FX_MSG_NO_DECODER_FOR_TYPE, run.task.input);
      return false;
    }
  }
  if (!run.inputModule.Load(*path, WindowHandle(run), nullptr)) {
    Error(FX_MSG_CANNOT_LOAD_DECODER, *path);
    return false;
  }
  run.in = *run.inputModule.Record();
  run.hostCalls.Open();
  DeleteStaleSettingFiles();
  return true;
}

// Loads the task's compress module: the file found for AUTO, else the one
// its name resolves to.
bool LoadEncoder(Run &run) {
  if (run.encoderPath.empty()) {
    auto path = CompressModuleByName(run.task.encoder);
    if (!path) return false;
    run.encoderPath = *path;
  }
  return run.compress.Load(run.encoderPath, run.task.encoder, FrequencyCheck);
}

// Applies the task's decoder parameters: accepted gives message 62 (with the
// module's own current string when asked for and available), refused gives
// error 63 and the module's defaults.
void ApplyDecoderParams(Run &run, bool reportModuleString, bool report = true) {
  InputModuleEx *ex = run.inputModule.Ex();
  const std::string &params = run.task.decoderParams;
  if (params.empty() || ex == nullptr || ex->SetParams == nullptr) return;
  if (ex->SetParams(params.c_str()) == 0) {
    if (report) Error(FX_MSG_DECODER_PARAMS_ERROR, params);
    if (ex->ResetParams) ex->ResetParams();
    return;
  }
  if (!report) return;
  if (reportModuleString && ex->GetParams) {
    char current[FX_PARAMS_BUFFER] = {};
    ex->GetParams(current);
    current[FX_PARAMS_BUFFER - 1] = '\0';
    Message(FX_MSG_DECODER_PARAMS, current);
  } else {
    Message(FX_MSG_DECODER_PARAMS, params);
  }
}

// Loads both modules, applies the parameters and runs the decoding run (a
// second one for a two-pass module). 97 or the failure's id.
int32_t ConvertOneFileBody(Run &run) {
  if (!LoadDecoder(run)) return FX_RESULT_FAILED;
  if (!LoadEncoder(run)) {
    Error(FX_MSG_CANNOT_LOAD_ENCODER, run.task.encoder);
    return FX_RESULT_FAILED;
  }
  CompressModule *cm = run.compress.Record();
  if (TheEngine().consoleOptions.load() & FX_CONSOLE_NO_CLOBBER) {
    const std::string name = FinalOutputName(run.output, run.task.input, cm->extension ? cm->extension : "");
    // Looked at, never opened or followed: a dangling link is kept too.
    if (fx::platform::PathTaken(name)) {
      Message(FX_MSG_OUTPUT_KEPT, name);
      return FX_RESULT_SKIPPED;
    }
  }
  run.settings.Reset(cm);
  run.inputModule.Init();
  run.compress.Init();
  if (cm->priority) *cm->priority = run.task.priority;

  if (!run.task.encoderParams.empty()) {
    int32_t changed = 0;
    if (cm->Parse == nullptr || cm->Parse(run.task.encoderParams.c_str(), run.settings.Slot(), &changed) == 0) {
      Error(FX_MSG_WRONG_ENCODER_PARAMS, run.task.encoderParams);
      return FX_RESULT_FAILED;
    }
    if (changed == 1) {
      Error(FX_MSG_VALUES_CHANGED);
      Message(FX_MSG_ENCODER_PARAMS, EncoderParamString(run));
      RawText("\n");
    }
  } else if (cm->GetDefault) {
    cm->GetDefault(run.settings.Slot());
  }

  char title[512] = {};
  int32_t length = 0;
  if (run.in.GetFileInfo) run.in.GetFileInfo(run.task.input.c_str(), title, &length);
  if (length > 0) {
    run.length = length;
    ProgressRange(length);
    ProgressPosition(0);
  } else if (run.inputModule.IsOwn()) {
    const int32_t last = run.inputModule.LastError();
    if (last != 0) Error(last);
    Error(FX_MSG_CANNOT_OPEN_FILE, InputFailure(run));
    return last != 0 ? last : FX_RESULT_FAILED;
  }

  ApplyDecoderParams(run, false);
  // Samples finer than 16 bits when the compress module wants them.
  run.inputModule.SetOutputBits(run.compress.SourceBits(run.settings.Get()));

  int32_t e = 0;
  if (!run.task.loudness.empty()) {
    // -LOUDNESS: a first pass measures the mix as the conversion makes it
    // (the same decoder parameters and sample size); the gain follows.
    const std::optional<LoudnessTarget> want = LoudnessParameter(run.task.loudness);
    if (!want) {
      Error(FX_MSG_WRONG_LOUDNESS);
      return FX_RESULT_FAILED;
    }
    Message(FX_MSG_LOUDNESS_MEASURING);
    InstallProxy(run, MeasureSinkInit(run));
    e = DecodingLoop(run, 0, run.task.preview, 0);
    if (e != 0) {
      ReportLoopError(run, e);
      return FX_RESULT_FAILED;
    }
    const loudness::Result mix = run.loud.mix ? run.loud.mix->Measure() : loudness::Result{};
    const double gainDb = LoudnessGainDb(mix, want->targetLufs, want->ceilingDbtp);
    if (mix.integratedLufs <= loudness::kFloor) {
      Message(FX_MSG_LOUDNESS_SILENT);
    } else {
      Message(FX_MSG_LOUDNESS_GAIN, MessageFields({Decibels(mix.integratedLufs), Decibels(mix.truePeakDbtp),
                                                   Decibels(gainDb), Decibels(want->targetLufs),
                                                   Decibels(want->ceilingDbtp)}));
    }
    run.loud.gain = std::pow(10.0, gainDb / 20.0);
    // The module plays again after Init; its parameters and sample size go
    // back to it (reported once, above).
    run.inputModule.Reinit();
    ApplyDecoderParams(run, false, false);
    run.inputModule.SetOutputBits(run.compress.SourceBits(run.settings.Get()));
  }

  InstallProxy(run, MDC_InitModOutValues(run));
  e = DecodingLoop(run, 0, run.task.preview, run.task.silence);
  if (e != 0) {
    ReportLoopError(run, e);
    return FX_RESULT_FAILED;
  }
  while (cm->TwoPass && cm->TwoPass() != 0) {
    Message(FX_MSG_TWO_PASS);
    MDC_InitModOutValues(run);
    e = DecodingLoop(run, 0, run.task.preview, run.task.silence);
    if (e != 0) {
      ReportLoopError(run, e);
      return FX_RESULT_FAILED;
    }
  }
  if (run.loud.output != nullptr) {
    const loudness::Result out = run.loud.output->Measure();
    Message(FX_MSG_LOUDNESS_ACHIEVED, MessageFields({Decibels(out.integratedLufs), Decibels(out.truePeakDbtp)}));
  }
  return FX_RESULT_COMPLETED;
}

// One conversion of the run's task: the encoder resolved, the reports, the
// conversion, then the output named (or the partial file removed), the tag
// steps and the source deleted when asked.
int32_t ConvertFile(Run &run) {
  LoadWinampListIfNeeded();
  if (run.task.encoder == "AUTO") {
    // The module that writes the output's extension, by its file.
    const ModuleEntry *e = CompressModuleForFile(run.task.output);
    if (e == nullptr) {
      // The file and why no module takes it: no extension, or one no module writes.
      const std::string name = fx::filenames::ExtractOnlyFileName(run.task.output).value_or("");
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot + 1 == name.size())
        Error(FX_MSG_NO_ENCODER_NO_EXTENSION, run.task.output);
      else
        Error(FX_MSG_NO_ENCODER_FOR_EXTENSION, MessageFields({run.task.output, name.substr(dot + 1)}));
      return FX_RESULT_FAILED;
    }
    run.encoderPath = e->path;
    run.task.encoder = ModuleBaseName(e->path);
  }
  const ConvertTask &task = run.task;
  Message(FX_MSG_ENCODER_NAME, task.encoder);
  Message(FX_MSG_ENCODER_PARAMS, task.encoderParams.empty() ? std::string("default settings") : task.encoderParams);
  Message(FX_MSG_INPUT_FILE, task.input);
  Message(FX_MSG_OUTPUT_FILE, run.output);
  Message(FX_MSG_PRIORITY, PriorityName(task.priority));

  int32_t result = ConvertOneFileBody(run);
  // A source with broken frames is kept even with -DELSOURCE.
  const int32_t brokenFrames = run.inputModule.BrokenFrames();
  run.UnloadModules();
  // Only a completed conversion gives the output its name; anything else
  // removes the partial file and leaves an older file of that name alone.
  // Under no-clobber a file that appeared at the name meanwhile is kept.
  const bool noClobber = (TheEngine().consoleOptions.load() & FX_CONSOLE_NO_CLOBBER) != 0;
  if (result == FX_RESULT_COMPLETED && run.outputCreated &&
      !fx::platform::PublishPartFile(run.partial, run.output, !noClobber)) {
    if (noClobber && errno == EEXIST) {
      Message(FX_MSG_OUTPUT_KEPT, run.output);
      result = FX_RESULT_SKIPPED;
    } else {
      FileErrorErrno(FX_MSG_CANNOT_NAME_OUTPUT_FILE, run.output);
      result = FX_RESULT_FAILED;
    }
  }
  if (result != FX_RESULT_COMPLETED && run.outputCreated) unlink(run.partial.c_str());
  run.outputCreated = false;
  // A warning, not a failure (the output is complete and in sync).
  if (brokenFrames == 1) {
    const bool keep = result == FX_RESULT_COMPLETED && task.deleteSource;
    Message(keep ? FX_MSG_BROKEN_FRAME_SOURCE_KEPT : FX_MSG_BROKEN_FRAME, task.input);
  } else if (brokenFrames > 1) {
    const bool keep = result == FX_RESULT_COMPLETED && task.deleteSource;
    Message(keep ? FX_MSG_BROKEN_FRAMES_SOURCE_KEPT : FX_MSG_BROKEN_FRAMES,
            MessageFields({task.input, std::to_string(brokenFrames)}));
  }

  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
    ConvertTask done = task;
    done.output = run.output;  // the name the conversion sink completed
    if (task.copyTags) RunCopyTagsStep(done);
    if (task.setTags) {
      RawText("\n");
      result = RunSetTagsStep(done, done.output);
    }
    // The source goes only when the whole task succeeded, tags included.
    if (task.deleteSource && brokenFrames == 0 && result == FX_RESULT_COMPLETED) {
      unlink(task.input.c_str());
      Message(FX_MSG_DELETING_SOURCE, task.input);
    }
  }
  RawText("\n");
  return result;
}

int32_t WinampPlayOneFile(Run &run) {
  if (!LoadDecoder(run)) return FX_RESULT_FAILED;
  auto path = OutputPluginByName(kPlayOutputName);
  if (!path || !run.outputPlugin.Load(*path, WindowHandle(run))) {
    Error(FX_MSG_CANNOT_LOAD_ENCODER, kPlayOutputName);
    run.UnloadModules();
    return FX_RESULT_FAILED;
  }
  InstallProxy(run, run.outputPlugin.Record());
  run.outputPlugin.Init();
  run.inputModule.Init();
  char title[512] = {};
  int32_t length = 0;
  if (run.in.GetFileInfo) run.in.GetFileInfo(run.task.input.c_str(), title, &length);
  if (length > 0) {
    ProgressRange(length);
    ProgressPosition(0);
  }
  ApplyDecoderParams(run, true);
  const int32_t e = DecodingLoop(run, 255, run.task.preview, 0);
  // A sound device that could not be opened is a failed play, said once.
  if (run.flags.error.load() && run.flags.errorCode.load() == FX_MSG_CANNOT_OPEN_OUTPUT)
    Error(FX_MSG_NO_SOUND_DEVICE, kPlayOutputName);
  run.UnloadModules();
  // A play stopped by the host ends as before, completed.
  return e != 0 && e != FX_RESULT_ABORTED ? FX_RESULT_FAILED : FX_RESULT_COMPLETED;
}

// The task record of the play and information tasks: input, decoder, its
// parameters and preview; no silence.
ConvertTask DecoderTask(const ConvertTask &task) {
  ConvertTask t = task;
  t.silence = 0;
  return t;
}

std::string Decibels(float db) {
  char text[16];
  std::snprintf(text, sizeof text, "%+.2f", db);
  return text;
}

// One kind of gain word: "none", or how many of `of` blocks or frames sent
// it and the range of its gains.
void ReportWords(int32_t noneId, int32_t id, const std::array<std::string, 2> &what, int32_t count, int32_t of,
                 float minDb, float maxDb) {
  if (count == 0)
    Message(noneId, MessageFields({what[0], what[1]}));
  else
    Message(id, MessageFields({what[0], what[1], std::to_string(count), std::to_string(of), Decibels(minDb),
                               Decibels(maxDb)}));
}

// The gain-word lines of a stream whose words were read: per channel (the
// second of dual mono on its own lines) the dynrng and compr words with
// their range, and the dialogue level where the summary line does not give
// it (it varies, or it is the second channel's).
void ReportGainWords(const FxStreamSummary &s, const std::string &stream) {
  for (int k = 0; k < (s.dualMono ? 2 : 1); ++k) {
    const std::string n = k == 0 ? "" : "2";
    if (s.dialnormMinDb[k] != s.dialnormMaxDb[k])
      Message(FX_MSG_STREAM_DIALNORM_RANGE, MessageFields({stream, "dialnorm" + n, std::to_string(s.dialnormMinDb[k]),
                                                           std::to_string(s.dialnormMaxDb[k])}));
    else if (k == 1)
      Message(FX_MSG_STREAM_DIALNORM, MessageFields({stream, "dialnorm2", std::to_string(s.dialnormMinDb[k])}));
    ReportWords(FX_MSG_STREAM_NO_DYNRNG, FX_MSG_STREAM_DYNRNG, {stream, "dynrng" + n}, s.dynrngBlocks[k],
                s.gainBlocks, s.dynrngMinDb[k], s.dynrngMaxDb[k]);
    ReportWords(FX_MSG_STREAM_NO_COMPR, FX_MSG_STREAM_COMPR, {stream, "compr" + n}, s.comprFrames[k], s.gainFrames,
                s.comprMinDb[k], s.comprMaxDb[k]);
  }
}

// The summary lines of -SHOWINFO for a console host: every stream of a VOB
// (substreams 0..7), else the one stream of a raw or WAV-wrapped file.
void ReportStreamSummaries(Run &run, bool vob) {
  for (int32_t k = 0; k < (vob ? 8 : 1); ++k) {
    FxStreamSummary s{};
    s.version = FX_STREAM_SUMMARY_VERSION;
    if (!run.inputModule.StreamSummary(run.task.input, k, &s)) continue;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.durationSec);
    const std::string stream = vob ? " [" + std::to_string(k) + "]" : "";
    const std::string fields =
        MessageFields({stream, std::to_string(s.sampleRateHz), std::to_string(s.bitRateKbps),
                       std::string(s.layout, strnlen(s.layout, sizeof s.layout)), std::to_string(s.dialnormDb),
                       seconds, std::to_string(s.frames), std::to_string(s.brokenFrames)});
    Message(s.brokenFrames > 0 ? FX_MSG_STREAM_SUMMARY_BROKEN : FX_MSG_STREAM_SUMMARY, fields);
    if (s.version >= 3 && s.gainBlocks > 0) ReportGainWords(s, stream);
  }
}

}  // namespace

int32_t RunConvertTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(task);
  return ConvertFile(run);
}

int32_t RunPlayTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(DecoderTask(task));
  LoadWinampListIfNeeded();
  Message(FX_MSG_INPUT_FILE, run.task.input);
  const int32_t result = WinampPlayOneFile(run);
  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
  }
  RawText("\n");
  return result;
}

int32_t RunShowInfoTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(DecoderTask(task));
  LoadWinampListIfNeeded();
  Message(FX_MSG_INPUT_FILE, run.task.input);
  if (LoadDecoder(run)) {
    run.inputModule.Init();
    InputModuleEx *ex = run.inputModule.Ex();
    bool vob = false;  // the module listed streams: one summary per stream
    if (ex && ex->GetInfo) {
      InfoLine ***lines = ex->GetInfo(run.task.input.c_str());
      if (lines && *lines) {
        bool any = false;
        for (InfoLine **l = *lines; *l; ++l)
          if ((*l)->text) any = true;
        if (any) {
          Message(FX_MSG_EXT_INFO_BEGIN);
          for (InfoLine **l = *lines; *l; ++l)
            if ((*l)->text) Message(FX_MSG_TEXT, (*l)->text);
          Message(FX_MSG_EXT_INFO_END);
          vob = true;
        }
      }
    }
    if (TheEngine().consoleOptions.load() & FX_CONSOLE_STREAM_SUMMARY) ReportStreamSummaries(run, vob);
    run.UnloadModules();
  }
  RawText("\n");
  return FX_RESULT_COMPLETED;
}

int32_t RunTestEncoderTask(const ConvertTask &task) {
  CopyHostCallbacks();
  // The module lists its test presets; each preset is one conversion of the
  // run, with the module unloaded meanwhile.
  Run run(task);
  LoadWinampListIfNeeded();
  const ConvertTask testTask = run.task;
  auto reload = [&run, &testTask]() {
    auto path = CompressModuleByName(testTask.encoder);
    return path && run.compress.Load(*path, testTask.encoder, FrequencyCheck);
  };
  if (!reload()) return FX_RESULT_FAILED;
  Message(FX_MSG_TEST_ENCODER, testTask.encoder);
  const std::string &folder = testTask.output;
  int32_t result = FX_RESULT_COMPLETED;
  for (int32_t index = 0;; ++index) {
    TestPreset preset{};
    CompressModule *cm = run.compress.Record();
    if (cm->GetTestPreset == nullptr || cm->GetTestPreset(&preset, index) != 1) break;
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out += '/';
    out += preset.name ? preset.name : "";
    if (!fx::filenames::GetFileExtension(out)) {
      const std::string star = "*.*";
      out = fx::filenames::AddIfNoExtension(out, LowerExtension(cm->extension), &star);
    }
    ConvertTask one = testTask;
    one.output = out;
    one.encoderParams = preset.params ? preset.params : "";
    run.UnloadModules();
    run.BeginFile(one);
    result = ConvertFile(run);
    LastResult().store(result);
    // An aborted conversion ends with 95; the abort flag ends the test too.
    if (result == FX_RESULT_ABORTED || AbortFlag().load()) return FX_RESULT_ABORTED;
    Message(result);
    RawText("\n");
    if (!reload()) return FX_RESULT_FAILED;
  }
  return result;
}

}  // namespace fx::engine

// What the command language, the task builder and the batch runner need from
// the rest of the engine: the host callbacks, the module registry, the engine
// window and the task handlers. The engine implements it; tests supply fakes.
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/messages.h"

namespace fx::engine {

struct ConvertTask;

// What the files of one command came to: each task run counts once, as do
// batch lines that could not run (invalid or over-long).
struct RunTally {
  int32_t converted = 0;
  int32_t failed = 0;
  int32_t skipped = 0;
};

class EngineHooks {
 public:
  virtual ~EngineHooks() = default;

  // Counted by the command flows; the entry points reset it.
  RunTally tally;

  // Host callbacks (a host that did not set one gets no call).
  virtual void Message(int32_t id, const char *argument) = 0;
  virtual void Error(int32_t id, const char *argument) = 0;
  virtual void GeneralUsage() = 0;
  virtual bool AbortRequested() = 0;
  virtual void SetLastResult(int32_t result) = 0;

  // The engine's Winamp folder setting (-WINAMP); "" when none is set.
  virtual void SetWinampFolder(const std::string &folder) = 0;
  virtual std::string WinampFolder() = 0;
  // Loads the Winamp input list when a Winamp folder is set (first need).
  virtual void LoadWinampModules() = 0;

  // Registry: is there an input module (own or Winamp) for this file: the
  // task's named decoder when it exists, else one for the file's extension
  // (or for the AC-3 a WAV file holds)?
  virtual bool HasInputModuleFor(const std::string &fileName, const std::string &decoder) = 0;

  // The engine window around a source-pattern expansion.
  virtual bool OpenEngineWindow() = 0;
  virtual void CloseEngineWindow() = 0;

  // Runs a task of the types handled outside the command language (Convert,
  // ListEncoders, ListDecoders, ShowTags, SetTags, TestEncoder, EncoderHelp,
  // Play, ShowInfo) and returns its result message id.
  virtual int32_t RunTaskHandler(ConvertTask &task) = 0;

  // Reports of the command language (parser reasons, batch progress) with
  // their message id and one argument: information through Message, errors
  // and warnings through Error. Texts without an id (help texts) go as raw
  // texts. The host decides where each goes.
  void Message(int32_t id, const std::string &argument) { Message(id, argument.c_str()); }
  void Error(int32_t id, const std::string &argument) { Error(id, argument.c_str()); }
  void Text(const std::string &text) { Message(FX_MSG_RAW_TEXT, text.c_str()); }
};

// An error report on hooks that may be missing (a parse without an engine).
inline void ReportError(EngineHooks *hooks, int32_t id, const std::string &argument = {}) {
  if (hooks != nullptr) hooks->Error(id, argument.empty() ? nullptr : argument.c_str());
}

}  // namespace fx::engine

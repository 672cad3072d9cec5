// The library's exports. One client object lives from InitRondel to
// DeInitRondel; the fault list lives for the process. A lock serialises
// every call.
#include <memory>
#include <mutex>

#include "client.h"
#include "ferrox/rondel.h"

namespace fx::rondel {
namespace {

struct LibraryState {
  std::mutex lock;
  std::unique_ptr<Client> client;
  FaultList faults;
  StatusSink status;
  TocSource toc_source;
  FxHwnd owner = nullptr;
};

LibraryState &State() {
  static LibraryState state;
  return state;
}

}  // namespace
}  // namespace fx::rondel

using namespace fx::rondel;

Rondel::Rondel() = default;
Rondel::~Rondel() = default;

FX_EXPORT int32_t InitRondel(FxHwnd owner) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.faults.Clear();
  s.owner = owner;
  s.client = std::make_unique<Client>(LoadSettings(), s.toc_source, s.status, s.faults);
  return 1;
}

FX_EXPORT void DeInitRondel(void) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.client.reset();
  s.owner = nullptr;
}

FX_EXPORT uint32_t dwGetRondel_CDID(char drive) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.client ? s.client->DiscId(drive) : 0;
}

FX_EXPORT int32_t Rondel_GetTrackDescription(const char *cda_path, rondel_track_info *info,
                                             FxModuleHandle) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.client) return s.client->TrackDescription(cda_path, info);
  if (info != nullptr) *info = rondel_track_info{};
  return 0;
}

FX_EXPORT void Rondel_ClearFaultList(void) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.faults.Clear();
}

FX_EXPORT void SetRondelOptions(FxHwnd) {}

FX_EXPORT void Rondel_SetStatusCallback(rondel_status_fn callback, void *context) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.status = StatusSink{callback, context};
  if (s.client) s.client->SetStatusSink(s.status);
}

FX_EXPORT void Rondel_SetTocReader(rondel_toc_fn reader, void *context) {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.toc_source = reader ? TocSource{reader, context} : TocSource{};
  if (s.client) s.client->SetTocSource(s.toc_source);
}

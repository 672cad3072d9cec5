// The library's exports. One client object lives from InitRondel to
// DeInitRondel (a lookup still running keeps it until it ends); the fault
// list lives for the process. The library's lock guards the state below and
// is never held across a lookup, so DeInitRondel and the other calls do not
// wait for the network.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "client.h"
#include "ferrox/rondel.h"

namespace fx::rondel {
namespace {

struct LibraryState {
  std::mutex lock;
  std::shared_ptr<Client> client;
  FaultList faults;
  StatusSink status;
  TocSource toc_source;
  FxHwnd owner = nullptr;
};

LibraryState &State() {
  static LibraryState state;
  return state;
}

// Why the thread's last track description failed.
thread_local LookupError t_lastError;

// The current client, taken under the lock.
std::shared_ptr<Client> CurrentClient() {
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.client;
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
  s.client = std::make_shared<Client>(LoadSettings(), s.toc_source, s.status, s.faults);
  return 1;
}

FX_EXPORT void DeInitRondel(void) {
  std::shared_ptr<Client> client;  // released after the lock
  LibraryState &s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  client.swap(s.client);
  s.owner = nullptr;
}

FX_EXPORT uint32_t dwGetRondel_CDID(char drive) {
  std::shared_ptr<Client> client = CurrentClient();
  return client ? client->DiscId(drive) : 0;
}

FX_EXPORT int32_t Rondel_GetTrackDescription(const char *cda_path, rondel_track_info *info,
                                             FxModuleHandle) {
  if (std::shared_ptr<Client> client = CurrentClient())
    return client->TrackDescription(cda_path, info, &t_lastError);
  t_lastError = LookupError{RONDEL_ERROR_NOT_STARTED, ""};
  if (info != nullptr) *info = rondel_track_info{};
  return 0;
}

FX_EXPORT int32_t Rondel_GetLastError(char *detail, int32_t size) {
  if (detail != nullptr && size > 0) {
    const size_t n = std::min(t_lastError.detail.size(), size_t(size) - 1);
    std::memcpy(detail, t_lastError.detail.data(), n);
    detail[n] = '\0';
  }
  return t_lastError.code;
}

FX_EXPORT void Rondel_ClearFaultList(void) { State().faults.Clear(); }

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

// CDDB requests over HTTP/1.0 on POSIX sockets.
#include "http.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "reply.h"
#include "text.h"

namespace fx::rondel {

// Keeps ASCII letters and digits only, since the fields are joined with '+' in the request URL:
// "j.doe" becomes "j_doe", and an empty name becomes "Unknown".
std::string HelloName(const std::string &name) {
  if (name.empty()) return "Unknown";
  std::string out = name;
  for (char &c : out) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c);
    if (!keep) c = '_';
  }
  return out;
}

std::string HelloPart() {
  std::string user;
  // Without a passwd entry, user stays empty and HelloName turns it into "Unknown".
  if (const passwd *pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
    user = pw->pw_name;
  char host[256] = {};
  // One byte less than the zeroed buffer is passed, so the name stays terminated even if
  // gethostname truncates it; on failure it is emptied.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return Format("hello=%s+%s+%s+%s&proto=%d", HelloName(user).c_str(),
                HelloName(host).c_str(), kClientName, kClientVersion, kProtocolLevel);
}

bool IsPlainPath(std::string_view path) {
  // Paths from a server go into the request line unescaped, so only a leading '/', at most 255
  // bytes, and letters, digits and "/._~-" pass; '?', '&', '%' and spaces are refused.
  if (path.empty() || path[0] != '/' || path.size() > 255) return false;
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
                       c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string SitesRequest(const std::string &path, const std::string &hello) {
  return Format("GET %s?cmd=sites&%s HTTP/1.0\r\n\r\n", path.c_str(), hello.c_str());
}

std::string QueryRequest(const std::string &path, uint32_t disc_id, const Toc &toc,
                         const std::string &hello) {
  std::string offsets;
  // Each track's start in frames, joined by '+', e.g. "150+18012+33712" for three tracks.
  for (int32_t i = 0; i < toc.TrackCount(); ++i) {
    if (i > 0) offsets += '+';
    offsets += Format("%d", MsfToFrames(toc.positions[i]));
  }
  const rondel_msf &lead_out = toc.LeadOut();
  // The lead-out is sent in whole seconds with frames dropped: 45:30:12 gives 45 * 60 + 30 = 2730.
  return Format("GET %s?cmd=cddb+query+%08x+%d+%s+%d&%s HTTP/1.0\r\n\r\n", path.c_str(), disc_id,
                toc.TrackCount(), offsets.c_str(), lead_out.minutes * 60 + lead_out.seconds,
                hello.c_str());
}

std::string ReadRequest(const std::string &path, const std::string &category, uint32_t disc_id,
                        const std::string &hello) {
  return Format("GET %s?cmd=cddb+read+%s+%08x&%s HTTP/1.0\r\n\r\n", path.c_str(),
                category.c_str(), disc_id, hello.c_str());
}

namespace {

class Socket {
 public:
  // Owns fd and closes it on destruction; copying is deleted so two objects never close the same
  // descriptor.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits up to timeout_ms for the events, never past the deadline.
bool WaitFor(int fd, short events, int timeout_ms, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  int r;
  do {
    // The time left is recomputed on each try, so a retry after EINTR does not restart the full
    // wait; poll gets the smaller limit, e.g. timeout_ms 5000 with 1200 ms left waits 1200.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    r = poll(&p, 1, static_cast<int>(std::min<int64_t>(timeout_ms, left.count())));
  } while (r < 0 && errno == EINTR);
  // False on timeout, on a poll error, and once the deadline has passed; r > 0 only says some
  // event or error is pending.
  return r > 0;
}

// Connects to one address with a bounded wait; the socket stays
// non-blocking.
int ConnectTo(const addrinfo *ai, int timeout_ms, Clock::time_point deadline) {
  // Non-blocking from the start, so connect returns EINPROGRESS instead of blocking past the
  // deadline; SOCK_CLOEXEC keeps the descriptor out of child processes.
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  int error = 0;
  socklen_t len = sizeof error;
  // For a non-blocking connect, writability marks completion and SO_ERROR tells whether it
  // succeeded; any other errno or an ended wait fails this address.
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeout_ms, deadline) &&
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
    return fd;
  close(fd);
  return -1;
}

bool SendAll(int fd, const std::string &data, int timeout_ms, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full send buffer waits for room within both limits; a send that returns 0 falls through
      // to failure.
      if (!WaitFor(fd, POLLOUT, timeout_ms, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One name lookup, shared by the waiting request and the thread that runs
// it; whichever lets go last frees it (and the addresses found).
struct Lookup {
  std::string host;
  std::string service;
  std::optional<sockaddr_in> name_server;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Holds EAI_AGAIN until the thread stores the real result; done tells whether it has.
  int result = EAI_AGAIN;
  addrinfo *found = nullptr;

  ~Lookup() {
    if (found != nullptr) freeaddrinfo(found);
  }
};

// The thread holds its own shared_ptr, so the Lookup and its addresses stay valid after Resolve
// stops waiting.
void RunLookup(const std::shared_ptr<Lookup> &lookup) {
  if (lookup->name_server) {
    // This thread's resolver state asks the given server only.
    res_init();
    _res.nscount = 1;
    _res.nsaddr_list[0] = *lookup->name_server;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int result = getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &found);
  // Result and done are set under the mutex before notifying, so the waiter's predicate cannot
  // miss them.
  std::lock_guard<std::mutex> hold(lookup->mutex);
  lookup->result = result;
  lookup->found = found;
  lookup->done = true;
  lookup->finished.notify_all();
}

// Looks the host up on a thread of its own and waits until the deadline at
// most. The lookup when done, else null with *failure set; a lookup still
// running at the deadline is abandoned to its thread.
std::shared_ptr<Lookup> Resolve(const std::string &host, uint16_t port, const HttpLimits &limits,
                                Clock::time_point deadline, HttpFailure *failure) {
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->service = Format("%u", unsigned(port));
  lookup->name_server = limits.name_server;
  try {
    // Detached with no join: a getaddrinfo running past the deadline just finishes later and drops
    // its reference.
    std::thread(RunLookup, lookup).detach();
  } catch (const std::system_error &) {
    *failure = HttpFailure::kNameNotFound;
    return nullptr;
  }
  std::unique_lock<std::mutex> hold(lookup->mutex);
  // The predicate guards against spurious wakeups; false means the deadline came before done.
  if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) {
    *failure = HttpFailure::kTimeout;
    return nullptr;
  }
  if (lookup->result != 0 || lookup->found == nullptr) {
    *failure = HttpFailure::kNameNotFound;
    return nullptr;
  }
  return lookup;
}

}  // namespace

std::optional<std::string> HttpExchange(const std::string &host, uint16_t port,
                                        const std::string &request, const HttpLimits &limits,
                                        HttpFailure *failure) {
  HttpFailure ignored;
  HttpFailure &why = failure != nullptr ? *failure : ignored;
  why = HttpFailure::kNone;
  // One deadline spans lookup, connect, send and receive, so the whole call stays within
  // total_timeout_ms even when each step's own limit is longer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.total_timeout_ms);
  if (host.empty()) {
    why = HttpFailure::kNameNotFound;
    return std::nullopt;
  }
  int fd = -1;
  {
    const std::shared_ptr<Lookup> lookup = Resolve(host, port, limits, deadline, &why);
    if (!lookup) return std::nullopt;
    // Addresses are tried in the resolver's order until one connects.
    for (const addrinfo *ai = lookup->found; ai != nullptr && fd < 0; ai = ai->ai_next)
      fd = ConnectTo(ai, limits.connect_timeout_ms, deadline);
  }
  if (fd < 0) {
    // A failure at or after the deadline counts as a timeout, otherwise as a failed connect.
    why = Clock::now() >= deadline ? HttpFailure::kTimeout : HttpFailure::kConnect;
    return std::nullopt;
  }
  Socket socket(fd);
  if (!SendAll(fd, request, limits.receive_timeout_ms, deadline)) {
    why = Clock::now() >= deadline ? HttpFailure::kTimeout : HttpFailure::kBroken;
    return std::nullopt;
  }

  std::string raw;
  std::string chunk(limits.chunk, '\0');
  for (;;) {
    if (!WaitFor(fd, POLLIN, limits.receive_timeout_ms, deadline)) {
      why = HttpFailure::kTimeout;
      return std::nullopt;
    }
    // recv returning 0 means the peer closed; that is passed to ReplyProgress as the end of the
    // reply.
    ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      why = HttpFailure::kBroken;
      return std::nullopt;
    }
    raw.append(chunk.data(), size_t(n));
    // The running size is checked after every chunk, so a reply beyond max_reply is dropped once
    // the chunk crossing the limit arrives.
    if (raw.size() > limits.max_reply) {
      why = HttpFailure::kBroken;
      return std::nullopt;
    }
    switch (ReplyProgress(raw, n == 0)) {
      case ReplyState::kComplete:
        // Only the part of raw that ReplyBody selects is returned.
        return std::string(ReplyBody(raw));
      case ReplyState::kBroken:
        why = HttpFailure::kBroken;
        return std::nullopt;
      case ReplyState::kIncomplete:
        break;
    }
  }
}

}  // namespace fx::rondel

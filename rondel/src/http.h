// CDDB requests over HTTP/1.0 on POSIX sockets.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "toc.h"

namespace fx::rondel {

// Client constants of the protocol.
constexpr const char *kClientName = "RirEVOZ";
constexpr const char *kClientVersion = "1.27";
constexpr int32_t kProtocolLevel = 5;
constexpr uint16_t kDefaultPort = 80;
constexpr const char *kServerPath = "/~cddb/cddb.cgi";

struct HttpLimits {
  int receive_timeout_ms = 2000;  // per wait for data
  int connect_timeout_ms = 10000;
  int total_timeout_ms = 20000;   // the whole exchange, name lookup and connecting included
  size_t chunk = 4096;            // bytes per receive
  size_t max_reply = 1 << 20;     // a longer reply is refused
  // The DNS server that the name lookup asks instead of the system's (tests:
  // one on loopback that answers as the test needs, or never).
  std::optional<sockaddr_in> name_server;
};

// Why an exchange gave no reply.
enum class HttpFailure {
  kNone,
  kNameNotFound,  // the host name has no address (or the lookup failed)
  kTimeout,       // the deadline passed, or a wait for data ran out
  kConnect,       // no address of the host accepted a connection
  kBroken         // sending failed, or the reply ended early or was too long
};

// A name for the hello: letters and digits kept, every other byte '_';
// "Unknown" for an empty name.
std::string HelloName(const std::string &name);
// "hello=user+host+client+version&proto=5" for this user and computer.
std::string HelloPart();

// A server path that may go into a request line as it is: '/' first, then
// letters, digits and "/._~-" only, at most 255 bytes.
bool IsPlainPath(std::string_view path);

std::string SitesRequest(const std::string &path, const std::string &hello);
std::string QueryRequest(const std::string &path, uint32_t disc_id, const Toc &toc,
                         const std::string &hello);
std::string ReadRequest(const std::string &path, const std::string &category, uint32_t disc_id,
                        const std::string &hello);

// Sends `request` over a new connection to host:port and returns the body of
// the whole reply (HTTP headers skipped). nullopt on any failure, with its
// kind in *failure: a name without an address, no connection, a send
// failure, a wait for data longer than the receive timeout, an exchange
// longer than the total timeout (a resolver that does not answer, a server
// that trickles), or a reply that ends before it is whole. The whole
// exchange, the name lookup included, ends by the total timeout: the lookup
// runs on a thread of its own, which is left to finish by itself when the
// deadline comes first.
std::optional<std::string> HttpExchange(const std::string &host, uint16_t port,
                                        const std::string &request,
                                        const HttpLimits &limits = {},
                                        HttpFailure *failure = nullptr);

}  // namespace fx::rondel

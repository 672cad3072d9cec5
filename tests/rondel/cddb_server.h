// A small HTTP server on 127.0.0.1 for the client's tests: it answers each
// connection with a scripted reply and records the request it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fx::rondel::test {

struct ScriptedReply {
  std::string data;       // sent as it is (headers included)
  int hold_open_ms = 0;   // keep the connection open this long after sending
  int trickle_ms = 0;     // when set, send one byte, then pause this long, and so on
};

class CddbServer {
 public:
  using Script = std::function<ScriptedReply(const std::string &request, uint16_t port)>;

  // Listens on 127.0.0.1 at a free port and serves on its own thread.
  explicit CddbServer(Script script);
  ~CddbServer();
  CddbServer(const CddbServer &) = delete;
  CddbServer &operator=(const CddbServer &) = delete;

  uint16_t port() const { return port_; }
  // The requests received so far, each up to and including "\r\n\r\n".
  std::vector<std::string> Requests() const;
  size_t RequestCount() const { return Requests().size(); }

  // An HTTP/1.0 reply carrying `body`.
  static std::string Http(const std::string &body);

 private:
  void Serve();

  Script script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A CDDB server that follows the protocol: its sites list points back to
// itself, queries and reads answer with the given bodies.
struct CddbScript {
  std::string query_body;  // body of the query reply
  std::string read_body;   // body of the read reply
};
CddbServer::Script ProtocolScript(CddbScript bodies);

}  // namespace fx::rondel::test

/*
 * Serves the test client from one thread: the constructor binds a loopback socket at a port the
 * kernel picks and starts Serve. Serve takes one connection at a time, reads until a blank line or
 * 5 s, records the request under the mutex, sends the script's reply whole or byte by byte, then
 * holds the connection open before closing. Every wait is broken into 10 to 20 ms steps that check
 * stop_, so the destructor's join returns soon after it sets the flag.
 */
#include "cddb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace fx::rondel::test {

CddbServer::CddbServer(Script script) : script_(std::move(script)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the chosen port back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

CddbServer::~CddbServer() {
  stop_ = true;
  // Joining before closing keeps Serve from polling a descriptor that is already closed.
  thread_.join();
  close(listen_fd_);
}

std::vector<std::string> CddbServer::Requests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

std::string CddbServer::Http(const std::string &body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

void CddbServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buffer[512];
    auto start = std::chrono::steady_clock::now();
    while (request.find("\r\n\r\n") == std::string::npos && !stop_ &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      pollfd c{fd, POLLIN, 0};
      if (poll(&c, 1, 20) <= 0) continue;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // On close or error the partial request is still recorded and answered.
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      requests_.push_back(request);
    }
    // The script runs on the server thread outside the lock, with the port so replies can point
    // back here.
    ScriptedReply reply = script_(request, port_);
    if (reply.trickle_ms > 0) {
      for (size_t i = 0; i < reply.data.size() && !stop_; ++i) {
        if (send(fd, reply.data.data() + i, 1, MSG_NOSIGNAL) != 1) break;  // the client left
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.trickle_ms);
        while (!stop_ && std::chrono::steady_clock::now() < next)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      send(fd, reply.data.data(), reply.data.size(), MSG_NOSIGNAL);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.hold_open_ms);
    while (!stop_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
  }
}

// The sites reply names this server's own port, so a client that follows it returns here; any
// unmatched command gets a 500 status.
CddbServer::Script ProtocolScript(CddbScript bodies) {
  return [bodies](const std::string &request, uint16_t port) {
    if (request.find("cmd=sites") != std::string::npos)
      return ScriptedReply{CddbServer::Http(
          "210 OK, site information follows (until terminating `.')\r\n"
          "127.0.0.1 http " + std::to_string(port) + " /~cddb/cddb.cgi N000.00 W000.00 Loopback\r\n"
          ".\r\n")};
    if (request.find("cmd=cddb+query") != std::string::npos)
      return ScriptedReply{CddbServer::Http(bodies.query_body)};
    if (request.find("cmd=cddb+read") != std::string::npos)
      return ScriptedReply{CddbServer::Http(bodies.read_body)};
    return ScriptedReply{CddbServer::Http("500 Unrecognized command\r\n")};
  };
}

}  // namespace fx::rondel::test

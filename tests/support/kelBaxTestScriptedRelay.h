// A relay of our own that plays a fixed script on one loopback connection, in a thread, and
// records every byte the client sends; for the faults a real server will not show on demand, and
// for a look at the data files at the moment an operation starts its mail.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct RelayStep {
  enum class Kind { send, readLine, readData, readBytes, close, reset, silent, run };
  Kind kind;
  std::string text;
  std::size_t count = 0;
  std::function<void()> action = nullptr;
};

inline RelayStep relaySend(std::string text) { return {RelayStep::Kind::send, std::move(text)}; }
// Waits for one more line from the client.
inline RelayStep relayReadLine() { return {RelayStep::Kind::readLine, {}}; }
// Waits for the end-of-data marker.
inline RelayStep relayReadData() { return {RelayStep::Kind::readData, {}}; }
inline RelayStep relayReadBytes(std::size_t count) { return {RelayStep::Kind::readBytes, {}, count}; }
// Ends the connection in order (FIN).
inline RelayStep relayClose() { return {RelayStep::Kind::close, {}}; }
// Ends the connection abruptly (RST).
inline RelayStep relayReset() { return {RelayStep::Kind::reset, {}}; }
// Answers nothing more, until the client gives up.
inline RelayStep relaySilent() { return {RelayStep::Kind::silent, {}}; }
// Runs the test's own action on the relay's thread at this point of the conversation, while the
// client waits for the relay (a look at the data directory, a wait for the test's word).
inline RelayStep relayRun(std::function<void()> action) { return {RelayStep::Kind::run, {}, 0, std::move(action)}; }

// The conversation of a relay that accepts the message, with no reply to QUIT.
inline std::vector<RelayStep> acceptingRelayScript() {
  return {relaySend("220 relay.example.org ready\r\n"),
          relayReadLine(),
          relaySend("250 hello\r\n"),
          relayReadLine(),
          relaySend("250 sender ok\r\n"),
          relayReadLine(),
          relaySend("250 recipient ok\r\n"),
          relayReadLine(),
          relaySend("354 go ahead\r\n"),
          relayReadData(),
          relaySend("250 queued\r\n"),
          relayReadLine(),
          relaySilent()};
}

class ScriptedRelay {
public:
  // A non-zero receiveBuffer shrinks the relay's socket buffer and makes it read in small pieces,
  // so that a large message cannot be taken in one write.
  explicit ScriptedRelay(std::vector<RelayStep> script, int receiveBuffer = 0)
      : script_(std::move(script)), slowReader_(receiveBuffer > 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
      throw std::runtime_error("ScriptedRelay: socket failed");
    }
    if (receiveBuffer > 0) {
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("ScriptedRelay: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread must be past its start before the test forks: a thread that is still setting
    // itself up may hold the allocator's lock, which a forked child would then wait for forever.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    thread_ = std::thread([this, &started] {
      started.set_value();
      run();
    });
    running.wait();
  }

  ScriptedRelay(const ScriptedRelay &) = delete;
  ScriptedRelay &operator=(const ScriptedRelay &) = delete;

  ~ScriptedRelay() { finish(); }

  int port() const { return port_; }

  // Everything the client sent. Call after the client is done: it waits for the relay to end.
  const std::string &transcript() {
    finish();
    return transcript_;
  }

  bool wasConnected() {
    finish();
    return connected_;
  }

private:
  static constexpr auto ioLimit = std::chrono::seconds(30);

  void finish() {
    stopAccepting_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    if (listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
  }

  // Reads what is there (waiting up to the limit); false at end of stream or error.
  bool receiveSome(int descriptor, std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) {
      return false;
    }
    char chunk[16384];
    std::size_t size = slowReader_ ? 1024 : sizeof chunk;
    ssize_t got = ::recv(descriptor, chunk, size, 0);
    if (got <= 0) {
      return false;
    }
    transcript_.append(chunk, static_cast<std::size_t>(got));
    if (slowReader_) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  static bool endsTheClientsRead(RelayStep::Kind kind) {
    return kind == RelayStep::Kind::send || kind == RelayStep::Kind::close || kind == RelayStep::Kind::reset;
  }

  static int peerPort(int connection) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(connection, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      return -1;
    }
    return ntohs(address.sin_port);
  }

  // Bytes the client's socket holds unread, as the kernel lists it (the rx_queue of the line whose
  // local port is the client's and whose remote port is ours); 0 once that socket is gone.
  long unreadByClient(int clientPort) const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      if (!(fields >> slot >> local >> remote >> state >> queues)) {
        continue;
      }
      auto portOf = [](const std::string &address) {
        const std::size_t colon = address.rfind(':');
        return colon == std::string::npos ? -1L : std::strtol(address.c_str() + colon + 1, nullptr, 16);
      };
      const std::size_t colon = queues.find(':');
      if (portOf(local) == clientPort && portOf(remote) == port_ && colon != std::string::npos) {
        return std::strtol(queues.c_str() + colon + 1, nullptr, 16);
      }
    }
    return 0;
  }

  // Waits until the client has taken in everything sent so far: all of it acknowledged by the
  // client's side (so it has arrived there) and none of it left unread. False at the deadline or
  // when the connection fails; a client that has closed its end has read all it ever will.
  bool awaitClientRead(int connection, int clientPort, std::chrono::steady_clock::time_point deadline) const {
    while (std::chrono::steady_clock::now() < deadline) {
      int unacknowledged = 0;
      if (::ioctl(connection, SIOCOUTQ, &unacknowledged) != 0) {
        return false;
      }
      if (unacknowledged == 0 && (clientPort < 0 || unreadByClient(clientPort) == 0)) {
        return true;
      }
      // A pause between looks at the kernel's tables; what is awaited is the state, not a time.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void run() {
    int connection = -1;
    while (!stopAccepting_ && connection < 0) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) {
        connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    if (connection < 0) {
      return;
    }
    connected_ = true;
    const int clientPort = peerPort(connection);
    int one = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool open = true;
    for (std::size_t index = 0; index < script_.size(); ++index) {
      const RelayStep &step = script_[index];
      if (!open) {
        break;
      }
      auto deadline = std::chrono::steady_clock::now() + ioLimit;
      std::size_t before = transcript_.size();
      switch (step.kind) {
      case RelayStep::Kind::send:
        if (::send(connection, step.text.data(), step.text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step.text.size())) {
          open = false;
        }
        // What comes next (more of the reply, the end of the connection) goes out only once the
        // client has read this, so that it receives each send on its own.
        if (open && index + 1 < script_.size() && endsTheClientsRead(script_[index + 1].kind)) {
          open = awaitClientRead(connection, clientPort, deadline);
        }
        break;
      case RelayStep::Kind::readLine:
        while (open && transcript_.find('\n', before) == std::string::npos) {
          open = receiveSome(connection, deadline);
        }
        break;
      case RelayStep::Kind::readData:
        while (open && !(transcript_.size() >= 5 && transcript_.compare(transcript_.size() - 5, 5, "\r\n.\r\n") == 0)) {
          open = receiveSome(connection, deadline);
        }
        break;
      case RelayStep::Kind::readBytes:
        while (open && transcript_.size() < before + step.count) {
          open = receiveSome(connection, deadline);
        }
        break;
      case RelayStep::Kind::close:
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        connection = -1;
        open = false;
        break;
      case RelayStep::Kind::reset: {
        linger abrupt{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(connection);
        connection = -1;
        open = false;
        break;
      }
      case RelayStep::Kind::silent:
        while (open) {
          open = receiveSome(connection, deadline);
        }
        break;
      case RelayStep::Kind::run:
        step.action();
        break;
      }
    }
    if (connection >= 0) {
      // Whatever the client still sends (QUIT, say) belongs to the transcript.
      auto deadline = std::chrono::steady_clock::now() + ioLimit;
      while (receiveSome(connection, deadline)) {
      }
      ::close(connection);
    }
  }

  std::vector<RelayStep> script_;
  bool slowReader_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopAccepting_{false};
  bool connected_ = false;
  std::string transcript_;
  std::thread thread_;
};

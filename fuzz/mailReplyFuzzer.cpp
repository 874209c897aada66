// The mail module's reply reader, through a whole sendMail conversation with a relay on a loopback
// port that answers with the input, judged against a plain reading of SMTP replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "kelBaxFuzzSupport.h"
#include "mailMessageFormat.h"
#include "sendmail.h"

namespace {

// The relay: one connection per input; it sends the whole input in pieces of varying sizes, each
// on its own segment, so that replies come split across receives; then it ends its side and reads
// what the client says until the client hangs up.
class scriptedRelay {
public:
  scriptedRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void script(std::string replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_ = std::move(replies);
  }

private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        continue;
      std::string replies;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        replies = replies_;
      }
      const int noDelay = 1;
      ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      std::uint32_t state = static_cast<std::uint32_t>(replies.size());
      std::size_t sent = 0;
      while (sent < replies.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % 64, replies.size() - sent);
        const ssize_t done = ::send(connection, replies.data() + sent, piece, MSG_NOSIGNAL);
        if (done <= 0)
          break;
        sent += static_cast<std::size_t>(done);
      }
      ::shutdown(connection, SHUT_WR);
      char drain[8192];
      while (::recv(connection, drain, sizeof drain, 0) > 0) {
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string replies_;
};

// The outcome sendMail must give for these replies: each reply is its lines up to the first that
// does not begin with three digits and "-"; its first byte must be the digit expected at that step
// (greeting, HELO, MAIL, RCPT, DATA, end of message); input that ends within a reply fails with 8.
// longLine is set when a line the client reads reaches the reader's buffer size: the reader may
// then refuse it with 8 or take it, depending on how its bytes arrive.
int expectedOutcome(std::string_view replies, bool &longLine) {
  longLine = false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char expected : {'2', '2', '2', '2', '3', '2'}) {
    std::string_view line;
    for (;;) {
      const std::size_t end = replies.find('\n');
      line = replies.substr(0, end);
      if (line.size() >= mailLineBufferSize)
        longLine = true;
      if (end == std::string_view::npos)
        return sendMailUnexpectedReply;
      replies.remove_prefix(end + 1);
      if (!(line.size() >= 4 && digit(line[0]) && digit(line[1]) && digit(line[2]) && line[3] == '-'))
        break;
    }
    if ((line.empty() ? '\0' : line[0]) != expected)
      return sendMailUnexpectedReply;
  }
  return sendMailOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Never destroyed: its thread serves until the process ends.
  static scriptedRelay &relay = *[] {
    // A reply that never comes must end the conversation soon, not after the build's bound.
    setenv("KEL_BAX_SMTP_TIMEOUT", "5", 1);
    return new scriptedRelay;
  }();
  const std::string_view replies = kelBaxFuzz::text(data, size);
  relay.script(std::string(replies));
  const int result = sendMail("fuzz.example", "127.0.0.1", relay.port(), "sender@fuzz.example",
                              "recipient@fuzz.example", "Fuzz", "One line.\n.\nAnother line.\n");
  bool longLine = false;
  const int expected = expectedOutcome(replies, longLine);
  if (result != expected && !(longLine && result == sendMailUnexpectedReply))
    kelBaxFuzz::fail("sendMail judged the relay's replies otherwise than a plain reading of them");
  return 0;
}

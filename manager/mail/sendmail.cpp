#include "sendmail.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "mailMessageFormat.h"
#include "smtpRelaySettings.h"

namespace {

// A full send buffer: the two names are one value on Linux, not everywhere.
bool wouldBlock(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

using Clock = std::chrono::steady_clock;

class SocketDescriptor {
public:
  explicit SocketDescriptor(int descriptor) : descriptor_(descriptor) {}
  SocketDescriptor(const SocketDescriptor &) = delete;
  SocketDescriptor &operator=(const SocketDescriptor &) = delete;
  ~SocketDescriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  int get() const { return descriptor_; }

private:
  int descriptor_;
};

class AddressList {
public:
  AddressList() = default;
  AddressList(const AddressList &) = delete;
  AddressList &operator=(const AddressList &) = delete;
  ~AddressList() {
    if (list_ != nullptr) {
      freeaddrinfo(list_);
    }
  }
  addrinfo **out() { return &list_; }
  const addrinfo *first() const { return list_; }

private:
  addrinfo *list_ = nullptr;
};

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    return 0;
  }
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for the event until the deadline; false on timeout or error.
bool waitFor(int descriptor, short event, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{descriptor, event, 0};
    int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

enum class ReplyOutcome { received, failed, closed, malformed };

// One conversation with the relay over a non-blocking socket, so that no step can outlast the
// timeout. Bytes that follow a reply's final line stay for the next reply.
class SmtpConversation {
public:
  SmtpConversation(int descriptor, int timeoutSeconds)
      : descriptor_(descriptor), timeout_(std::chrono::seconds(timeoutSeconds)) {}

  bool connectTo(const sockaddr_in &address) {
    auto deadline = Clock::now() + timeout_;
    if (::connect(descriptor_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
      return true;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
      return false;
    }
    if (!waitFor(descriptor_, POLLOUT, deadline)) {
      return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }

  // Writes all of the text; a relay that takes nothing for the whole timeout fails the write.
  bool writeAll(std::string_view text) {
    while (!text.empty()) {
      // MSG_NOSIGNAL: a relay that has gone away must give an error, not end the process.
      ssize_t written = ::send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL);
      if (written > 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0 && wouldBlock(errno)) {
        if (!waitFor(descriptor_, POLLOUT, Clock::now() + timeout_)) {
          return false;
        }
        continue;
      }
      return false;
    }
    return true;
  }

  // Reads one whole reply: continuation lines ("NNN-") and replies split across receives belong
  // together; the reply ends with its first other line, whose first byte judges it.
  ReplyOutcome receiveReply(char &firstByte) {
    auto deadline = Clock::now() + timeout_;
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = pending_.find('\n')) != std::string::npos) {
        std::string_view line(pending_.data(), lineEnd);
        bool continued = line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == '-';
        firstByte = line.empty() ? '\0' : line[0];
        pending_.erase(0, lineEnd + 1);
        if (!continued) {
          return ReplyOutcome::received;
        }
      }
      if (pending_.size() >= mailLineBufferSize) {
        return ReplyOutcome::malformed;
      }
      if (!waitFor(descriptor_, POLLIN, deadline)) {
        return ReplyOutcome::failed;
      }
      char chunk[mailLineBufferSize];
      ssize_t received = ::recv(descriptor_, chunk, sizeof chunk, 0);
      if (received > 0) {
        pending_.append(chunk, static_cast<std::size_t>(received));
      } else if (received == 0) {
        return ReplyOutcome::closed;
      } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return ReplyOutcome::failed;
      }
    }
  }

  // 0 when a whole reply came and its final line begins with the expected digit.
  int expectReply(char expectedDigit) {
    char firstByte = '\0';
    switch (receiveReply(firstByte)) {
    case ReplyOutcome::received:
      return firstByte == expectedDigit ? sendMailOk : sendMailUnexpectedReply;
    case ReplyOutcome::failed:
      return sendMailTransferFailed;
    case ReplyOutcome::closed:
    case ReplyOutcome::malformed:
      break;
    }
    return sendMailUnexpectedReply;
  }

  int command(std::string_view line, char expectedDigit) {
    if (!writeAll(line)) {
      return sendMailTransferFailed;
    }
    return expectReply(expectedDigit);
  }

private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  int descriptor_;
  std::chrono::seconds timeout_;
  std::string pending_;
};

bool allCharactersIn(const char *text, bool allowAt) {
  if (text == nullptr) {
    return false;
  }
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
    unsigned char c = *p;
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                   c == '_' || (allowAt && c == '@');
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// The name announced when the caller has none: this host's own, never an empty word.
std::string ownHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0' || checkDomain(name) != 0) {
    return "localhost";
  }
  return name;
}

// One command line: verb, argument, end; false when it would not fit the line buffer (its last byte
// kept for the terminating zero it once had), so a cut-off command never reaches the relay.
bool formatCommand(std::string &line, std::string_view verb, const char *argument, std::string_view end) {
  const std::string_view text(argument);
  if (verb.size() + text.size() + end.size() >= mailLineBufferSize) {
    return false;
  }
  line.assign(verb).append(text).append(end);
  return true;
}

std::string_view domainOf(std::string_view address) {
  std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

} // namespace

int checkDomain(const char *domain) { return allCharactersIn(domain, false) ? 0 : sendMailInvalidCharacter; }

int checkEmailAddress(const char *address) { return allCharactersIn(address, true) ? 0 : sendMailInvalidCharacter; }

int sendMail(const char *localDomain, const char *relayHost, int port, const char *senderAddress,
             const char *recipientAddress, const char *subject, const char *body) {
  if (relayHost == nullptr || *relayHost == '\0') {
    return sendMailRelayHostMissing;
  }
  // An empty sender would go out as the null reverse-path of a bounce; an empty recipient names nobody.
  if (senderAddress == nullptr || *senderAddress == '\0') {
    return sendMailBadSender;
  }
  if (recipientAddress == nullptr || *recipientAddress == '\0') {
    return sendMailBadRecipient;
  }
  if (body == nullptr) {
    return sendMailBodyMissing;
  }

  SocketDescriptor socketDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socketDescriptor.get() < 0) {
    return sendMailSocketFailed;
  }

  // Port 0 is what getSmtpRelayPort gives for an unusable setting: nothing can be reached there.
  auto tcpPort = static_cast<std::uint16_t>(static_cast<unsigned int>(port) & 0xFFFFu);
  if (tcpPort == 0) {
    return sendMailConnectFailed;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  AddressList addresses;
  if (::getaddrinfo(relayHost, nullptr, &hints, addresses.out()) != 0 || addresses.first() == nullptr ||
      addresses.first()->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in))) {
    return sendMailConnectFailed;
  }
  sockaddr_in relayAddress{};
  std::memcpy(&relayAddress, addresses.first()->ai_addr, sizeof relayAddress);
  relayAddress.sin_port = htons(tcpPort);

  SmtpConversation conversation(socketDescriptor.get(), getSmtpTimeoutSeconds());
  if (!conversation.connectTo(relayAddress)) {
    return sendMailConnectFailed;
  }

  if (int result = conversation.expectReply('2'); result != 0) {
    return result;
  }

  std::string heloName = localDomain != nullptr && *localDomain != '\0' ? localDomain : ownHostName();
  std::string line;
  if (checkDomain(heloName.c_str()) != 0 || !formatCommand(line, "HELO ", heloName.c_str(), "\r\n")) {
    return sendMailBadLocalDomain;
  }
  if (int result = conversation.command(line, '2'); result != 0) {
    return result;
  }

  if (checkEmailAddress(senderAddress) != 0 || !formatCommand(line, "MAIL FROM:<", senderAddress, ">\r\n")) {
    return sendMailBadSender;
  }
  if (int result = conversation.command(line, '2'); result != 0) {
    return result;
  }

  if (checkEmailAddress(recipientAddress) != 0) {
    return sendMailBadRecipient;
  }
  // A formatting failure counts as 2 here as well, like that of every line after HELO.
  if (!formatCommand(line, "RCPT TO:<", recipientAddress, ">\r\n")) {
    return sendMailBadSender;
  }
  if (int result = conversation.command(line, '2'); result != 0) {
    return result;
  }

  if (int result = conversation.command("DATA\r\n", '3'); result != 0) {
    return result;
  }

  std::string_view sender(senderAddress);
  std::string_view messageIdDomain = domainOf(sender);
  std::string headerBlock;
  if (!formatMailHeaderBlock(
          headerBlock, sender, recipientAddress, subject != nullptr ? subject : "", formatMailDate(std::time(nullptr)),
          makeMailMessageId(messageIdDomain.empty() ? std::string_view(heloName) : messageIdDomain))) {
    return sendMailBadSender;
  }
  std::string encodedBody = encodeMailBody(body);
  struct wipeOnExit {
    std::string &text;
    ~wipeOnExit() { explicit_bzero(text.data(), text.size()); }
  } encodedBodyWiper{encodedBody};
  if (!conversation.writeAll(headerBlock) || !conversation.writeAll("\r\n") || !conversation.writeAll(encodedBody)) {
    return sendMailTransferFailed;
  }
  if (int result = conversation.command(mailEndMarker(encodedBody), '2'); result != 0) {
    return result;
  }

  // The message is accepted; the reply to QUIT changes nothing, so it is not awaited.
  (void)conversation.writeAll("QUIT\r\n");
  return sendMailOk;
}

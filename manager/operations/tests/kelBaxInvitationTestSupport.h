// What the tests of adding, inviting, accepting, rejecting and password changes add to the common
// operations support: invitation lines and texts, a fixed clock, and a relay that only looks at the
// data directory at the moment an operation starts its mail.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kelBaxAddUser.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxStoreLock.h"

namespace kelBaxInvitationTest {

inline std::string invitationLine(std::uint64_t id, const std::string &encoding, std::uint64_t expirationTime) {
  return std::to_string(id) + ":" + encoding + ":" + std::to_string(expirationTime) + "\n";
}

// The invitation text written out independently of the operation; "\xF6", "\xE4" and "\xFC" are
// the single ISO-8859-1 bytes of o, a and u with diaeresis.
inline std::string invitationBody(const std::string &temporaryPassword, const std::string &nickname) {
  return "Hello,\nYou have been invited to our system. If you want to join us, click in the following link.\n"
         "Your temp password is " +
         temporaryPassword +
         " and it's valid for 72 hours.\n\n"
         "Ola,\nVoce foi convidado para o nosso sistema. Se voce deseja juntar-se a nos, clique no link abaixo.\n"
         "Sua senha temporaria e " +
         temporaryPassword +
         " e e valida por 72 horas.\n\n"
         "Hallo,\nSie wurden zu unserem System eingeladen. Wenn Sie sich uns anschliessen m\xF6"
         "chten, klicken Sie "
         "auf den folgenden Link.\nIhr Tempor\xE4"
         "res Passwort ist " +
         temporaryPassword +
         " und es ist 72 Stunden lang g\xFC"
         "ltig.\n\n" +
         std::string(kelBaxWebBaseUrl) + "CGIs/kelBaxAcceptInvite.cgi?user=" + nickname;
}

// The 16 characters after the English announcement of the temporary password ("" if absent).
inline std::string temporaryPasswordOf(const std::string &body) {
  const std::string marker = "Your temp password is ";
  const std::size_t start = body.find(marker);
  if (start == std::string::npos || body.size() < start + marker.size() + 16)
    return "";
  return body.substr(start + marker.size(), 16);
}

// A relay that accepts one connection, notes whether the store's lock is free and what the data
// files hold at that moment, and hangs up without a greeting (so the mail fails).
class lockProbeRelay {
public:
  lockProbeRelay(std::filesystem::path directory, std::vector<std::string> files)
      : directory_(std::move(directory)), files_(std::move(files)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("lockProbeRelay: cannot listen");
    port_ = ntohs(address.sin_port);
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(port_).c_str(), 1);
    // The worker must be past its start before the test forks: a thread that is still setting
    // itself up may hold the allocator's lock, which a forked child would then wait for forever.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    worker_ = std::thread([this, &started] {
      started.set_value();
      serve();
    });
    running.wait();
  }
  lockProbeRelay(const lockProbeRelay &) = delete;
  lockProbeRelay &operator=(const lockProbeRelay &) = delete;
  ~lockProbeRelay() {
    finish();
    close(listener_);
  }

  // To be asked once the operation has returned.
  bool connected() {
    finish();
    return connected_;
  }
  bool lockWasFree() {
    finish();
    return lockWasFree_;
  }
  const std::vector<std::string> &contents() {
    finish();
    return contents_;
  }

private:
  void finish() {
    // Unblocks accept when no operation ever connected.
    shutdown(listener_, SHUT_RDWR);
    if (worker_.joinable())
      worker_.join();
  }

  void serve() {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      return;
    connected_ = true;
    const std::filesystem::path lockFile = directory_ / kelBaxStoreLockFileName;
    // The operation has made the lock file by the time it mails; a missing one counts as not free.
    lockWasFree_ = std::filesystem::exists(lockFile) && kelBaxOperationsTest::lockIsFree(lockFile);
    for (const std::string &file : files_) {
      std::ifstream in(directory_ / file, std::ios::binary);
      contents_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    close(connection);
  }

  std::filesystem::path directory_;
  std::vector<std::string> files_;
  int listener_ = -1;
  int port_ = 0;
  std::thread worker_;
  bool connected_ = false;
  bool lockWasFree_ = false;
  std::vector<std::string> contents_;
};

inline std::uint64_t fixedNow = 0;
inline std::uint64_t fixedClock() { return fixedNow; }

} // namespace kelBaxInvitationTest

// The operations fixture with the invitation clock set to a fixed second, and put back after.
class kelBaxInvitationFixture : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    kelBaxInvitationTest::fixedNow = 1700000000;
    KelBaxSetInvitationClock(kelBaxInvitationTest::fixedClock);
  }
  void TearDown() override {
    KelBaxSetInvitationClock(nullptr);
    kelBaxOperationsFixture::TearDown();
  }

  static kelBaxUserDataType newAccount(const std::string &nickname, const std::string &password, std::uint64_t profile,
                                       const std::string &name, const std::string &email) {
    kelBaxUserDataType user;
    user.nickname = nickname;
    user.password = password;
    user.profile = profile;
    user.name = name;
    user.email = email;
    return user;
  }
};

// What the tests of adding, inviting, accepting, rejecting and password changes add to the common
// operations support: invitation lines and texts, a fixed clock, and a relay that only looks at the
// data directory at the moment an operation starts its mail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelBaxAddUser.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxStoreLock.h"
#include "kelBaxTestScriptedRelay.h"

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
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(relay_.port()).c_str(), 1);
  }

  // To be asked once the operation has returned.
  bool connected() { return relay_.wasConnected(); }
  bool lockWasFree() {
    relay_.wasConnected();
    return lockWasFree_;
  }
  const std::vector<std::string> &contents() {
    relay_.wasConnected();
    return contents_;
  }

private:
  void probe() {
    const std::filesystem::path lockFile = directory_ / kelBaxStoreLockFileName;
    // The operation has made the lock file by the time it mails; a missing one counts as not free.
    lockWasFree_ = std::filesystem::exists(lockFile) && kelBaxOperationsTest::lockIsFree(lockFile);
    for (const std::string &file : files_) {
      std::ifstream in(directory_ / file, std::ios::binary);
      contents_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }

  std::filesystem::path directory_;
  std::vector<std::string> files_;
  bool lockWasFree_ = false;
  std::vector<std::string> contents_;
  // Last, so that it starts once everything its probe uses is there and stops before that goes.
  ScriptedRelay relay_{{relayRun([this] { probe(); }), relayClose()}};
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
    KelBaxSetClock(kelBaxInvitationTest::fixedClock);
  }
  void TearDown() override {
    KelBaxSetClock(nullptr);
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

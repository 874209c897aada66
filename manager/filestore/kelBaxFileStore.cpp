#include "kelBaxFileStore.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <iterator>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "kelBaxDataFileLines.h"
#include "kelBaxDescriptor.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxPasswordResets.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"
#include "kelBaxUsersFileScan.h"

namespace {

using fileIdentity = kelBaxStagedContent::fileIdentity;

std::optional<fileIdentity> identityOf(int descriptor) {
  fileIdentity identity;
  if (descriptor < 0 || !KelBaxIdentifyFile(descriptor, &identity))
    return std::nullopt;
  return identity;
}

// Where the last lookup by nickname of this process found its account. The login and the operation
// after it look up the same caller: the second lookup goes straight to the line, whose earlier lines
// the first one has read and checked already.
struct foundAccount {
  std::string fileName;
  fileIdentity file;
  std::string nickname;
  std::uint64_t offset = 0;
};
std::optional<foundAccount> lastFound;

// The first account that match accepts, reading no further than it.
template <class Match>
kelBaxErrorType findUser(kelBaxUsersFileReader &reader, const Match &match, kelBaxUserDataType *account, bool *found) {
  for (;;) {
    kelBaxUserLineView line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&line, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      return kelBaxOk;
    if (match(line)) {
      KelBaxCopyUserLineView(line, account);
      *found = true;
      return kelBaxOk;
    }
  }
}

template <class Match>
kelBaxErrorType findUser(const kelBaxConfigurationOptionsType &configuration, const Match &match,
                         kelBaxUserDataType *account, bool *found) {
  if (account == nullptr || found == nullptr)
    return kelBaxNullPointer;
  *found = false;
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(&configuration); code != kelBaxOk)
    return code;
  return findUser(reader, match, account, found);
}

kelBaxErrorType findUserByNickname(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                   kelBaxUserDataType *account, bool *found) {
  if (account == nullptr || found == nullptr)
    return kelBaxNullPointer;
  *found = false;
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(&configuration); code != kelBaxOk)
    return code;
  const std::optional<fileIdentity> file = identityOf(reader.descriptor());
  const auto matches = [nickname](const kelBaxUserLineView &line) { return line.nickname == nickname; };
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(&configuration, &fileName); code != kelBaxOk)
    return code;
  if (file && lastFound && lastFound->fileName == fileName && KelBaxSameFileUnchanged(lastFound->file, *file) &&
      lastFound->nickname == nickname) {
    if (reader.seek(lastFound->offset) == kelBaxOk) {
      kelBaxUserLineView line;
      bool atEnd = false;
      if (reader.next(&line, &atEnd) == kelBaxOk && !atEnd && matches(line)) {
        KelBaxCopyUserLineView(line, account);
        *found = true;
        return kelBaxOk;
      }
    }
    if (const kelBaxErrorType code = reader.rewind(); code != kelBaxOk)
      return code;
  }
  if (const kelBaxErrorType code = findUser(reader, matches, account, found); code != kelBaxOk || !*found)
    return code;
  if (file)
    lastFound = foundAccount{std::move(fileName), *file, std::string(nickname), reader.lineOffset()};
  return kelBaxOk;
}

// Where the id rule puts a new account, the accounts added already in the same change counting as
// present: its id, the account it goes before (none: after the last), and the conflict of its
// nickname (49) or e-mail address (50) with an account there, nickname first on the same account.
struct placeOfAddition {
  std::uint64_t userId = 0;
  std::optional<std::uint64_t> before;
  kelBaxErrorType conflict = kelBaxOk;
};

kelBaxErrorType placeAddition(const kelBaxConfigurationOptionsType &configuration,
                              const std::vector<kelBaxUserDataType> &added, const kelBaxUserDataType *record,
                              placeOfAddition *place) {
  std::set<std::uint64_t> addedIds;
  for (const kelBaxUserDataType &account : added) {
    addedIds.insert(account.userId);
    if (record != nullptr && place->conflict == kelBaxOk) {
      if (account.nickname == record->nickname)
        place->conflict = kelBaxNicknameAlreadyExists;
      else if (account.email == record->email)
        place->conflict = kelBaxEmailAlreadyExists;
    }
  }
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(&configuration); code != kelBaxOk)
    return code;
  bool gapFound = false;
  bool any = false;
  std::uint64_t previous = 0;
  for (;;) {
    kelBaxUserLineView line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&line, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    if (record != nullptr && place->conflict == kelBaxOk) {
      if (line.nickname == record->nickname)
        place->conflict = kelBaxNicknameAlreadyExists;
      else if (line.email == record->email)
        place->conflict = kelBaxEmailAlreadyExists;
    }
    if (!gapFound && any) {
      while (line.userId != previous + 1 && addedIds.contains(previous + 1))
        ++previous;
      if (line.userId != previous + 1) {
        place->userId = previous + 1;
        place->before = line.userId;
        gapFound = true;
      }
    }
    if (!gapFound) {
      previous = line.userId;
      any = true;
    }
  }
  if (!gapFound) {
    std::uint64_t next = any ? previous + 1 : 0;
    while (addedIds.contains(next))
      ++next;
    place->userId = next;
    place->before.reset();
  }
  return kelBaxOk;
}

// The checks of invariant 6: a record whose file content would not read back as itself gives 30.
kelBaxErrorType checkUser(const kelBaxUserDataType &account) {
  std::string content;
  return KelBaxBuildUsersFileContent({account}, false, &content);
}

// Each small file's content for its records, the way its writers have always made it.
kelBaxErrorType formatInvitations(const std::vector<kelBaxInvitationDataType> &list, std::string *content) {
  return KelBaxBuildInvitationsFileContent(list, true, content);
}
kelBaxErrorType formatLockedUsers(const std::vector<kelBaxLockedUserDataType> &list, std::string *content) {
  *content = KelBaxFormatLockedUsersFile(list);
  return kelBaxOk;
}
kelBaxErrorType formatEmailChanges(const std::vector<kelBaxEmailChangeDataType> &list, std::string *content) {
  return KelBaxFormatEmailChangesFile(list, content);
}

// What the choice of a new account's nickname learnt of the users file, for the addition of that
// nickname and address that follows it: the read itself (its file kept open) and what it looked for.
class fileAdditionPreparation final : public kelBaxAdditionPreparation {
public:
  kelBaxUsersFileScan scan;
  std::string nickname;
  std::string email;
  std::vector<std::string> candidates;
  std::size_t chosen = 0;
};

// Whether the users file is not there: only its absence makes a store new, never a file that cannot
// be read.
kelBaxErrorType usersFileMissing(const kelBaxConfigurationOptionsType &configuration, bool *missing) {
  if (missing == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(&configuration, &fileName); code != kelBaxOk)
    return code;
  *missing = access(fileName.c_str(), F_OK) != 0 && errno == ENOENT;
  return kelBaxOk;
}

// The reads of snapshots and changes alike.
template <class Base> class fileReading : public Base {
public:
  kelBaxErrorType userByNickname(std::string_view nickname, kelBaxUserDataType *account, bool *found) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return this->settle(findUserByNickname(*configuration_, nickname, account, found));
  }
  kelBaxErrorType userByEmail(std::string_view email, kelBaxUserDataType *account, bool *found) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return this->settle(findUser(
        *configuration_, [email](const kelBaxUserLineView &line) { return line.email == email; }, account, found));
  }
  kelBaxErrorType userById(std::uint64_t userId, kelBaxUserDataType *account, bool *found) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return this->settle(findUser(
        *configuration_, [userId](const kelBaxUserLineView &line) { return line.userId == userId; }, account, found));
  }
  kelBaxErrorType lowestFreeUserId(std::uint64_t *userId) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (userId == nullptr)
      return this->settle(kelBaxNullPointer);
    placeOfAddition place;
    if (const kelBaxErrorType code = placeAddition(*configuration_, {}, nullptr, &place); code != kelBaxOk)
      return this->settle(code);
    *userId = place.userId;
    return kelBaxOk;
  }
  kelBaxErrorType visitUsers(kelBaxUserVisitor &visitor) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return this->settle(KelBaxVisitUsers(configuration_, visitor));
  }
  // One streaming read of the users file, which the preparation keeps open with what it learnt.
  kelBaxErrorType freeNickname(const std::vector<std::string> &candidates, const std::string *email,
                               std::size_t *chosen, std::unique_ptr<kelBaxAdditionPreparation> *preparation) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (chosen == nullptr)
      return this->settle(kelBaxNullPointer);
    if (preparation != nullptr)
      preparation->reset();
    auto prepared = std::make_unique<fileAdditionPreparation>();
    if (const kelBaxErrorType code = prepared->scan.open(configuration_); code != kelBaxOk)
      return this->settle(code);
    std::optional<std::string_view> address;
    if (email != nullptr)
      address = *email;
    if (const kelBaxErrorType code = prepared->scan.read(candidates, address, false); code != kelBaxOk)
      return this->settle(code);
    std::size_t free = 0;
    while (free < candidates.size() && prepared->scan.nicknameAt(free) != kelBaxUsersFileScan::kelBaxNotFound)
      ++free;
    *chosen = free;
    if (preparation != nullptr && email != nullptr && free < candidates.size()) {
      prepared->nickname = candidates[free];
      prepared->email = *email;
      prepared->candidates = candidates;
      prepared->chosen = free;
      *preparation = std::move(prepared);
    }
    return kelBaxOk;
  }
  kelBaxErrorType isNew(bool *fresh) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return this->settle(usersFileMissing(*configuration_, fresh));
  }

  // A missing invitations file holds none.
  kelBaxErrorType invitations(std::vector<kelBaxInvitationDataType> *list) override {
    return read(list, [this](auto *into) {
      std::string fileName;
      if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(configuration_, &fileName); code != kelBaxOk)
        return code;
      bool missing = false;
      return KelBaxReadRecordFile<kelBaxInvitationDataType>(fileName, KelBaxParseInvitationLine, into, &missing);
    });
  }
  kelBaxErrorType requests(std::vector<kelBaxRequestDataType> *list) override {
    return read(list, [this](auto *into) { return KelBaxGetRequestList(into, configuration_); });
  }
  kelBaxErrorType lockedUsers(std::vector<kelBaxLockedUserDataType> *list) override {
    return read(list, [this](auto *into) { return KelBaxGetLockedUsers(into, configuration_); });
  }
  kelBaxErrorType emailChanges(std::vector<kelBaxEmailChangeDataType> *list) override {
    return read(list, [this](auto *into) { return KelBaxGetEmailChanges(into, configuration_); });
  }
  kelBaxErrorType failedLogins(std::vector<kelBaxFailedLoginDataType> *list) override {
    return read(list, [this](auto *into) { return KelBaxGetFailedLogins(into, configuration_); });
  }
  // A missing resets file holds none.
  kelBaxErrorType passwordResets(std::vector<kelBaxPasswordResetDataType> *list) override {
    return read(list, [this](auto *into) { return KelBaxGetPasswordResets(into, configuration_); });
  }

protected:
  explicit fileReading(const kelBaxConfigurationOptionsType &configuration) : configuration_(&configuration) {}

  template <class Record, class Reader> kelBaxErrorType read(std::vector<Record> *list, const Reader &reader) {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (list == nullptr)
      return this->settle(kelBaxNullPointer);
    return this->settle(reader(list));
  }

  const kelBaxConfigurationOptionsType *configuration_;
};

class fileSnapshot final : public fileReading<kelBaxStoreSnapshot> {
public:
  explicit fileSnapshot(const kelBaxConfigurationOptionsType &configuration)
      : fileReading(configuration), lock_(std::in_place, &configuration) {}
  kelBaxErrorType code() const noexcept { return lock_->code(); }
  void close() noexcept override {
    lock_.reset();
    markClosed();
  }

private:
  std::optional<kelBaxStoreReadLock> lock_;
};

// One small collection of a change: read at its first stage, changed in memory, written whole.
template <class Record> struct stagedCollection {
  bool loaded = false;
  bool changed = false;
  std::vector<Record> records;
};

class fileChange final : public fileReading<kelBaxStoreChange> {
public:
  explicit fileChange(const kelBaxConfigurationOptionsType &configuration) : fileReading(configuration) {}

  kelBaxErrorType open() { return transaction_.open(configuration_); }

  kelBaxErrorType addUser(kelBaxUserDataType *account) override { return addPreparedUser(account, nullptr); }

  kelBaxErrorType addPreparedUser(kelBaxUserDataType *account, const kelBaxAdditionPreparation *preparation) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (account == nullptr)
      return settle(kelBaxNullPointer);
    kelBaxErrorType code = placeOne(*account, dynamic_cast<const fileAdditionPreparation *>(preparation));
    if (code == kelBaxOk)
      code = dropLeftovers({account->userId});
    return settle(code);
  }

  // Additions from one read of the accounts (registration, import).
  // The read that places them is kept for the commit, which then reads the users file no more.
  kelBaxErrorType addUsers(std::vector<kelBaxUserDataType> *accounts, kelBaxAdditionType *asked) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (accounts == nullptr || asked == nullptr)
      return settle(kelBaxNullPointer);
    const bool highest = asked->idRule == kelBaxHighestFreeIdOfFirstGap;
    if (highest && (accounts->size() != 1 || !added_.empty()))
      return settle(kelBaxNullPointer);
    asked->conflicts.assign(accounts->size(), kelBaxOk);

    std::set<std::string_view> wantedNicknames;
    std::set<std::string_view> wantedEmails;
    for (const kelBaxUserDataType &account : *accounts) {
      wantedNicknames.insert(account.nickname);
      wantedEmails.insert(account.email);
    }
    std::set<std::string> heldNicknames;
    std::set<std::string> heldEmails;
    std::set<std::uint64_t> addedIds;
    for (const addition &each : added_) {
      addedIds.insert(each.record.userId);
      heldNicknames.insert(each.record.nickname);
      heldEmails.insert(each.record.email);
    }
    bool friendFound = false;
    bool any = false;
    std::uint64_t previous = 0;
    std::size_t remaining = accounts->size();
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> places;
    // Where each goes among the accounts the read keeps: a file with an id twice has two of them.
    std::vector<std::size_t> positions;
    std::size_t kept = 0;
    auto users = std::make_unique<kelBaxUsersFileRewrite>();
    const kelBaxErrorType read = users->read(configuration_, [&](std::size_t index, const kelBaxUserLineView &line) {
      if (wantedNicknames.contains(line.nickname))
        heldNicknames.emplace(line.nickname);
      if (wantedEmails.contains(line.email))
        heldEmails.emplace(line.email);
      // A later account with the address replaces an earlier one.
      if (asked->findFriend && line.email == asked->friendEmail) {
        KelBaxCopyUserLineView(line, &asked->friendAccount);
        friendFound = true;
      }
      bool before = false;
      if (highest) {
        // The first account's own id is never taken for a gap, nor an id that goes down.
        if (remaining > 0 && index > 0 && line.userId > previous && line.userId - previous > 1) {
          places.emplace_back(line.userId - 1, line.userId);
          positions.push_back(kept);
          remaining = 0;
          before = true;
        }
      } else {
        // As additions one after another: any id other than the next one is a break.
        for (; remaining > 0 && any && line.userId != previous + 1; ++previous)
          if (!addedIds.contains(previous + 1)) {
            places.emplace_back(previous + 1, line.userId);
            positions.push_back(kept);
            --remaining;
            before = true;
          }
      }
      previous = line.userId;
      any = true;
      kept += before ? 1 : 0;
      return before;
    });
    if (read != kelBaxOk)
      return settle(read);
    if (highest && !any)
      return settle(kelBaxSystemNotConfigured);
    for (std::uint64_t next = any ? previous + 1 : 0; remaining > 0; ++next)
      if (!addedIds.contains(next)) {
        places.emplace_back(next, std::nullopt);
        positions.push_back(kept);
        --remaining;
      }

    asked->conflicts = KelBaxAdditionConflicts(*accounts, asked->uniqueEmails, heldNicknames, heldEmails);
    for (const kelBaxErrorType conflict : asked->conflicts)
      if (conflict != kelBaxOk)
        return settle(conflict);
    if (asked->findFriend && !friendFound)
      return settle(kelBaxUserNotFound);
    std::vector<kelBaxUserDataType> records(*accounts);
    std::set<std::uint64_t> newIds;
    for (std::size_t at = 0; at < records.size(); ++at) {
      records[at].userId = places[at].first;
      newIds.insert(places[at].first);
      if (const kelBaxErrorType code = checkUser(records[at]); code != kelBaxOk)
        return settle(code);
    }
    if (asked->checkOnly || records.empty())
      return kelBaxOk;
    if (const kelBaxErrorType code = dropLeftovers(newIds); code != kelBaxOk)
      return settle(code);

    const bool first = added_.empty();
    for (std::size_t at = 0; at < records.size(); ++at) {
      (*accounts)[at].userId = records[at].userId;
      added_.push_back({std::move(records[at]), places[at].second});
    }
    otherUserStage_ = true;
    if (first) {
      additionsRead_ = std::move(users);
      readPositions_ = std::move(positions);
    }
    return kelBaxOk;
  }

  kelBaxErrorType updateUser(const kelBaxUserDataType &account) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = checkUser(account); code != kelBaxOk)
      return settle(code);
    KelBaxCopyStoredUserFields(account, &updated_[account.userId]);
    otherUserStage_ = true;
    return kelBaxOk;
  }

  kelBaxErrorType removeUser(std::uint64_t userId, bool withdrawn) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    removed_.insert(userId);
    (withdrawn ? withdrawal_ : otherUserStage_) = true;
    return kelBaxOk;
  }

  kelBaxErrorType putInvitation(const kelBaxInvitationDataType &invitation) override {
    return put(invitations_, invitation, formatInvitations);
  }
  kelBaxErrorType removeInvitation(std::uint64_t userId) override { return remove(invitations_, userId); }
  kelBaxErrorType putRequest(const kelBaxRequestDataType &request) override {
    return put(requests_, request, KelBaxBuildRequestsFileContent);
  }
  kelBaxErrorType removeRequest(std::uint64_t userId) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return settle(dropRequests({userId}));
  }
  kelBaxErrorType putLockedUser(const kelBaxLockedUserDataType &locked) override {
    return put(locked_, locked, formatLockedUsers);
  }
  kelBaxErrorType removeLockedUser(std::uint64_t userId) override { return remove(locked_, userId); }
  kelBaxErrorType putEmailChange(const kelBaxEmailChangeDataType &change) override {
    return put(emailChanges_, change, formatEmailChanges);
  }
  kelBaxErrorType removeEmailChange(std::uint64_t userId) override { return remove(emailChanges_, userId); }

  kelBaxErrorType addFailedLogin(const kelBaxFailedLoginDataType &failure) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = load(failedLogins_); code != kelBaxOk)
      return settle(code);
    std::string content;
    if (const kelBaxErrorType code = KelBaxFormatFailedLoginsFile({failure}, &content); code != kelBaxOk)
      return settle(code);
    failedLogins_.records.push_back(failure);
    failedLogins_.changed = true;
    return kelBaxOk;
  }
  kelBaxErrorType pruneFailedLogins(std::uint64_t now, std::uint64_t windowSeconds) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = load(failedLogins_); code != kelBaxOk)
      return settle(code);
    const std::size_t before = failedLogins_.records.size();
    KelBaxPruneFailedLogins(failedLogins_.records, now, windowSeconds);
    failedLogins_.changed = failedLogins_.changed || failedLogins_.records.size() != before;
    return kelBaxOk;
  }

  kelBaxErrorType putPasswordReset(const kelBaxPasswordResetDataType &reset) override {
    return put(passwordResets_, reset, KelBaxFormatPasswordResetsFile);
  }
  kelBaxErrorType removePasswordReset(std::uint64_t userId) override { return remove(passwordResets_, userId); }
  kelBaxErrorType prunePasswordResets(std::uint64_t now, std::uint64_t keptAfterExpiry) override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = load(passwordResets_); code != kelBaxOk)
      return settle(code);
    std::erase_if(passwordResets_.records, [&](const kelBaxPasswordResetDataType &reset) {
      return reset.expirationTime < now && now - reset.expirationTime > keptAfterExpiry;
    });
    // Written whatever went: the commit must not tell what the request found.
    passwordResets_.changed = true;
    return kelBaxOk;
  }

  kelBaxErrorType commit() override {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = stageAll(); code != kelBaxOk)
      return settle(code);
    if (const kelBaxErrorType code = transaction_.commit(); code != kelBaxOk)
      return settle(code);
    markCommitted();
    return kelBaxOk;
  }

  void close() noexcept override {
    transaction_.close();
    markClosed();
  }

private:
  struct addition {
    kelBaxUserDataType record;
    std::optional<std::uint64_t> before;
  };

  // One account among the others: the first account stage of the change decides from one pass over
  // the file, which the commit then copies from; any later one reads the file as a whole rewrite
  // needs it.
  kelBaxErrorType placeOne(kelBaxUserDataType &account, const fileAdditionPreparation *preparation) {
    if (added_.empty() && updated_.empty() && removed_.empty())
      return addByOnePass(account, preparation);
    placeOfAddition place;
    if (const kelBaxErrorType code = placeAddition(*configuration_, addedRecords(), &account, &place); code != kelBaxOk)
      return code;
    if (place.conflict != kelBaxOk)
      return place.conflict;
    kelBaxUserDataType record = account;
    record.userId = place.userId;
    if (const kelBaxErrorType code = checkUser(record); code != kelBaxOk)
      return code;
    account.userId = place.userId;
    added_.push_back({std::move(record), place.before});
    otherUserStage_ = true;
    return kelBaxOk;
  }

  // The addition from one read of the users file: the preparation's, when the file is still the
  // one it read (nothing else can write it while the change holds the lock), else one of the
  // change's own, from where the file differs when it only grew past what the preparation knew. A
  // users file that is not there gets the single line of the first account, id 0.
  kelBaxErrorType addByOnePass(kelBaxUserDataType &account, const fileAdditionPreparation *preparation) {
    const bool prepared =
        preparation != nullptr && preparation->nickname == account.nickname && preparation->email == account.email;
    const bool planned = prepared && preparation->scan.stillCurrent();
    if (!planned) {
      ownScan_ = std::make_unique<kelBaxUsersFileScan>();
      bool missing = false;
      const kelBaxErrorType opened = ownScan_->open(configuration_, &missing);
      if (missing)
        return addFirstAccount(account);
      if (opened != kelBaxOk)
        return opened;
      // A failed read's code comes back through the verdict.
      if (prepared)
        static_cast<void>(ownScan_->readAfter(preparation->scan, preparation->candidates, account.email));
      else
        static_cast<void>(ownScan_->read({account.nickname}, account.email, true));
    }
    const kelBaxUsersFileScan &scan = planned ? preparation->scan : *ownScan_;
    if (const kelBaxErrorType code = scan.additionVerdict(prepared ? preparation->chosen : 0); code != kelBaxOk)
      return code;
    kelBaxUserDataType record;
    KelBaxCopyStoredUserFields(account, &record);
    record.userId = scan.newId();
    if (const kelBaxErrorType code = checkUser(record); code != kelBaxOk)
      return code;
    kelBaxStagedContent content;
    if (const kelBaxErrorType code = scan.additionContent(record, &content); code != kelBaxOk)
      return code;
    return keepPassAddition(account, std::move(record), std::move(content));
  }

  kelBaxErrorType addFirstAccount(kelBaxUserDataType &account) {
    kelBaxUserDataType record;
    KelBaxCopyStoredUserFields(account, &record);
    record.userId = 0;
    std::string first;
    if (const kelBaxErrorType code = KelBaxBuildUsersFileContent({record}, false, &first); code != kelBaxOk)
      return code;
    firstUsersFile_ = true;
    return keepPassAddition(account, std::move(record), kelBaxStagedContent(std::move(first)));
  }

  kelBaxErrorType keepPassAddition(kelBaxUserDataType &account, kelBaxUserDataType record,
                                   kelBaxStagedContent content) {
    account.userId = record.userId;
    added_.push_back({std::move(record), std::nullopt});
    passContent_ = std::move(content);
    otherUserStage_ = true;
    return kelBaxOk;
  }

  // Whether the users file's stage is the one addition's content, as its pass made it.
  bool onlyPassAddition() const {
    return passContent_.has_value() && added_.size() == 1 && updated_.empty() && removed_.empty();
  }

  // The place of the pass's addition among the lines, for a rewrite that has more to do.
  kelBaxErrorType placePassAddition() {
    if (!passContent_)
      return kelBaxOk;
    if (firstUsersFile_)
      return kelBaxCouldNotOpenFile;
    placeOfAddition place;
    if (const kelBaxErrorType code = placeAddition(*configuration_, {}, nullptr, &place); code != kelBaxOk)
      return code;
    added_.front().before = place.before;
    passContent_.reset();
    return kelBaxOk;
  }

  std::vector<kelBaxUserDataType> addedRecords() const {
    std::vector<kelBaxUserDataType> records;
    for (const addition &each : added_)
      records.push_back(each.record);
    return records;
  }

  kelBaxErrorType load(stagedCollection<kelBaxInvitationDataType> &collection) {
    if (collection.loaded)
      return kelBaxOk;
    std::string fileName;
    if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(configuration_, &fileName); code != kelBaxOk)
      return code;
    bool missing = false;
    if (const kelBaxErrorType code = KelBaxReadWholeFile(fileName, &invitationsContent_, &missing);
        code != kelBaxOk && !missing)
      return code;
    // A file that is not there holds no invitation yet.
    if (!missing)
      if (const kelBaxErrorType code = KelBaxGetInvitationList(&collection.records, configuration_); code != kelBaxOk)
        return code;
    collection.loaded = true;
    return kelBaxOk;
  }
  kelBaxErrorType load(stagedCollection<kelBaxRequestDataType> &collection) {
    return loadWith(collection, [this](auto *into) { return KelBaxGetRequestList(into, configuration_); });
  }
  kelBaxErrorType load(stagedCollection<kelBaxLockedUserDataType> &collection) {
    return loadWith(collection, [this](auto *into) { return KelBaxGetLockedUsers(into, configuration_); });
  }
  kelBaxErrorType load(stagedCollection<kelBaxEmailChangeDataType> &collection) {
    return loadWith(collection, [this](auto *into) { return KelBaxGetEmailChanges(into, configuration_); });
  }
  kelBaxErrorType load(stagedCollection<kelBaxFailedLoginDataType> &collection) {
    return loadWith(collection, [this](auto *into) { return KelBaxGetFailedLogins(into, configuration_); });
  }
  kelBaxErrorType load(stagedCollection<kelBaxPasswordResetDataType> &collection) {
    return loadWith(collection, [this](auto *into) { return KelBaxGetPasswordResets(into, configuration_); });
  }
  template <class Record, class Reader>
  kelBaxErrorType loadWith(stagedCollection<Record> &collection, const Reader &reader) {
    if (collection.loaded)
      return kelBaxOk;
    if (const kelBaxErrorType code = reader(&collection.records); code != kelBaxOk)
      return code;
    collection.loaded = true;
    return kelBaxOk;
  }

  // format checks that the record reads back as itself (invariant 6).
  template <class Record, class Format>
  kelBaxErrorType put(stagedCollection<Record> &collection, const Record &record, const Format &format) {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    std::string scratch;
    if (const kelBaxErrorType code = format(std::vector<Record>{record}, &scratch); code != kelBaxOk)
      return settle(code);
    if (const kelBaxErrorType code = load(collection); code != kelBaxOk)
      return settle(code);
    const auto same = std::find_if(collection.records.begin(), collection.records.end(),
                                   [&record](const Record &filed) { return filed.userId == record.userId; });
    if (same != collection.records.end()) {
      // The record keeps the place of the first one of its id; any other of that id goes.
      *same = record;
      collection.records.erase(std::remove_if(std::next(same), collection.records.end(),
                                              [&record](const Record &filed) { return filed.userId == record.userId; }),
                               collection.records.end());
      onlyAppended(collection, false);
    } else {
      collection.records.push_back(record);
      appended(collection, record);
    }
    collection.changed = true;
    return kelBaxOk;
  }

  template <class Record> kelBaxErrorType remove(stagedCollection<Record> &collection, std::uint64_t userId) {
    if (const kelBaxErrorType code = this->admit(); code != kelBaxOk)
      return code;
    return settle(dropIds(collection, {userId}));
  }

  // Only the invitations file keeps its bytes when it only gains lines.
  template <class Record> void onlyAppended(stagedCollection<Record> &, bool) {}
  void onlyAppended(stagedCollection<kelBaxInvitationDataType> &, bool value) {
    invitationsAppendOnly_ = invitationsAppendOnly_ && value;
  }
  template <class Record> void appended(stagedCollection<Record> &, const Record &) {}
  void appended(stagedCollection<kelBaxInvitationDataType> &, const kelBaxInvitationDataType &invitation) {
    if (invitationsAppendOnly_ && KelBaxAppendInvitationToContent(invitation, &invitationsContent_) != kelBaxOk)
      invitationsAppendOnly_ = false;
  }

  kelBaxErrorType stageUsers() {
    if (!otherUserStage_ && !withdrawal_)
      return kelBaxOk;
    if (onlyPassAddition())
      return transaction_.stage(configuration_->usersDataFilename, std::move(*passContent_), kelBaxKeepBackup);
    if (const kelBaxErrorType code = placePassAddition(); code != kelBaxOk)
      return code;
    std::set<std::uint64_t> before;
    for (const addition &each : added_)
      if (each.before)
        before.insert(*each.before);
    // The read of the additions kept every account they go before; any other stage reads again.
    std::unique_ptr<kelBaxUsersFileRewrite> reread;
    kelBaxUsersFileRewrite *read = additionsRead_.get();
    const bool reuse = read != nullptr && added_.size() == readPositions_.size() && updated_.empty() &&
                       removed_.empty() && !withdrawal_;
    if (!reuse) {
      reread = std::make_unique<kelBaxUsersFileRewrite>();
      read = reread.get();
      if (const kelBaxErrorType code = read->read(configuration_,
                                                  [&](std::size_t, const kelBaxUserLineView &account) {
                                                    return updated_.contains(account.userId) ||
                                                           removed_.contains(account.userId) ||
                                                           before.contains(account.userId);
                                                  });
          code != kelBaxOk)
        return code;
    }
    kelBaxUsersFileRewrite &users = *read;
    // A hand-made file may carry an id twice: a removal takes every line of it, an update the first.
    std::set<std::uint64_t> updated;
    std::map<std::uint64_t, std::size_t> positions;
    std::vector<kelBaxKeptAccount> &kept = users.kept();
    for (std::size_t position = 0; position < kept.size(); ++position) {
      kelBaxKeptAccount &account = kept[position];
      const std::uint64_t userId = account.record.userId;
      positions.emplace(userId, position);
      if (removed_.contains(userId))
        account.removed = true;
      else if (const auto update = updated_.find(userId); update != updated_.end() && updated.insert(userId).second)
        KelBaxCopyStoredUserFields(update->second, &account.record);
    }
    for (std::size_t index = 0; index < added_.size(); ++index) {
      const addition &each = added_[index];
      const auto at = each.before ? positions.find(*each.before) : positions.end();
      users.insert(reuse ? readPositions_[index] : at == positions.end() ? kept.size() : at->second, each.record);
    }
    // An account withdrawn before it was ever used leaves no backup generation behind.
    const bool withdrawalOnly = withdrawal_ && !otherUserStage_;
    kelBaxStagedContent content;
    if (const kelBaxErrorType code = users.content(withdrawalOnly, &content); code != kelBaxOk)
      return code;
    return transaction_.stage(configuration_->usersDataFilename, std::move(content),
                              withdrawalOnly ? kelBaxNoBackup : kelBaxKeepBackup);
  }

  // A small file written whole from its records by format, when the change touched them.
  template <class Record, class Format>
  kelBaxErrorType stageWhole(const stagedCollection<Record> &collection, const std::string &fileName,
                             const Format &format) {
    if (!collection.changed)
      return kelBaxOk;
    std::string content;
    if (const kelBaxErrorType code = format(collection.records, &content); code != kelBaxOk)
      return code;
    return transaction_.stage(fileName, std::move(content), kelBaxNoBackup);
  }

  kelBaxErrorType stageAll() {
    if (const kelBaxErrorType code = stageUsers(); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code =
            stageWhole(invitations_, configuration_->invitedUsersDataFilename,
                       [this](const std::vector<kelBaxInvitationDataType> &list, std::string *content) {
                         if (!invitationsAppendOnly_)
                           return formatInvitations(list, content);
                         *content = std::move(invitationsContent_);
                         return kelBaxOk;
                       });
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code =
            stageWhole(requests_, configuration_->requestingUsersDataFilename, KelBaxBuildRequestsFileContent);
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = stageWhole(locked_, configuration_->lockedUsersDataFilename, formatLockedUsers);
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = stageWhole(emailChanges_, kelBaxEmailChangesDataFilename, formatEmailChanges);
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code =
            stageWhole(failedLogins_, kelBaxFailedLoginsDataFilename, KelBaxFormatFailedLoginsFile);
        code != kelBaxOk)
      return code;
    return stageWhole(passwordResets_, kelBaxPasswordResetsDataFilename, KelBaxFormatPasswordResetsFile);
  }

  // Additions from one read of the accounts (registration, import).
  // Whatever the files hold under a new id goes: an invitation, a request (a requests file that is
  // not there stays so), a lock, an e-mail change, a reset link.
  template <class Record>
  kelBaxErrorType dropIds(stagedCollection<Record> &collection, const std::set<std::uint64_t> &ids) {
    if (const kelBaxErrorType code = load(collection); code != kelBaxOk)
      return code;
    if (std::erase_if(collection.records, [&ids](const Record &filed) { return ids.contains(filed.userId); }) > 0) {
      collection.changed = true;
      onlyAppended(collection, false);
    }
    return kelBaxOk;
  }
  kelBaxErrorType dropLeftovers(const std::set<std::uint64_t> &ids) {
    if (const kelBaxErrorType code = dropIds(locked_, ids); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = dropIds(emailChanges_, ids); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = dropIds(invitations_, ids); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = dropRequests(ids); code != kelBaxOk)
      return code;
    return dropIds(passwordResets_, ids);
  }
  // A requests file that is not there holds none: nothing goes, and no empty file is made for it.
  kelBaxErrorType dropRequests(const std::set<std::uint64_t> &ids) {
    if (!requests_.loaded) {
      std::string fileName;
      if (const kelBaxErrorType code = KelBaxGetRequestsFileName(configuration_, &fileName); code != kelBaxOk)
        return code;
      if (access(fileName.c_str(), F_OK) != 0 && errno == ENOENT) {
        requests_.loaded = true;
        return kelBaxOk;
      }
    }
    return dropIds(requests_, ids);
  }

  // The read that placed the change's first additions, and where it placed each among its kept
  // accounts.
  std::unique_ptr<kelBaxUsersFileRewrite> additionsRead_;
  std::vector<std::size_t> readPositions_;

  kelBaxStoreTransaction transaction_;

  std::map<std::uint64_t, kelBaxUserDataType> updated_;
  std::set<std::uint64_t> removed_;
  std::vector<addition> added_;
  // The users file of the first addition decided by one pass, and its read.
  std::optional<kelBaxStagedContent> passContent_;
  std::unique_ptr<kelBaxUsersFileScan> ownScan_;
  bool firstUsersFile_ = false;
  bool withdrawal_ = false;
  bool otherUserStage_ = false;

  stagedCollection<kelBaxInvitationDataType> invitations_;
  // The invitations file as read, and whether the change only appends to it.
  std::string invitationsContent_;
  bool invitationsAppendOnly_ = true;
  stagedCollection<kelBaxRequestDataType> requests_;
  stagedCollection<kelBaxLockedUserDataType> locked_;
  stagedCollection<kelBaxEmailChangeDataType> emailChanges_;
  stagedCollection<kelBaxFailedLoginDataType> failedLogins_;
  stagedCollection<kelBaxPasswordResetDataType> passwordResets_;
};

} // namespace

kelBaxErrorType kelBaxFileStore::openSnapshot(std::unique_ptr<kelBaxStoreSnapshot> *snapshot) {
  if (snapshot == nullptr)
    return kelBaxNullPointer;
  auto opened = std::make_unique<fileSnapshot>(configuration_);
  if (const kelBaxErrorType code = opened->code(); code != kelBaxOk)
    return code;
  *snapshot = std::move(opened);
  return kelBaxOk;
}

kelBaxErrorType kelBaxFileStore::looksNew(bool *fresh) { return usersFileMissing(configuration_, fresh); }

kelBaxErrorType kelBaxFileStore::openChange(std::unique_ptr<kelBaxStoreChange> *change) {
  if (change == nullptr)
    return kelBaxNullPointer;
  auto opened = std::make_unique<fileChange>(configuration_);
  if (const kelBaxErrorType code = opened->open(); code != kelBaxOk)
    return code;
  *change = std::move(opened);
  return kelBaxOk;
}

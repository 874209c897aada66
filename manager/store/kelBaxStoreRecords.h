// The records of the store, as every store keeps them and every operation reads and stages them.
// They know nothing of where they are kept: the file store's line formats, and another store's
// tables, are its own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One account. The confirmation fields are filled by the front end for a new account and compared
// by KelBaxValidateUserInformation; they are never stored.
struct kelBaxUserDataType {
  std::uint64_t userId = 0;
  std::string nickname;
  // The encoding of the password; empty for an invited account that has not accepted yet.
  std::string password;
  std::string passwordConfirmation;
  std::uint64_t profile = 0;
  std::string name;
  std::string nameConfirmation;
  std::string email;
  std::string emailConfirmation;
};

// One account as a store hands it over while it streams: views valid only during the call that
// gives them. No copy of a field is made until someone keeps it.
struct kelBaxUserLineView {
  std::uint64_t userId = 0;
  std::string_view nickname;
  std::string_view password;
  std::uint64_t profile = 0;
  std::string_view name;
  std::string_view email;
};

// The stored fields of the account into record; its confirmation fields are left as they are.
void KelBaxCopyUserLineView(const kelBaxUserLineView &view, kelBaxUserDataType *record);

// The same from a record.
void KelBaxCopyStoredUserFields(const kelBaxUserDataType &from, kelBaxUserDataType *record);

// What a stream of accounts calls: KelBaxWants to choose accounts, at any time and maybe more than
// once for one account; once the whole stream is known to read, KelBaxBegin, then KelBaxVisit for
// every account wanted, in store order.
class kelBaxUserVisitor {
public:
  virtual ~kelBaxUserVisitor() = default;
  virtual bool KelBaxWants(const kelBaxUserLineView &) { return true; }
  virtual void KelBaxBegin() {}
  virtual void KelBaxVisit(const kelBaxUserLineView &account) = 0;
};

// An invitation of an account that has not accepted yet.
struct kelBaxInvitationDataType {
  std::uint64_t userId = 0;
  // Encoded, never clear text.
  std::string temporaryPassword;
  // Seconds since the epoch.
  std::uint64_t expirationTime = 0;
};

// A registration request waiting for the friend's approval.
struct kelBaxRequestDataType {
  // The newcomer's account.
  std::uint64_t userId = 0;
  // The account that must approve.
  std::uint64_t friendId = 0;
  // Copy of the newcomer's encoded password.
  std::string password;
  // Seconds since the epoch.
  std::uint64_t expirationTime = 0;
};

// A locked account; unlockRequestTime is 0 while its owner has not asked to be unlocked.
struct kelBaxLockedUserDataType {
  std::uint64_t userId = 0;
  // Seconds since the epoch.
  std::uint64_t lockTime = 0;
  // Seconds since the epoch of the owner's first unlocking request; 0 for none.
  std::uint64_t unlockRequestTime = 0;
};

// The record of userId in list, or null.
kelBaxLockedUserDataType *KelBaxFindLockedUser(std::vector<kelBaxLockedUserDataType> &list, std::uint64_t userId);

// How long an e-mail change's confirmation key stays valid, in seconds (72 hours, as an invitation).
inline constexpr std::uint64_t kelBaxEmailChangeValidity = 259200;

// A pending change of an account's e-mail address, one per account.
struct kelBaxEmailChangeDataType {
  std::uint64_t userId = 0;
  // The address the account moves to once the key is confirmed.
  std::string newEmail;
  // The SHA-512 encoding of the confirmation key, never the key itself.
  std::string keyEncoding;
  // Seconds since the epoch.
  std::uint64_t expirationTime = 0;
};

// One failed login of the last window, counted against its source (see kelBaxFailedLoginRules.h).
struct kelBaxFailedLoginDataType {
  std::string source;
  // Seconds since the epoch.
  std::uint64_t time = 0;
};

// A password reset link that is out: at most one per account, in the order they were mailed.
// Neither the link's key nor the account's password encoding is kept: both only as SHA-256 digests
// (KelBaxPasswordResetDigest, 64 lower-case hexadecimal digits).

// A link works for an hour after it is mailed.
inline constexpr std::uint64_t kelBaxPasswordResetValidity = 3600;
// An account is mailed at most one link in this time, however often it is asked: nobody can fill
// somebody's mailbox through the form.
inline constexpr std::uint64_t kelBaxPasswordResetMailInterval = 300;
// A record stays this long past its expiry, so that its link is still told expired rather than
// unknown; then the next request drops it.
inline constexpr std::uint64_t kelBaxPasswordResetKeptAfterExpiry = 86400;

// The key of a link: letters and digits only (nothing to escape in a URL), 32 of 62 characters,
// some 190 bits of the kernel's random source.
inline constexpr const char kelBaxPasswordResetKeyCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::size_t kelBaxPasswordResetKeyLength = 32;

inline constexpr std::size_t kelBaxPasswordResetDigestLength = 64;

struct kelBaxPasswordResetDataType {
  std::uint64_t userId = 0;
  // SHA-256 of the link's key.
  std::string keyDigest;
  // SHA-256 of the account's password encoding when the link was issued: any change of the password,
  // by whatever way, makes the two differ and the link void.
  std::string passwordDigest;
  // Seconds since the epoch.
  std::uint64_t issueTime = 0;
  std::uint64_t expirationTime = 0;
};

// The digest a store keeps of text (a key or a password encoding).
std::string KelBaxPasswordResetDigest(std::string_view text);

// Whether key has the form of a link's key (kelBaxPasswordResetKeyLength characters of
// kelBaxPasswordResetKeyCharacters).
bool KelBaxIsPasswordResetKeyForm(std::string_view key);

// Everything a store holds but its password reset links (which live an hour, and a move leaves
// behind), each kind in the order its file keeps.
struct kelBaxStoreContentsType {
  std::vector<kelBaxUserDataType> accounts;
  std::vector<kelBaxInvitationDataType> invitations;
  std::vector<kelBaxRequestDataType> requests;
  std::vector<kelBaxLockedUserDataType> locks;
  std::vector<kelBaxEmailChangeDataType> emailChanges;
  std::vector<kelBaxFailedLoginDataType> failedLogins;
};

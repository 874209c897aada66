/*
 * Handles a request for a forgotten password: it checks the address and the throttle, picks the
 * account, stages a digest of a fresh random key, and mails the key itself as part of a link. The
 * pointer account steers the whole run: each reason for refusing a link sets it to null, and the
 * remaining steps go on without it. Whatever the mail needs is copied into a mailType first, since
 * the change is closed and answered is called before sendLink runs.
 */
#include "kelBaxRequestPasswordReset.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"
#include "kelBaxTextFormat.h"

namespace {

// The three paragraphs take the nickname; the link follows them, as in the invitation mail.
constexpr const char resetText[] =
    "Hello,\nA new password was asked for your account %s. To choose it, open the following link within one "
    "hour; it works only once. If you did not ask for it, ignore this mail: your password stays as it is.\n\n"
    "Ola,\nFoi pedida uma nova senha para a sua conta %s. Para escolhe-la, abra o link abaixo em ate uma hora; "
    "ele funciona uma unica vez. Se voce nao a pediu, ignore este email: sua senha continua a mesma.\n\n"
    "Hallo,\nFuer Ihr Konto %s wurde ein neues Passwort angefordert. Um es zu waehlen, oeffnen Sie innerhalb "
    "einer Stunde den folgenden Link; er funktioniert nur einmal. Wenn Sie es nicht angefordert haben, "
    "ignorieren Sie diese E-Mail: Ihr Passwort bleibt, wie es ist.\n\n";
constexpr const char resetPath[] = "CGIs/kelBaxResetPassword.cgi?key=";

// Changes A to Z only, whatever the locale; bytes outside ASCII must match exactly.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal is given no end for typed and would read past it
// if stored were longer.
bool sameAddress(std::string_view stored, std::string_view typed) {
  return stored.size() == typed.size() && std::equal(stored.begin(), stored.end(), typed.begin(),
                                                     [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

// Its presence in the caller's optional is also the sign that a link was issued.
struct mailType {
  std::string recipient;
  std::string nickname;
  kelBaxSecret key;
};

// Fills in the nickname by hand, copying the text between the marks. The search runs over the
// format and never over the result, so a "%s" inside a nickname stays as it is. The link comes
// last, and KelBaxSendNotificationMail cuts long bodies at the end: texts that grow too far would
// cost the link its key.
kelBaxErrorType sendLink(const kelBaxConfigurationOptionsType &configuration, mailType &mail) {
  std::string text;
  const std::string_view format(resetText);
  std::size_t start = 0;
  for (std::size_t mark = format.find("%s"); mark != std::string_view::npos; mark = format.find("%s", start)) {
    text.append(format.substr(start, mark - start)).append(mail.nickname);
    start = mark + 2;
  }
  text.append(format.substr(start));
  // The size covers the text, the base address, the path and the key; sizeof also counts the
  // path's closing null.
  kelBaxWipedText body(text.size() + configuration.webBaseUrl.size() + sizeof resetPath + mail.key.size() + 1);
  body.append(text).append(configuration.webBaseUrl).append(resetPath).append(mail.key.view());
  // The key now stands in the body, so this copy is no longer needed.
  mail.key.clear();
  return KelBaxSendNotificationMail(configuration, mail.recipient,
                                    KelBaxFormat("%s", configuration.projectName.c_str()), body.text());
}

// The first account of the address, ignoring case; the whole stream is read whatever it finds.
class holderVisitor final : public kelBaxUserVisitor {
public:
  // The address is held as a view, so the caller's characters must outlive the visitor.
  explicit holderVisitor(std::string_view typed) : typed_(typed) {}
  bool KelBaxWants(const kelBaxUserLineView &account) override { return sameAddress(account.email, typed_); }
  void KelBaxBegin() override { holder.reset(); }
  // Later accounts with the same address are passed over once holder is filled.
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    if (!holder)
      KelBaxCopyUserLineView(account, &holder.emplace());
  }
  std::optional<kelBaxUserDataType> holder;

private:
  std::string_view typed_;
};

} // namespace

kelBaxErrorType KelBaxRequestPasswordReset(const kelBaxConfigurationOptionsType *configuration, const char *email,
                                           const std::function<void()> &answered) {
  if (configuration == nullptr || email == nullptr)
    return kelBaxNullPointer;
  if (KelBaxCheckEmail(email, kelBaxEmailCharacters, 1, kelBaxMaximumEmailLength) != kelBaxOk)
    return kelBaxInvalidEmail;

  kelBaxStoreSession<kelBaxStoreChange> session;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &session); code != kelBaxOk)
    return code;
  kelBaxStoreChange &change = *session;
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(change, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    // Closed first, so that the store is not held while the audit record is written.
    change.close();
    KelBaxAuditThrottledLogin(email, KelBaxGetLoginSource());
    return kelBaxTooManyFailedLogins;
  }

  // Every record is read whether the address is found or not: the time must not tell.
  holderVisitor holders{std::string_view(email)};
  if (const kelBaxErrorType code = change.visitUsers(holders); code != kelBaxOk)
    return code;
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = change.requests(&requests); code != kelBaxOk)
    return code;
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = change.lockedUsers(&locked); code != kelBaxOk)
    return code;
  std::vector<kelBaxPasswordResetDataType> resets;
  if (const kelBaxErrorType code = change.passwordResets(&resets); code != kelBaxOk)
    return code;

  // Read once, so that pruning, the mail interval and the new link's times all go by the same
  // moment.
  const std::uint64_t now = KelBaxNow();
  // The links long expired go at every request, whatever it finds.
  if (const kelBaxErrorType code = change.prunePasswordResets(now, kelBaxPasswordResetKeptAfterExpiry);
      code != kelBaxOk)
    return code;
  // Applies the expiry rule to the copy read above, so that earlier cannot point to a link just
  // pruned from the store. The first test protects live links: with now at 1000 and an expiry of
  // 4600 the unsigned difference would wrap to a huge number and the link would be dropped.
  std::erase_if(resets, [&](const kelBaxPasswordResetDataType &reset) {
    return reset.expirationTime < now && now - reset.expirationTime > kelBaxPasswordResetKeptAfterExpiry;
  });
  const kelBaxUserDataType *account = holders.holder ? &*holders.holder : nullptr;
  // An account that could not sign in with a new password gets no link: an invited one answers its
  // invitation, one awaiting approval waits, a locked one asks to be unlocked.
  if (account != nullptr &&
      (account->password.empty() ||
       std::any_of(requests.begin(), requests.end(),
                   [&](const kelBaxRequestDataType &request) { return request.userId == account->userId; }) ||
       std::any_of(locked.begin(), locked.end(),
                   [&](const kelBaxLockedUserDataType &lock) { return lock.userId == account->userId; })))
    account = nullptr;
  const auto earlier = account == nullptr
                           ? resets.end()
                           : std::find_if(resets.begin(), resets.end(), [&](const kelBaxPasswordResetDataType &reset) {
                               return reset.userId == account->userId;
                             });
  // A link mailed too recently holds back a new one. An issue time later than now, as after the
  // clock was set back, does not. Once account is null, earlier is not used again.
  if (earlier != resets.end() && now >= earlier->issueTime &&
      now - earlier->issueTime < kelBaxPasswordResetMailInterval)
    account = nullptr;

  std::optional<mailType> mail;
  kelBaxSecret key;
  if (const kelBaxErrorType code =
          KelBaxCreateRandomString(kelBaxPasswordResetKeyCharacters, kelBaxPasswordResetKeyLength, &key);
      code != kelBaxOk)
    return code;
  // Digested in either case, for the same time.
  kelBaxPasswordResetDataType issued;
  // The store is given only this digest; the key in clear goes nowhere but into the mail.
  issued.keyDigest = KelBaxPasswordResetDigest(key.view());
  issued.passwordDigest = KelBaxPasswordResetDigest(account != nullptr ? account->password : std::string_view());
  if (account != nullptr) {
    issued.userId = account->userId;
    issued.issueTime = now;
    issued.expirationTime = now + kelBaxPasswordResetValidity;
    // The new link goes after the others, as it is the last mailed.
    if (earlier != resets.end())
      if (const kelBaxErrorType code = change.removePasswordReset(account->userId); code != kelBaxOk)
        return code;
    if (const kelBaxErrorType code = change.putPasswordReset(issued); code != kelBaxOk)
      return code;
    // Filled only after the new link has been staged, so no mail can carry a key whose digest the
    // store refused.
    mail.emplace();
    mail->recipient = account->email;
    mail->nickname = account->nickname;
    mail->key = key;
  }
  key.clear();
  // The request is counted in the same commit as the link it issued.
  if (const kelBaxErrorType code = KelBaxRecordFailedLogin(change); code != kelBaxOk)
    return code;
  if (mail)
    KelBaxAuditSetCommitted(true);
  // Neither the callback nor the relay should run while the change is held.
  change.close();

  // Called with or without a mail to send; an empty function is skipped, as calling it would
  // throw.
  if (answered)
    answered();
  // No account, an account that may not have a link and one mailed too recently all end here with
  // the same code.
  if (!mail)
    return kelBaxOk;
  return sendLink(*configuration, *mail);
}

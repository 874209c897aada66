// Prompts, confirmations and headings of the command line, in both languages.
#pragma once

#include <cstdint>

// The interface messages by number; the numbers index kelBaxCliMessages.
enum kelBaxCliMessageType : std::uint32_t {
  kelBaxPasswordPromptMessage = 0,
  kelBaxPasswordConfirmationPromptMessage = 1,
  kelBaxAccountCreatedMessage = 2,
  kelBaxPermissionDeniedMessage = 3,
  kelBaxYourNicknameMessage = 4,
  kelBaxNewUserNicknameMessage = 5,
  kelBaxNewUserPasswordPromptMessage = 6,
  kelBaxNewUserPasswordConfirmationPromptMessage = 7,
  kelBaxNicknamePromptMessage = 8,
  kelBaxUserInvitedMessage = 9,
  kelBaxSearchResultsMessage = 10,
  kelBaxInvitationRejectedMessage = 11,
  kelBaxUsersListMessage = 12,
  kelBaxNewPasswordPromptMessage = 13,
  kelBaxNewPasswordConfirmationPromptMessage = 14,
  kelBaxPasswordChangedMessage = 15,
  kelBaxInvitationAcceptedMessage = 16,
  kelBaxRequestRegisteredMessage = 17,
  kelBaxPendingRequestsMessage = 18,
  kelBaxResultsMessage = 19,
  kelBaxTotalMessage = 20,
  kelBaxRequestApprovedMessage = 21,
  kelBaxRequestDisapprovedMessage = 22,
  // On standard error while a run waits for another one to release the data files.
  kelBaxStoreWaitMessage = 23,
  kelBaxAccountLockedMessage = 24,
  kelBaxAccountUnlockedMessage = 25,
  kelBaxUnlockingRequestedMessage = 26,
  kelBaxLockedAccountsMessage = 27,
  kelBaxYesMessage = 28,
  kelBaxNoMessage = 29,
  kelBaxPasswordResetMessage = 30,
  kelBaxNameChangedMessage = 31,
  kelBaxEmailChangeRequestedMessage = 32,
  kelBaxEmailChangedMessage = 33,
  kelBaxProfileChangedMessage = 34,
  kelBaxInvitationSentAgainMessage = 35,
  kelBaxInvitationNotMailedMessage = 36,
  kelBaxStoreUnfinishedMessage = 37,
  // After the error line of -h and -o when no configuration file can be read.
  kelBaxConfigureHintMessage = 38,
  kelBaxAccountDeletedMessage = 39,
  // -b: followed by the directory, then one manifest line per file.
  kelBaxBackupWrittenMessage = 40,
  // -s passwords=: followed by the file.
  kelBaxListingWrittenMessage = 41,
  // -I: "Line" before the number of a refused line; the count of the accounts added follows 43.
  kelBaxImportLineMessage = 42,
  kelBaxAccountsImportedMessage = 43,
  // -P, on success.
  kelBaxStoreTablesCreatedMessage = 44,
  // -T and -F: the counts of the records copied follow.
  kelBaxStoreCopiedMessage = 45,
};

inline constexpr std::uint32_t kelBaxNumberOfCliMessages = 46;
static_assert(kelBaxStoreCopiedMessage + 1 == kelBaxNumberOfCliMessages,
              "kelBaxNumberOfCliMessages follows the last message");

// Indexed [language][message]. Trailing blanks belong to the prompts.
extern const char *const kelBaxCliMessages[2][kelBaxNumberOfCliMessages];

const char *KelBaxGetCliUserInterface(std::uint32_t message, std::uint32_t language);

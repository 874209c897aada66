// Return codes of every kelBax function and their texts.
#pragma once

#include <array>
#include <cstdint>

// The numeric values are the exit statuses of kelBax and the contract between layers: never renumber.
enum [[nodiscard]] kelBaxErrorType : std::uint32_t{
    kelBaxOk = 0,
    kelBaxNullPointer = 1,
    kelBaxInvalidFilePath = 2,
    kelBaxInvalidFileName = 3,
    kelBaxInvalidLength = 4,
    kelBaxInvalidStringLength = 5,
    kelBaxInvalidCharacter = 6,
    kelBaxInvalidUsername = 7,
    kelBaxInvalidEmail = 8,
    kelBaxInvalidName = 9,
    kelBaxInvalidEncryptionAlgorithm = 10,
    kelBaxInvalidPassword = 11,
    kelBaxInvalidSalt = 12,
    kelBaxUnsupportedAlgorithm = 13,
    kelBaxPasswordsDontMatch = 14,
    kelBaxInvalidConfigurationOption = 15,
    kelBaxInvalidUserId = 16,
    kelBaxNullArgument = 17,
    kelBaxInvalidLanguage = 18,
    kelBaxInvalidArgument = 19,
    kelBaxInvalidConfigurationFile = 20,
    kelBaxInvalidUser = 21,
    kelBaxUserNamesDontMatch = 22,
    kelBaxEmailsDontMatch = 23,
    kelBaxTooFewArguments = 24,
    kelBaxInvalidProfile = 25,
    kelBaxInvalidFriendEmail = 26,
    kelBaxInvalidNickname = 27,
    kelBaxIncorrectEnvironment = 28,
    kelBaxCouldNotOpenFile = 29,
    kelBaxInvalidUserData = 30,
    kelBaxUsersFileAlreadyExists = 31,
    kelBaxCouldNotCreateTemporaryFile = 32,
    kelBaxCouldNotAllocateMemory = 33,
    kelBaxUserFileCorrupted = 34,
    kelBaxInvalidProjectName = 35,
    kelBaxCouldNotSendEmail = 36,
    kelBaxOptionNotSupported = 37,
    kelBaxInvalidKey = 38,
    kelBaxArgumentSetTwice = 39,
    kelBaxCannotCreateNickname = 40,
    kelBaxUserNotFound = 41,
    kelBaxIncorrectPassword = 42,
    kelBaxCouldNotCreateConfigurationFile = 43,
    kelBaxPermissionDenied = 44,
    kelBaxNoInvitations = 45,
    kelBaxInvitedUsersFileCorrupted = 46,
    kelBaxInvitationNotFound = 47,
    kelBaxInvitationExpired = 48,
    kelBaxNicknameAlreadyExists = 49,
    kelBaxEmailAlreadyExists = 50,
    kelBaxSystemAlreadyConfigured = 51,
    kelBaxSystemNotConfigured = 52,
    kelBaxUserAwaitingApproval = 53,
    kelBaxNoPendingRequests = 54,
    kelBaxRequestNotFound = 55,
    kelBaxFriendNotFound = 56,
    kelBaxAdministratorNotFound = 57,
    kelBaxNotLoggedIn = 58,
    kelBaxInvalidCookie = 59,
    kelBaxCookieDoesNotExist = 60,
    kelBaxCannotOpenCookieFile = 61,
    kelBaxCorruptedCookieFile = 62,
    kelBaxExpiredCookie = 63,
    kelBaxIncorrectCookie = 64,
    kelBaxStoreBusy = 65,
    kelBaxInsecureDataFiles = 66,
    kelBaxAccountLocked = 67,
    kelBaxAccountAlreadyLocked = 68,
    kelBaxAccountNotLocked = 69,
    kelBaxNoUnlockingRequests = 70,
    kelBaxNoPendingEmailChange = 71,
    kelBaxKeyExpired = 72,
    kelBaxTooManyFailedLogins = 73,
    kelBaxSetupNeeded = 74,
    kelBaxBackupDirectoryExists = 75,
    kelBaxOutputFileExists = 76,
    kelBaxImportRefused = 77,
    kelBaxResetLinkNotValid = 78,
    kelBaxResetLinkExpired = 79,
    // The PostgreSQL store.
    kelBaxDatabaseLibraryMissing = 80,
    kelBaxDatabaseUnreachable = 81,
    kelBaxDatabaseConnectionLost = 82,
    kelBaxDatabaseSchemaMismatch = 83,
    kelBaxDatabaseSchemaExists = 84,
    kelBaxStoreNotEmpty = 85,
    kelBaxStoreCopyMismatch = 86,
};

inline constexpr std::uint32_t kelBaxNumberOfErrors = 87;
static_assert(kelBaxStoreCopyMismatch + 1 == kelBaxNumberOfErrors, "kelBaxNumberOfErrors follows the last code");

// The values are row indexes into the catalogs, so they must stay below kelBaxNumberOfLanguages.
enum kelBaxLanguageType : std::uint32_t {
  kelBaxEnglish = 0,
  kelBaxPortuguese = 1,
};

inline constexpr std::uint32_t kelBaxNumberOfLanguages = 2;

// Indexed [language][code]. The terminal and web catalogs have no text (null) for the session codes
// 58 to 64, which only the web front ends produce.
using kelBaxErrorCatalogType = std::array<std::array<const char *, kelBaxNumberOfErrors>, kelBaxNumberOfLanguages>;
// A row initialised with fewer texts than kelBaxNumberOfErrors still compiles and ends in null
// pointers, so a forgotten text shows only as a null message.
extern const kelBaxErrorCatalogType kelBaxCliErrorMessages;
extern const kelBaxErrorCatalogType kelBaxNcursesErrorMessages;
extern const kelBaxErrorCatalogType kelBaxWebErrorMessages;

// The getters trust their arguments (code below kelBaxNumberOfErrors, language 0..1), as every caller passes only
// those.
const char *KelBaxGetCliErrorMessage(std::uint32_t code, std::uint32_t language);
// The code comes first here, the reverse of the catalog's index order. Both parameters have the
// same integer type, so swapped arguments compile without complaint.
const char *KelBaxGetNcursesErrorMessage(std::uint32_t code, std::uint32_t language);
const char *KelBaxGetWebErrorMessage(std::uint32_t code, std::uint32_t language);

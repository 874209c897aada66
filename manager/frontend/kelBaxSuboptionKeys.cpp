/*
 * Holds two parallel tables, the key names and the limits of their values, both read by the
 * indexes of kelBaxSuboptionIndexType.
 */
#include "kelBaxSuboptionKeys.h"

#include "kelBaxFunctions.h"

const char *const kelBaxSuboptions[kelBaxNumberOfSuboptions + 1] = {
    "configuration", "language",     "uid", "user",      "username", "confirm-username", "email", "confirm-email",
    "profile",       "friend-email", "key", "directory", "format",   "passwords",        "file",  nullptr,
};

// Row n belongs to name n above: row 9 is friend-email, with at most 48 characters. A row left out
// at the end would compile as length 0 with a null character set, and one inserted out of place
// would give later keys their neighbour's rule.
const kelBaxSuboptionRuleType kelBaxSuboptionRules[kelBaxNumberOfSuboptions] = {
    {255, kelBaxPathCharacters, kelBaxInvalidConfigurationFile},
    {32, kelBaxLanguageCharacters, kelBaxInvalidLanguage},
    {0, "", kelBaxInvalidArgument},
    {32, kelBaxNicknameCharacters, kelBaxInvalidNickname},
    {32, kelBaxNameCharacters, kelBaxInvalidUsername},
    {32, kelBaxNameCharacters, kelBaxUserNamesDontMatch},
    {48, kelBaxEmailCharacters, kelBaxInvalidEmail},
    {48, kelBaxEmailCharacters, kelBaxEmailsDontMatch},
    {20, kelBaxDigitCharacters, kelBaxInvalidProfile},
    {48, kelBaxEmailCharacters, kelBaxInvalidFriendEmail},
    {256, kelBaxSaltCharacters, kelBaxInvalidKey},
    {255, kelBaxPathCharacters, kelBaxInvalidFilePath},
    {4, kelBaxLanguageCharacters, kelBaxInvalidArgument},
    {255, kelBaxPathCharacters, kelBaxInvalidFilePath},
    {255, kelBaxPathCharacters, kelBaxInvalidFilePath},
};

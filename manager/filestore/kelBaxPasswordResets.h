// The password reset links that are out: at most one per account,
// "userId:keyDigest:passwordDigest:issueTime:expirationTime", in the order they were mailed, in a private file
// of its own in the data directory. Neither the link's key nor the account's password encoding is
// kept: both only as SHA-256 digests (64 lower-case hexadecimal digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"

// The file's name is with the store's other names (kelBaxDataFileNames.h).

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

// The digest the file keeps of text (a key or a password encoding).
std::string KelBaxPasswordResetDigest(std::string_view text);

// One line with or without its "\n"; 34 for a missing field, a malformed number, a digest that is
// not 64 lower-case hexadecimal digits, or a zero byte.
kelBaxErrorType KelBaxParsePasswordResetLine(std::string_view line, kelBaxPasswordResetDataType *record);

// "%llu:%s:%s:%llu:%llu" of the record, without newline.
std::string KelBaxFormatPasswordResetLine(const kelBaxPasswordResetDataType &record);

// Reads the whole file in file order; a missing file gives an empty list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetPasswordResets(std::vector<kelBaxPasswordResetDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration);

// The file's content for list, in its order, every line followed by "\n". 30 when a record would
// not read back as itself (a digest that is not one, say).
kelBaxErrorType KelBaxFormatPasswordResetsFile(const std::vector<kelBaxPasswordResetDataType> &list,
                                               std::string *content);

// The file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetPasswordResetsFileName(const kelBaxConfigurationOptionsType *configuration,
                                                std::string *fileName);

// Whether key has the form of a link's key (kelBaxPasswordResetKeyLength characters of
// kelBaxPasswordResetKeyCharacters).
bool KelBaxIsPasswordResetKeyForm(std::string_view key);

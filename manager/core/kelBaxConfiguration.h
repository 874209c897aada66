// The configuration file: paths, file names and policy values of one installation.
#pragma once

#include <cstdint>
#include <string>

#include "kelBaxBuildSettings.h"
#include "kelBaxCryptAlgorithmType.h"
#include "kelBaxErrors.h"

inline constexpr const char kelBaxDefaultConfigurationFileName[] = "kel-bax.cfg";

enum kelBaxStoreKindType : std::uint32_t {
  kelBaxStoreInFiles = 0,
  kelBaxStoreInPostgres = 1,
};

// One per run, owned by the front end and handed to every operation.
struct kelBaxConfigurationOptionsType {
  std::uint64_t administratorUserIdentifier = 0;
  kelBaxCryptAlgorithmType defaultEncodingAlgorithm = kelBaxSha512;
  std::string privateRootDirectory;
  std::string dataDirectory;
  std::string cookiesDirectory;
  std::string usersDataFilename;
  std::string invitedUsersDataFilename;
  std::string requestingUsersDataFilename;
  std::string lockedUsersDataFilename;
  std::string projectName = "Projeto";
  // Where the mail goes, who sends it and where the web pages live; the build-time settings unless
  // the file names others.
  std::string smtpRelayHost = kelBaxSmtpRelayHost;
  int smtpRelayPort = kelBaxSmtpRelayPort;
  std::string senderAddress = kelBaxSenderAddress;
  std::string webBaseUrl = kelBaxWebBaseUrl;

  // Where the accounts are kept: the colon files of the data directory, or a PostgreSQL database
  // that many hosts may share. The connection settings are read whatever the store, since the
  // commands that move a store between the two use both.
  kelBaxStoreKindType storeKind = kelBaxStoreInFiles;
  // A postgresql:// URI (a configuration value holds no blanks), then each key that is set
  // overrides its part of it. Empty: libpq's own defaults for that part.
  std::string postgresUri;
  std::string postgresHost;
  std::string postgresPort;
  std::string postgresDatabase;
  std::string postgresUser;
  // Absolute name of a file that holds the role's password on its first line.
  std::string postgresPasswordFile;
};

// Fills options with the defaults, then with the file's settings (null fileName: kel-bax.cfg).
// Stops at the first bad line; on failure the record must be treated as unusable.
kelBaxErrorType KelBaxGetConfigurationOptionsValues(const char *fileName, kelBaxConfigurationOptionsType *options);

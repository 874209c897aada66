/*
 * Prints a configuration record to standard output as "label: value." lines in English or
 * Portuguese. The labels sit in a table with one row per language; the function picks the row once
 * and then addresses labels by fixed positions, 0 to 14 for the lines every record gets and 15 to
 * 20 for connection settings that may be left out. The order of the table, the order of printing
 * and the numbers in the code must therefore change together.
 */
#include "kelBaxShowConfigurationValues.h"

#include <cinttypes>
#include <cstdio>

#include "kelBaxCatalogCheck.h"

#include "kelBaxNotificationMail.h"

// The extern declaration in the header gives this table external linkage; a constexpr array
// without it would be local to this file and other users of the table would not link. English must
// stay the first row and Portuguese the second.
constexpr const char *kelBaxConfigurationLabels[kelBaxNumberOfLanguages][kelBaxNumberOfConfigurationLabels] = {
    {
        "Project name",
        "Administrator user",
        "Default encryption algorithm",
        "Private root directory",
        "Data directory",
        "Cookies directory",
        "Users data filename",
        "Invited users data filename",
        "Requesting users data filename",
        "Locked users data filename",
        "SMTP relay host",
        "SMTP relay port",
        "Sender address",
        "Web base URL",
        "Store",
        "PostgreSQL URI",
        "PostgreSQL host",
        "PostgreSQL port",
        "PostgreSQL database",
        "PostgreSQL user",
        "PostgreSQL password file",
    },
    {
        "Nome do projeto",
        "Usuario administrador",
        "Algoritmo de cifragem padrao",
        "Diretorio de root",
        "Diretorio de dados",
        "Diretorio de cookies",
        "Arquivo de dados de usuarios",
        "Arquivo de usuarios convidados",
        "Arquivo de solicitacoes de usuarios",
        "Arquivo de usuarios bloqueados",
        "Servidor SMTP de envio",
        "Porta do servidor SMTP",
        "Endereco do remetente",
        "URL base do site",
        "Armazenamento",
        "URI do PostgreSQL",
        "Servidor PostgreSQL",
        "Porta do PostgreSQL",
        "Banco de dados PostgreSQL",
        "Usuario do PostgreSQL",
        "Arquivo de senha do PostgreSQL",
    },
};
// A row with too few texts still compiles and is filled up with null pointers, which "%s" must not
// be given.
static_assert(KelBaxCatalogIsWhole(kelBaxConfigurationLabels), "every label has its text in both languages");

kelBaxErrorType KelBaxShowConfigurationValues(const kelBaxConfigurationOptionsType *options,
                                              kelBaxLanguageType language) {
  if (options == nullptr)
    return kelBaxNullPointer;
  // The language is compared, not used as the index, so a value such as 2 cannot reach past the
  // two rows.
  const char *const *labels = kelBaxConfigurationLabels[language == kelBaxPortuguese ? 1 : 0];

  std::printf("%s: %s.\n", labels[0], options->projectName.c_str());
  std::printf("%s: %" PRIu64 ".\n", labels[1], options->administratorUserIdentifier);
  switch (options->defaultEncodingAlgorithm) {
  case kelBaxMd5:
    std::printf("%s: MD5.\n", labels[2]);
    break;
  case kelBaxSha256:
    std::printf("%s: Sha256.\n", labels[2]);
    break;
  case kelBaxSha512:
    std::printf("%s: Sha512.\n", labels[2]);
    break;
  // Takes every value other than the three above, so the line is printed even for a number that is
  // no known algorithm.
  default:
    std::printf("%s: Des.\n", labels[2]);
    break;
  }
  // In the order of labels 3 to 9, which the loop below pairs by position: texts[0] goes with
  // labels[3], texts[6] with labels[9].
  const std::string *texts[] = {
      &options->privateRootDirectory,     &options->dataDirectory,
      &options->cookiesDirectory,         &options->usersDataFilename,
      &options->invitedUsersDataFilename, &options->requestingUsersDataFilename,
      &options->lockedUsersDataFilename,
  };
  for (unsigned index = 0; index < 7; ++index)
    std::printf("%s: %s.\n", labels[3 + index], texts[index]->c_str());
  // The relay in force: an unprivileged run's environment may name another than the file.
  std::printf("%s: %s.\n", labels[10], KelBaxNotificationRelayHost(*options).c_str());
  std::printf("%s: %d.\n", labels[11], KelBaxNotificationRelayPort(*options));
  std::printf("%s: %s.\n", labels[12], options->senderAddress.c_str());
  std::printf("%s: %s.\n", labels[13], options->webBaseUrl.c_str());
  std::printf("%s: %s.\n", labels[14], options->storeKind == kelBaxStoreInPostgres ? "postgresql" : "files");
  // Only the connection keys the file sets (libpq's defaults stand for the others), whatever the store,
  // since the copies between the stores use them. The password is never in the configuration: only
  // its file's name is.
  const std::string *connection[] = {
      &options->postgresUri,      &options->postgresHost, &options->postgresPort,
      &options->postgresDatabase, &options->postgresUser, &options->postgresPasswordFile,
  };
  // The label follows the position in the array, not the number of lines printed: with only the
  // host set, index 1 still gives labels[16]. The last index, 5, reaches labels[20], the end of
  // the row.
  for (unsigned index = 0; index < 6; ++index)
    if (!connection[index]->empty())
      std::printf("%s: %s.\n", labels[15 + index], connection[index]->c_str());
  return kelBaxOk;
}

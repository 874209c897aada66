/*
 * Prints a configuration record to standard output as ten "label: value." lines. The labels come
 * from a table with one row per language. The first three values have a format of their own, while
 * the seven texts after them share one loop.
 */
#include "kelBaxShowConfigurationValues.h"

#include <cinttypes>
#include <cstdio>

// Row 0 is English and row 1 Portuguese. Both need the same order, because the printing code picks
// labels by number.
const char *const kelBaxConfigurationLabels[kelBaxNumberOfLanguages][kelBaxNumberOfConfigurationLabels] = {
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
    },
};

kelBaxErrorType KelBaxShowConfigurationValues(const kelBaxConfigurationOptionsType *options,
                                              kelBaxLanguageType language) {
  if (options == nullptr)
    return kelBaxNullPointer;
  // Comparing, rather than indexing with the language itself, keeps a value such as 4000000000
  // inside the table.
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
  // Any value without a case above ends here, so an unknown algorithm still gets its line.
  default:
    std::printf("%s: Des.\n", labels[2]);
    break;
  }
  // Must follow the label order from index 3 on: texts[0] goes with labels[3], texts[6] with
  // labels[9].
  const std::string *texts[] = {
      &options->privateRootDirectory,     &options->dataDirectory,
      &options->cookiesDirectory,         &options->usersDataFilename,
      &options->invitedUsersDataFilename, &options->requestingUsersDataFilename,
      &options->lockedUsersDataFilename,
  };
  for (unsigned index = 0; index < 7; ++index)
    std::printf("%s: %s.\n", labels[3 + index], texts[index]->c_str());
  return kelBaxOk;
}

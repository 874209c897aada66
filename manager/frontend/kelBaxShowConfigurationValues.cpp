#include "kelBaxShowConfigurationValues.h"

#include <cinttypes>
#include <cstdio>

#include "kelBaxCatalogCheck.h"

#include "kelBaxNotificationMail.h"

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
    },
};
static_assert(KelBaxCatalogIsWhole(kelBaxConfigurationLabels), "every label has its text in both languages");

kelBaxErrorType KelBaxShowConfigurationValues(const kelBaxConfigurationOptionsType *options,
                                              kelBaxLanguageType language) {
  if (options == nullptr)
    return kelBaxNullPointer;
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
  default:
    std::printf("%s: Des.\n", labels[2]);
    break;
  }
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
  return kelBaxOk;
}

/*
 * Keeps the text of each error code in English and Portuguese and hands it out to three front
 * ends: command line, ncurses and web. One hand-written table is the source, and a compile-time
 * check runs on it before anything is derived from it. The command line gets a plain copy, while
 * the other two get copies in which the session codes, 58 to 64, hold null pointers. The lookup
 * functions then index their own catalog by language and code. A new code therefore needs a text
 * in both halves of the one table, and the three catalogs follow from it.
 */
#include "kelBaxErrors.h"

#include "kelBaxCatalogCheck.h"

namespace {

// The first index is the language (0 English, 1 Portuguese) and the second is the error code, so a
// text belongs to its code by position alone: cliTexts[0][41] is "User not found" and
// cliTexts[1][41] is "Usuario nao encontrado". The number and name after each entry are only
// comments, which the compiler does not compare with the enum. Inserting or removing a line in the
// middle shifts all later texts. Adjacent literals with no comma between them form one text, as in
// code 78; dropping a comma elsewhere would join two messages and move the rest up by one.
constexpr kelBaxErrorCatalogType cliTexts = {{
    {
        // English
        "Ok",                                                                // 0 kelBaxOk
        "The function is trying to use a null pointer",                      // 1 kelBaxNullPointer
        "Invalid file path",                                                 // 2 kelBaxInvalidFilePath
        "Invalid file name",                                                 // 3 kelBaxInvalidFileName
        "The function is trying to use an invalid length",                   // 4 kelBaxInvalidLength
        "The string length is not valid",                                    // 5 kelBaxInvalidStringLength
        "The string contains an invalid character",                          // 6 kelBaxInvalidCharacter
        "Invalid username",                                                  // 7 kelBaxInvalidUsername
        "Invalid email",                                                     // 8 kelBaxInvalidEmail
        "Invalid name",                                                      // 9 kelBaxInvalidName
        "Invalid encryption algorithm",                                      // 10 kelBaxInvalidEncryptionAlgorithm
        "Invalid password",                                                  // 11 kelBaxInvalidPassword
        "Invalid salt",                                                      // 12 kelBaxInvalidSalt
        "Unsupported algorithm",                                             // 13 kelBaxUnsupportedAlgorithm
        "Passwords don't match",                                             // 14 kelBaxPasswordsDontMatch
        "Invalid configuration option",                                      // 15 kelBaxInvalidConfigurationOption
        "Invalid user id",                                                   // 16 kelBaxInvalidUserId
        "Null argument",                                                     // 17 kelBaxNullArgument
        "Invalid language",                                                  // 18 kelBaxInvalidLanguage
        "Invalid argument",                                                  // 19 kelBaxInvalidArgument
        "Invalid configuration file",                                        // 20 kelBaxInvalidConfigurationFile
        "Invalid user",                                                      // 21 kelBaxInvalidUser
        "User names don't match.",                                           // 22 kelBaxUserNamesDontMatch
        "Emails don't match.",                                               // 23 kelBaxEmailsDontMatch
        "Too few arguments",                                                 // 24 kelBaxTooFewArguments
        "Invalid profile",                                                   // 25 kelBaxInvalidProfile
        "Invalid friend email",                                              // 26 kelBaxInvalidFriendEmail
        "Invalid nickname",                                                  // 27 kelBaxInvalidNickname
        "Incorrect environment",                                             // 28 kelBaxIncorrectEnvironment
        "Could not open file",                                               // 29 kelBaxCouldNotOpenFile
        "Invalid user data",                                                 // 30 kelBaxInvalidUserData
        "Users file already exists",                                         // 31 kelBaxUsersFileAlreadyExists
        "Could not create temporary file",                                   // 32 kelBaxCouldNotCreateTemporaryFile
        "Could not allocate memory",                                         // 33 kelBaxCouldNotAllocateMemory
        "The user file is corrupted.",                                       // 34 kelBaxUserFileCorrupted
        "Invalid project name",                                              // 35 kelBaxInvalidProjectName
        "Could not send email",                                              // 36 kelBaxCouldNotSendEmail
        "Option not supported",                                              // 37 kelBaxOptionNotSupported
        "Invalid key",                                                       // 38 kelBaxInvalidKey
        "Argument set twice",                                                // 39 kelBaxArgumentSetTwice
        "Cannot create nickname",                                            // 40 kelBaxCannotCreateNickname
        "User not found",                                                    // 41 kelBaxUserNotFound
        "Incorrect password",                                                // 42 kelBaxIncorrectPassword
        "Could not create configuration file",                               // 43 kelBaxCouldNotCreateConfigurationFile
        "Permission denied",                                                 // 44 kelBaxPermissionDenied
        "There are no invitations",                                          // 45 kelBaxNoInvitations
        "The invited users file is corrupted",                               // 46 kelBaxInvitedUsersFileCorrupted
        "Invitation not found",                                              // 47 kelBaxInvitationNotFound
        "The invitation expired",                                            // 48 kelBaxInvitationExpired
        "Nickname already exists",                                           // 49 kelBaxNicknameAlreadyExists
        "Email already exists",                                              // 50 kelBaxEmailAlreadyExists
        "The system has been configured already",                            // 51 kelBaxSystemAlreadyConfigured
        "The system is not configured",                                      // 52 kelBaxSystemNotConfigured
        "User still awaiting for approval",                                  // 53 kelBaxUserAwaitingApproval
        "There is no registration request pending",                          // 54 kelBaxNoPendingRequests
        "Request not found",                                                 // 55 kelBaxRequestNotFound
        "Friend not found",                                                  // 56 kelBaxFriendNotFound
        "Administrator not found",                                           // 57 kelBaxAdministratorNotFound
        "You are not logged in",                                             // 58 kelBaxNotLoggedIn
        "Invalid cookie",                                                    // 59 kelBaxInvalidCookie
        "Cookie doesn't exist",                                              // 60 kelBaxCookieDoesNotExist
        "Cannot open cookie file",                                           // 61 kelBaxCannotOpenCookieFile
        "Corrupted cookie file",                                             // 62 kelBaxCorruptedCookieFile
        "Expired cookie",                                                    // 63 kelBaxExpiredCookie
        "Incorrect cookie",                                                  // 64 kelBaxIncorrectCookie
        "Another kelBax run kept the data files locked for too long",        // 65 kelBaxStoreBusy
        "The data directory or a data file is not private to its owner",     // 66 kelBaxInsecureDataFiles
        "The account is locked",                                             // 67 kelBaxAccountLocked
        "The account is already locked",                                     // 68 kelBaxAccountAlreadyLocked
        "The account is not locked",                                         // 69 kelBaxAccountNotLocked
        "There is no locked account",                                        // 70 kelBaxNoUnlockingRequests
        "There is no pending email change",                                  // 71 kelBaxNoPendingEmailChange
        "The key has expired",                                               // 72 kelBaxKeyExpired
        "Too many failed logins from here; try again later",                 // 73 kelBaxTooManyFailedLogins
        "kelBax is not set up on this host: run kelBax-setup as root again", // 74 kelBaxSetupNeeded
        "The backup directory already exists",                               // 75 kelBaxBackupDirectoryExists
        "The output file already exists",                                    // 76 kelBaxOutputFileExists
        "The import was refused: no account was added",                      // 77 kelBaxImportRefused
        "The password reset link is not valid: it was used, replaced by a newer one, or the password has "
        "changed since",                                                     // 78 kelBaxResetLinkNotValid
        "The password reset link has expired",                               // 79 kelBaxResetLinkExpired
        "The PostgreSQL client library libpq.so.5 cannot be loaded",         // 80 kelBaxDatabaseLibraryMissing
        "The database cannot be reached",                                    // 81 kelBaxDatabaseUnreachable
        "The connection to the database was lost: nothing was changed",      // 82 kelBaxDatabaseConnectionLost
        "The database holds no kelBax tables, or tables of another version", // 83 kelBaxDatabaseSchemaMismatch
        "The database already holds kelBax tables",                          // 84 kelBaxDatabaseSchemaExists
        "The store to copy into is not empty",                               // 85 kelBaxStoreNotEmpty
        "The copy does not read back as its source: nothing was copied",     // 86 kelBaxStoreCopyMismatch
    },
    {
        // Portuguese
        "Sucesso",                                          // 0 kelBaxOk
        "A funcao esta tentando usar um ponteiro nulo",     // 1 kelBaxNullPointer
        "Diretorio invalido",                               // 2 kelBaxInvalidFilePath
        "Nome de arquivo invalido",                         // 3 kelBaxInvalidFileName
        "O comprimento informado e invalido",               // 4 kelBaxInvalidLength
        "A string possui comprimento nao permitido",        // 5 kelBaxInvalidStringLength
        "A string possui caractere invalido",               // 6 kelBaxInvalidCharacter
        "Nome de usuario invalido",                         // 7 kelBaxInvalidUsername
        "Email invalido",                                   // 8 kelBaxInvalidEmail
        "Nome invalido",                                    // 9 kelBaxInvalidName
        "Algoritmo de codificacao invalido",                // 10 kelBaxInvalidEncryptionAlgorithm
        "Senha Invalida",                                   // 11 kelBaxInvalidPassword
        "Salt invalido",                                    // 12 kelBaxInvalidSalt
        "Algoritmo de codificacao nao suportado",           // 13 kelBaxUnsupportedAlgorithm
        "As senhas nao conferem",                           // 14 kelBaxPasswordsDontMatch
        "Opcao de configuracao invalida",                   // 15 kelBaxInvalidConfigurationOption
        "Id de usuario invalida",                           // 16 kelBaxInvalidUserId
        "Argumento nulo",                                   // 17 kelBaxNullArgument
        "Idioma invalido",                                  // 18 kelBaxInvalidLanguage
        "Argumento invalido",                               // 19 kelBaxInvalidArgument
        "Arquivo de configuracao invalido",                 // 20 kelBaxInvalidConfigurationFile
        "Usuario invalido",                                 // 21 kelBaxInvalidUser
        "Nomes de usuario nao correspondem",                // 22 kelBaxUserNamesDontMatch
        "Emails nao correspondem",                          // 23 kelBaxEmailsDontMatch
        "Numero insuficiente de argumentos",                // 24 kelBaxTooFewArguments
        "Perfil invalido",                                  // 25 kelBaxInvalidProfile
        "Email de amigo invalido",                          // 26 kelBaxInvalidFriendEmail
        "Nickname invalido",                                // 27 kelBaxInvalidNickname
        "Ambiente incorreto",                               // 28 kelBaxIncorrectEnvironment
        "Nao foi possivel abrir arquiv",                    // 29 kelBaxCouldNotOpenFile
        "Dados de usuario invalidos",                       // 30 kelBaxInvalidUserData
        "Arquivo de usuarios ja existe",                    // 31 kelBaxUsersFileAlreadyExists
        "Nao foi possivel criar arquivo temporario",        // 32 kelBaxCouldNotCreateTemporaryFile
        "Nao foi possivel alocar memoria",                  // 33 kelBaxCouldNotAllocateMemory
        "O arquivo de dados de usuario esta corrompido",    // 34 kelBaxUserFileCorrupted
        "Nome de projeto invalido",                         // 35 kelBaxInvalidProjectName
        "Nao foi possivel enviar email",                    // 36 kelBaxCouldNotSendEmail
        "Opcao nao suportada",                              // 37 kelBaxOptionNotSupported
        "Chave invalida",                                   // 38 kelBaxInvalidKey
        "Argumento definido duas vezes",                    // 39 kelBaxArgumentSetTwice
        "Nao foi possivel criar apelido",                   // 40 kelBaxCannotCreateNickname
        "Usuario nao encontrado",                           // 41 kelBaxUserNotFound
        "Senha incorreta",                                  // 42 kelBaxIncorrectPassword
        "Nao foi possivel criar arquivo de configuracao",   // 43 kelBaxCouldNotCreateConfigurationFile
        "Permissao negada",                                 // 44 kelBaxPermissionDenied
        "Nao ha nenhum convite",                            // 45 kelBaxNoInvitations
        "O arquivo de usuarios convidados esta corrompido", // 46 kelBaxInvitedUsersFileCorrupted
        "Convite nao encontrado",                           // 47 kelBaxInvitationNotFound
        "O convite expirou",                                // 48 kelBaxInvitationExpired
        "Este apelido ja existe",                           // 49 kelBaxNicknameAlreadyExists
        "Este email ja esta cadastrado",                    // 50 kelBaxEmailAlreadyExists
        "O sistema ja foi configurado",                     // 51 kelBaxSystemAlreadyConfigured
        "Sistema nao configurado",                          // 52 kelBaxSystemNotConfigured
        "Usuario aguardando aprovacao",                     // 53 kelBaxUserAwaitingApproval
        "Nao ha nenhuma solicitacao de registro",           // 54 kelBaxNoPendingRequests
        "Solicitacao nao encontrada",                       // 55 kelBaxRequestNotFound
        "Amigo nao encontrado",                             // 56 kelBaxFriendNotFound
        "Administrador nao encontrado",                     // 57 kelBaxAdministratorNotFound
        "Voce nao esta logado",                             // 58 kelBaxNotLoggedIn
        "Cookie invalido",                                  // 59 kelBaxInvalidCookie
        "Cookie nao existe",                                // 60 kelBaxCookieDoesNotExist
        "Nao foi possivel abrir arquivo de cookie",         // 61 kelBaxCannotOpenCookieFile
        "Arquivo de cookie corrompido",                     // 62 kelBaxCorruptedCookieFile
        "Cookie expirou",                                   // 63 kelBaxExpiredCookie
        "Cookie incorreto",                                 // 64 kelBaxIncorrectCookie
        "Outra execucao do kelBax manteve os arquivos de dados bloqueados por tempo demais", // 65 kelBaxStoreBusy
        "O diretorio de dados ou um arquivo de dados nao e privativo do seu dono", // 66 kelBaxInsecureDataFiles
        "A conta esta bloqueada",                                                  // 67 kelBaxAccountLocked
        "A conta ja esta bloqueada",                                               // 68 kelBaxAccountAlreadyLocked
        "A conta nao esta bloqueada",                                              // 69 kelBaxAccountNotLocked
        "Nao ha nenhuma conta bloqueada",                                          // 70 kelBaxNoUnlockingRequests
        "Nao ha nenhuma troca de email pendente",                                  // 71 kelBaxNoPendingEmailChange
        "A chave expirou",                                                         // 72 kelBaxKeyExpired
        "Muitos logins falharam a partir daqui; tente novamente mais tarde",       // 73 kelBaxTooManyFailedLogins
        "O kelBax nao esta preparado neste computador: execute o kelBax-setup como root de novo", // 74
                                                                                                  // kelBaxSetupNeeded
        "O diretorio da copia de seguranca ja existe",             // 75 kelBaxBackupDirectoryExists
        "O arquivo de saida ja existe",                            // 76 kelBaxOutputFileExists
        "A importacao foi recusada: nenhuma conta foi adicionada", // 77 kelBaxImportRefused
        "O link de redefinicao de senha nao e valido: ja foi usado, foi trocado por um mais novo, ou a "
        "senha mudou desde entao",                                                  // 78 kelBaxResetLinkNotValid
        "O link de redefinicao de senha expirou",                                   // 79 kelBaxResetLinkExpired
        "A biblioteca cliente do PostgreSQL libpq.so.5 nao pode ser carregada",     // 80 kelBaxDatabaseLibraryMissing
        "O banco de dados nao pode ser alcancado",                                  // 81 kelBaxDatabaseUnreachable
        "A conexao com o banco de dados foi perdida: nada foi alterado",            // 82 kelBaxDatabaseConnectionLost
        "O banco de dados nao tem as tabelas do kelBax, ou as tem de outra versao", // 83 kelBaxDatabaseSchemaMismatch
        "O banco de dados ja tem as tabelas do kelBax",                             // 84 kelBaxDatabaseSchemaExists
        "O armazenamento de destino nao esta vazio",                                // 85 kelBaxStoreNotEmpty
        "A copia nao confere com a origem: nada foi copiado",                       // 86 kelBaxStoreCopyMismatch
    },
}};
// Makes an incomplete table a build error instead of a null pointer found at run time. A row given
// fewer texts than it has room for is filled up with null pointers by the language without any
// complaint, which is how a code added to the enum but forgotten in one language would otherwise
// slip through. The check has to look at cliTexts, because the catalogs made by
// withoutSessionCodes hold null pointers on purpose. It can tell that a text is there, not that it
// says the right thing, so two swapped messages still need a careful eye.
static_assert(KelBaxCatalogIsWhole(cliTexts), "every code has its text in both languages");

// The terminal and web front ends have no use for the session codes.
constexpr kelBaxErrorCatalogType withoutSessionCodes(kelBaxErrorCatalogType catalog) {
  // The catalog arrives by value and its rows are taken by reference, so the writes change this
  // function's own copy and leave cliTexts whole; taking the rows by value would lose the writes.
  // Both ends of the range are included: codes 58 to 64 are cleared in each language, seven
  // entries per row, while 57 (administrator not found) and 65 (store busy) keep their texts. The
  // range relies on the session codes standing next to each other in the enum. One added at the
  // end, say as 87, would not be cleared here, and an unrelated code placed between them would
  // lose its text.
  for (auto &language : catalog)
    for (std::uint32_t code = kelBaxNotLoggedIn; code <= kelBaxIncorrectCookie; ++code)
      language[code] = nullptr;
  // Entries are set to null and not taken out, so every other code keeps its index: 65 is still
  // found at position 65. Only pointers are copied and replaced. The texts themselves are string
  // literals shared by the catalogs, so a derived catalog costs one more table of pointers and no
  // second set of messages.
  return catalog;
}

} // namespace

// The only one of the three catalogs that keeps the texts of the session codes, such as "You are
// not logged in" for 58. The initializer is a constant expression, so the table is filled before
// any run-time initialization starts, and constructors of global objects in other source files can
// already read it. The same holds for the two catalogs below.
const kelBaxErrorCatalogType kelBaxCliErrorMessages = cliTexts;
// Holds null pointers at 58 to 64 in both languages, so code that reads this table directly has to
// test the entry before printing it: handing a null pointer to a "%s" conversion or to a
// std::string constructor is undefined behavior.
const kelBaxErrorCatalogType kelBaxNcursesErrorMessages = withoutSessionCodes(cliTexts);
// Equal in content to the ncurses catalog but a separate object, so the web texts can be changed
// on their own by giving this line another initializer. A change inside withoutSessionCodes, on
// the other hand, reaches both front ends at once.
const kelBaxErrorCatalogType kelBaxWebErrorMessages = withoutSessionCodes(cliTexts);

// The caller must pass a language of 0 or 1 and a code that has an entry in the table, since both
// go straight into the index. The parameters are unsigned, so a negative number converted on the
// way in becomes a very large index and not a small one. The pointer returned refers to a string
// literal: it stays valid for the whole run, may be kept without copying, and must not be freed or
// written through.
const char *KelBaxGetCliErrorMessage(std::uint32_t code, std::uint32_t language) {
  // The index order is the reverse of the parameter order, because the table is grouped by
  // language first. A call with code 41 and language 1 reads row 1, entry 41, and gives "Usuario
  // nao encontrado". Both parameters have the same type, so the compiler accepts a call with the
  // two swapped, which would ask for row 41 of a table that has two.
  return kelBaxCliErrorMessages[language][code];
}

// Takes the same arguments under the same limits as the command-line lookup, but a valid code can
// also give a null pointer here. Callers that may meet a session code have to test the result
// before they measure, copy or print it.
const char *KelBaxGetNcursesErrorMessage(std::uint32_t code, std::uint32_t language) {
  // For language 0, code 60 gives a null pointer here while the command-line lookup gives "Cookie
  // doesn't exist"; code 67 gives "The account is locked" from both.
  return kelBaxNcursesErrorMessages[language][code];
}

// The text comes back exactly as it stands in the table, with no escaping for HTML or for a
// script. Some English messages hold an apostrophe, such as "Passwords don't match" for code 14,
// which matters when the text goes into a single-quoted attribute or script string. As with the
// ncurses lookup, codes 58 to 64 give a null pointer, so a page that reports a missing or expired
// cookie needs its wording from somewhere else.
const char *KelBaxGetWebErrorMessage(std::uint32_t code, std::uint32_t language) {
  // Code 79 with language 1 gives "O link de redefinicao de senha expirou", the same literal that
  // the other two lookups return, so rewording a message in cliTexts changes it for all three
  // front ends.
  return kelBaxWebErrorMessages[language][code];
}

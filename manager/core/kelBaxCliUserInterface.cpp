/*
 * Keeps the command line's texts in English and Portuguese and hands one out for a message number
 * and a language. The numbers come from the enum in the header and are plain positions in each
 * language's list, so the lists here and the enum have to change together. A check at compile time
 * refuses a list that is too short, and the lookup then indexes the table with no search and no
 * fallback to the other language. The table is constant, so lookups share no changing state and
 * may come in any order.
 */
#include "kelBaxCliUserInterface.h"

#include "kelBaxCatalogCheck.h"

// Row 0 is English and row 1 Portuguese, and a text's place in its row is its message number:
// kelBaxStoreWaitMessage is 23 and finds the text about waiting for another run. A new message
// therefore needs its enum value, a larger count and a text at the same place in both rows.
// Neighbouring literals without a comma between them join into one, as the two halves of 37 do on
// purpose. The header's extern declaration gives the table external linkage, which a constexpr
// array would not have by itself.
constexpr const char *kelBaxCliMessages[2][kelBaxNumberOfCliMessages] = {
    {
        // English
        "Inform your password: ",                                                 // 0
        "Confirm your password: ",                                                // 1
        "Account created successfully!",                                          // 2
        "Permission denied.",                                                     // 3
        "Your nickname is:",                                                      // 4
        "The new user's nickname is:",                                            // 5
        "Inform the new user's password:",                                        // 6
        "Confirm the new user's password:",                                       // 7
        "Inform your nickname: ",                                                 // 8
        "User invited successfully!",                                             // 9
        "Search results:",                                                        // 10
        "Invitation rejected successfully",                                       // 11
        "Users list:",                                                            // 12
        "Inform the new password: ",                                              // 13
        "Confirm the new password: ",                                             // 14
        "User's password changed successfully.",                                  // 15
        "Invitation accepted!",                                                   // 16
        "Request registered successfully!",                                       // 17
        "Pending registration requests for",                                      // 18
        "Result(s)",                                                              // 19
        "Total",                                                                  // 20
        "Registration request successfully approved!",                            // 21
        "Registration request successfully disapproved.",                         // 22
        "Waiting for another kelBax run to finish with the data files...",        // 23
        "Account locked successfully.",                                           // 24
        "Account unlocked successfully.",                                         // 25
        "Unlocking request registered.",                                          // 26
        "Locked accounts",                                                        // 27
        "yes",                                                                    // 28
        "no",                                                                     // 29
        "Password reset successfully. The temporary password was sent by email.", // 30
        "User name changed successfully.",                                        // 31
        "A confirmation key was sent to the new email address.",                  // 32
        "Email changed successfully.",                                            // 33
        "User profile changed successfully.",                                     // 34

        // 35, then 36 (followed by the command itself).
        "Invitation sent again. The new temporary password is valid for 72 hours.",
        "The invitation is kept but was not mailed; a user with rights over the account sends it again with:",
        "Warning: the change is made, but the data files could not be put in order; the next run of kelBax finishes "
        "them.", // 37

        // 38
        "To configure the system, run kelBax -C; an installed system is configured with kelBax-setup.",

        // 39 to 41
        "User deleted successfully.",
        "Backup written to",
        "Listing with password encodings written to",

        // 42, 43
        "Line",
        "Accounts imported",

        // 44, 45
        "The tables of the PostgreSQL store were created.",
        "Copied (accounts, invitations, requests, locks, e-mail changes, failed logins)",
    },
    {
        // Portuguese
        "Digite sua senha: ",                                                       // 0
        "Confirme sua senha: ",                                                     // 1
        "Conta criada com sucesso!",                                                // 2
        "Permissao negada.",                                                        // 3
        "Seu apelido e:",                                                           // 4
        "O apelido do novo usuario e:",                                             // 5
        "Informe a senha do novo usuario:",                                         // 6
        "Confirme a senha do novo usuario:",                                        // 7
        "Informe seu apelido: ",                                                    // 8
        "Usuario convidado com sucesso!",                                           // 9
        "Resultados da pesquisa:",                                                  // 10
        "Convite rejeitado com exito",                                              // 11
        "Lista de usuarios:",                                                       // 12
        "Informe a nova senha: ",                                                   // 13
        "Confirme a nova senha: ",                                                  // 14
        "Senha alterada com exito.",                                                // 15
        "Convite aceito!",                                                          // 16
        "Solicitacao de registro enviada com sucesso!",                             // 17
        "Solicitacoes de registro para",                                            // 18
        "Resultado(s)",                                                             // 19
        "Total",                                                                    // 20
        "Pedido de registro aprovado com exito!",                                   // 21
        "Pedido de registro nao aprovado.",                                         // 22
        "Aguardando outra execucao do kelBax terminar com os arquivos de dados...", // 23
        "Conta bloqueada com sucesso.",                                             // 24
        "Conta desbloqueada com sucesso.",                                          // 25
        "Pedido de desbloqueio registrado.",                                        // 26
        "Contas bloqueadas",                                                        // 27
        "sim",                                                                      // 28
        "nao",                                                                      // 29
        "Senha redefinida com sucesso. A senha temporaria foi enviada por email.",  // 30
        "Nome de usuario alterado com sucesso.",                                    // 31
        "Uma chave de confirmacao foi enviada para o novo email.",                  // 32
        "Email alterado com sucesso.",                                              // 33
        "Perfil de usuario alterado com sucesso.",                                  // 34

        // 35, then 36 (followed by the command itself).
        "Convite enviado novamente. A nova senha temporaria vale por 72 horas.",
        "O convite foi mantido mas nao foi enviado; um usuario com direitos sobre a conta o envia novamente com:",
        "Aviso: a alteracao foi feita, mas os arquivos de dados nao puderam ser concluidos; a proxima execucao do "
        "kelBax os conclui.", // 37

        // 38
        "Para configurar o sistema, execute kelBax -C; um sistema instalado e configurado com kelBax-setup.",

        // 39 to 41
        "Usuario excluido com sucesso.",
        "Copia de seguranca gravada em",
        "Listagem com as codificacoes das senhas gravada em",

        // 42, 43
        "Linha",
        "Contas importadas",

        // 44, 45
        "As tabelas do armazenamento PostgreSQL foram criadas.",
        "Copiados (contas, convites, solicitacoes, bloqueios, trocas de email, logins falhos)",
    },
};
// The compiler refuses a row with more than 46 texts but fills a shorter one with null pointers,
// and this line turns those into a build error. If the comma after "Total" were lost, that text
// would join the next one, every later text would move down one place and entry 45 would be null,
// so the build stops. Two texts in the wrong order, or one left in the wrong language, pass
// unnoticed, so compare both rows with the enum after an edit. The table has to stay constexpr to
// be read here.
static_assert(KelBaxCatalogIsWhole(kelBaxCliMessages), "every message has its text in both languages");

// The caller must pass a message below kelBaxNumberOfCliMessages and a language of 0 or 1, because
// neither is checked here. The result is never null for such values and points to a string
// literal, which lives as long as the program and must not be freed or changed. The texts carry no
// newline and no place for a value, so whatever belongs after one, such as the nickname after
// "Your nickname is:", is for the caller to write.
const char *KelBaxGetCliUserInterface(std::uint32_t message, std::uint32_t language) {
  // The language picks the row and so comes first, the reverse of the parameter order. Message 28
  // in language 1 reads row 1, entry 28, which is "sim"; in language 0 it is "yes". Both
  // parameters have the same type, so the compiler would accept them swapped, and the same call
  // would then look for row 28 in a table of two rows.
  return kelBaxCliMessages[language][message];
}

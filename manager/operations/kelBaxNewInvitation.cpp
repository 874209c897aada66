/*
 * Makes an invitation in two steps. KelBaxDrawInvitation draws the temporary password and fills
 * the record with its encoding and expiry; KelBaxMailInvitation puts the same password into the
 * mail and wipes it. The plain password links the two, so the caller must keep it between them.
 * Storing the record is left to the caller.
 */
#include "kelBaxNewInvitation.h"

#include <string_view>

#include "kelBaxAddUser.h"
#include "kelBaxFunctions.h"
#include "kelBaxClock.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxTextFormat.h"

namespace {

// The three paragraphs take the temporary password; the link follows them.
constexpr const char invitationText[] =
    "Hello,\nYou have been invited to our system. If you want to join us, click in the following link.\n"
    "Your temp password is %s and it's valid for 72 hours.\n\n"
    "Ola,\nVoce foi convidado para o nosso sistema. Se voce deseja juntar-se a nos, clique no link abaixo.\n"
    "Sua senha temporaria e %s e e valida por 72 horas.\n\n"
    "Hallo,\nSie wurden zu unserem System eingeladen. Wenn Sie sich uns anschliessen m\xF6"
    "chten, klicken Sie auf den folgenden Link.\n"
    "Ihr Tempor\xE4"
    "res Passwort ist %s und es ist 72 Stunden lang g\xFC"
    "ltig.\n\n";
// Appended straight after webBaseUrl with no "/" between them, so the base URL must end in one.
constexpr const char acceptInvitePath[] = "CGIs/kelBaxAcceptInvite.cgi?user=";

} // namespace

kelBaxErrorType KelBaxDrawInvitation(std::uint64_t userId, kelBaxSecret &temporaryPassword,
                                     kelBaxInvitationDataType &invitation) {
  if (const kelBaxErrorType code =
          KelBaxCreateRandomString(kelBaxPasswordCharacters, kelBaxTemporaryPasswordLength, &temporaryPassword);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&temporaryPassword, kelBaxSha512, &invitation.temporaryPassword);
      code != kelBaxOk)
    return code;
  invitation.userId = userId;
  // The mail text says 72 hours in words, three times, so a change of kelBaxInvitationValidity
  // needs the text changed as well.
  invitation.expirationTime = KelBaxNow() + kelBaxInvitationValidity;
  return kelBaxOk;
}

kelBaxErrorType KelBaxMailInvitation(const kelBaxConfigurationOptionsType &configuration, const std::string &nickname,
                                     const std::string &email, kelBaxSecret &temporaryPassword) {
  // Room for the whole body: a 16-character password adds 3 * 16 = 48. The three "%s" marks and
  // the two terminating nulls are counted but not written, which leaves 8 bytes over. A fourth
  // mark in the text needs a larger factor.
  kelBaxWipedText body(sizeof invitationText + 3 * temporaryPassword.size() + configuration.webBaseUrl.size() +
                       sizeof acceptInvitePath + nickname.size());
  const std::string_view format(invitationText);
  std::size_t start = 0;
  // Copies the text up to each mark, then the password, and goes on 2 characters later. In "a %s b
  // %s" the marks are at 2 and 7, and start ends at 9. The text after the last mark is appended
  // below the loop.
  for (std::size_t mark = format.find("%s"); mark != std::string_view::npos; mark = format.find("%s", start)) {
    body.append(format.substr(start, mark - start)).append(temporaryPassword.view());
    start = mark + 2;
  }
  body.append(format.substr(start)).append(configuration.webBaseUrl).append(acceptInvitePath).append(nickname);
  // The caller's password is empty from here on, even if the mail is then refused.
  temporaryPassword.clear();
  // The project name passes through "%s", so a percent sign in it is not read as a format.
  return KelBaxSendNotificationMail(configuration, email, KelBaxFormat("%s", configuration.projectName.c_str()),
                                    body.text());
}

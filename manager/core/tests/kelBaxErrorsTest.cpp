/*
 * Compares the message catalogs of the command line, the web and the terminal. A few texts are
 * spelled out, then a walk over each code and language takes the command-line catalog as the
 * reference: it must have a text everywhere, and the other two must repeat it except in one range
 * of codes, where they give null. The last test looks at how prompts end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kelBaxCliUserInterface.h"
#include "kelBaxErrors.h"

TEST(kelBaxErrors, CatalogTextsInBothLanguages) {
  EXPECT_STREQ(KelBaxGetCliErrorMessage(kelBaxOk, kelBaxPortuguese), "Sucesso");
  EXPECT_STREQ(KelBaxGetCliErrorMessage(kelBaxIncorrectCookie, kelBaxEnglish), "Incorrect cookie");
  EXPECT_STREQ(KelBaxGetCliErrorMessage(kelBaxCouldNotOpenFile, kelBaxPortuguese), "Nao foi possivel abrir arquiv");
  EXPECT_STREQ(KelBaxGetCliErrorMessage(kelBaxUserNamesDontMatch, kelBaxEnglish), "User names don't match.");
  EXPECT_STREQ(KelBaxGetWebErrorMessage(kelBaxAdministratorNotFound, kelBaxPortuguese), "Administrador nao encontrado");
  EXPECT_STREQ(KelBaxGetNcursesErrorMessage(kelBaxInvalidPassword, kelBaxPortuguese), "Senha Invalida");
}

TEST(kelBaxErrors, TerminalAndWebCatalogsLackSessionCodes) {
  for (std::uint32_t language = 0; language < kelBaxNumberOfLanguages; ++language) {
    for (std::uint32_t code = 0; code < kelBaxNumberOfErrors; ++code) {
      const char *cli = KelBaxGetCliErrorMessage(code, language);
      // EXPECT_STREQ takes two null pointers as equal, so without this stop a text missing from
      // all three catalogs would pass below.
      ASSERT_NE(cli, nullptr) << code;
      // Both ends belong to the gap: kelBaxNotLoggedIn and kelBaxIncorrectCookie themselves give
      // null in the other two catalogs.
      if (code < kelBaxNotLoggedIn || code > kelBaxIncorrectCookie) {
        EXPECT_STREQ(KelBaxGetWebErrorMessage(code, language), cli) << code;
        EXPECT_STREQ(KelBaxGetNcursesErrorMessage(code, language), cli) << code;
      } else {
        EXPECT_EQ(KelBaxGetWebErrorMessage(code, language), nullptr) << code;
        EXPECT_EQ(KelBaxGetNcursesErrorMessage(code, language), nullptr) << code;
      }
    }
  }
}

TEST(kelBaxCliUserInterface, PromptsKeepTheirTrailingBlank) {
  for (std::uint32_t language = 0; language < 2; ++language) {
    for (std::uint32_t message : {0u, 1u, 8u, 13u, 14u}) {
      const char *text = KelBaxGetCliUserInterface(message, language);
      // Stops on an empty text, for which the index below, 0 - 1, would wrap to a huge offset.
      ASSERT_GT(std::strlen(text), 0u);
      EXPECT_EQ(text[std::strlen(text) - 1], ' ') << message;
    }
    for (std::uint32_t message : {6u, 7u}) {
      const char *text = KelBaxGetCliUserInterface(message, language);
      EXPECT_EQ(text[std::strlen(text) - 1], ':') << message;
    }
    EXPECT_STREQ(KelBaxGetCliUserInterface(20, language), "Total");
  }
  EXPECT_STREQ(KelBaxGetCliUserInterface(22, kelBaxPortuguese), "Pedido de registro nao aprovado.");
  EXPECT_STREQ(KelBaxGetCliUserInterface(0, kelBaxPortuguese), "Digite sua senha: ");
}

// The configuration keys that choose the store and name the PostgreSQL server.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxTestTemporaryDirectory.h"

namespace {

kelBaxErrorType read(const std::string &content, kelBaxConfigurationOptionsType *options) {
  const kelBaxTestTemporaryDirectory scratch("kelBaxStoreSettingsTest");
  const std::string path = (scratch.path() / "kel-bax.cfg").string();
  std::ofstream(path, std::ios::binary) << content;
  return KelBaxGetConfigurationOptionsValues(path.c_str(), options);
}

TEST(kelBaxStoreSettings, theFilesUnlessThePostgresqlStoreIsNamed) {
  kelBaxConfigurationOptionsType options;
  ASSERT_EQ(read("KEL_BAX_PROJECT_NAME=Projeto\n", &options), kelBaxOk);
  EXPECT_EQ(options.storeKind, kelBaxStoreInFiles);
  EXPECT_TRUE(options.postgresUri.empty() && options.postgresHost.empty() && options.postgresPasswordFile.empty());

  ASSERT_EQ(read("KEL_BAX_STORE=postgresql\n"
                 "KEL_BAX_POSTGRESQL_URI=postgresql://db.example.org:5433/accounts?sslmode=verify-full\n"
                 "KEL_BAX_POSTGRESQL_HOST=/var/run/postgresql\n"
                 "KEL_BAX_POSTGRESQL_PORT=5432\n"
                 "KEL_BAX_POSTGRESQL_DATABASE=kelbax\n"
                 "KEL_BAX_POSTGRESQL_USER=kel_bax-role.1\n"
                 "KEL_BAX_POSTGRESQL_PASSWORD_FILE=/etc/kelBax/postgresql.password\n",
                 &options),
            kelBaxOk);
  EXPECT_EQ(options.storeKind, kelBaxStoreInPostgres);
  EXPECT_EQ(options.postgresUri, "postgresql://db.example.org:5433/accounts?sslmode=verify-full");
  EXPECT_EQ(options.postgresHost, "/var/run/postgresql");
  EXPECT_EQ(options.postgresPort, "5432");
  EXPECT_EQ(options.postgresDatabase, "kelbax");
  EXPECT_EQ(options.postgresUser, "kel_bax-role.1");
  EXPECT_EQ(options.postgresPasswordFile, "/etc/kelBax/postgresql.password");

  // The last line wins, as for every key.
  ASSERT_EQ(read("KEL_BAX_STORE=postgresql\nKEL_BAX_STORE=files\n", &options), kelBaxOk);
  EXPECT_EQ(options.storeKind, kelBaxStoreInFiles);
}

// Each refused with 20, the value left unset.
TEST(kelBaxStoreSettings, badValuesMakeTheFileInvalid) {
  for (const char *line : {
           "KEL_BAX_STORE=",
           "KEL_BAX_STORE=PostgreSQL",
           "KEL_BAX_POSTGRESQL_URI=http://db.example.org/",
           "KEL_BAX_POSTGRESQL_URI=postgresql://user:secret@db.example.org/kelbax",
           "KEL_BAX_POSTGRESQL_URI=postgresql://db.example.org/k\x7f",
           // Nor in the query, where -o would show it.
           "KEL_BAX_POSTGRESQL_URI=postgresql://db.example.org/kelbax?password=secret",
           "KEL_BAX_POSTGRESQL_URI=postgresql://db.example.org/kelbax?sslmode=require&password=secret",
           "KEL_BAX_POSTGRESQL_HOST=db_example.org",
           "KEL_BAX_POSTGRESQL_HOST=",
           "KEL_BAX_POSTGRESQL_PORT=0",
           "KEL_BAX_POSTGRESQL_PORT=5432x",
           "KEL_BAX_POSTGRESQL_DATABASE=kel'bax",
           "KEL_BAX_POSTGRESQL_USER=0123456789012345678901234567890123456789012345678901234567890123",
           "KEL_BAX_POSTGRESQL_PASSWORD_FILE=postgresql.password",
       }) {
    kelBaxConfigurationOptionsType options;
    EXPECT_EQ(read(std::string(line) + "\n", &options), kelBaxInvalidConfigurationFile) << line;
    EXPECT_EQ(options.storeKind, kelBaxStoreInFiles) << line;
  }
  // A user in the URI is fine; only a password is refused.
  kelBaxConfigurationOptionsType options;
  EXPECT_EQ(read("KEL_BAX_POSTGRESQL_URI=postgresql://kelbax@db.example.org/kelbax\n", &options), kelBaxOk);
  EXPECT_EQ(read("KEL_BAX_POSTGRESQL_URI=postgresql://db.example.org/kelbax?passfile_x=1&xpassword=2\n", &options),
            kelBaxOk);
}

} // namespace

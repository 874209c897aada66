// Accounts taken from an htpasswd-style file: one "nickname:encoding:name:email" line per account,
// the crypt encoding kept as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// A line the import cannot take: its number (from 1) and the code that says why.
struct kelBaxImportRefusalType {
  std::size_t line = 0;
  kelBaxErrorType code = kelBaxOk;
};

// 0 when encoding is one kelBax can verify: DES (13 characters of the salt alphabet), or "$1$",
// "$5$", "$6$" with a salt crypt accepts as it stands and a hash of the method's length. 13 for
// another method, 12 for a salt or hash that does not fit its method.
kelBaxErrorType KelBaxCheckImportedEncoding(std::string_view encoding);

// Adds one account for every line of content (empty lines are skipped) with the given profile (2 to
// 4), in one commit, each given the lowest free id as additions one after another would; whatever
// the store held under those ids goes in the same commit. Every line is checked first: four fields
// (30), the nickname (27), the encoding (12, 13), the name (9), the e-mail address (8), and then no
// nickname or address already taken, in the store or on an earlier line (49, 50). When any line is
// refused, refusals lists them in line order, nothing is written and the answer is 75. Otherwise
// imported is the number of accounts added. 1; 25 for the profile; the codes of the store's open,
// of its read (29, 34) and of the commit.
kelBaxErrorType KelBaxImportUsers(const kelBaxConfigurationOptionsType *configuration, std::string_view content,
                                  std::uint64_t profile, std::vector<kelBaxImportRefusalType> *refusals,
                                  std::size_t *imported);

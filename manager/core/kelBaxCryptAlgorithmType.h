// The password encoding methods; the values are crypt(3)'s own method numbers.
#pragma once

#include <cstdint>

enum kelBaxCryptAlgorithmType : std::int32_t {
  kelBaxDes = 0,
  kelBaxMd5 = 1,
  kelBaxSha256 = 5,
  kelBaxSha512 = 6,
};

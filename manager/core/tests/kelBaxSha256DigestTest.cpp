#include <gtest/gtest.h>

#include <string>

#include "kelBaxSha256Digest.h"

namespace {

struct digestCase {
  std::string input;
  const char *digest;
};

// The published test vectors: the empty message, one block, a message whose padding needs a second
// block, and a long one fed in pieces that straddle the block boundaries.
TEST(kelBaxSha256Digest, GivesThePublishedDigests) {
  const digestCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  for (const digestCase &entry : cases) {
    kelBaxSha256Digest digest;
    digest.update(entry.input);
    EXPECT_EQ(digest.finishHex(), entry.digest) << entry.input;
  }
  kelBaxSha256Digest million;
  const std::string piece(1000, 'a');
  for (int count = 0; count < 1000; ++count)
    million.update(std::string_view(piece).substr(0, 333)), million.update(std::string_view(piece).substr(333));
  EXPECT_EQ(million.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace

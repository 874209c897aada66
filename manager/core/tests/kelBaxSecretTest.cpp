/*
 * Checks that kelBaxSecret keeps text in a fixed buffer inside the object and wipes it when it is
 * replaced, cleared or destroyed. Some tests look past the end of the current text through
 * c_str(), up to and including the byte at kelBaxCapacity, because the visible text alone would
 * not show leftovers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "kelBaxSecret.h"

namespace {

// Compares raw bytes because the storage may hold zeros before or after the text. Writing the
// bound as index + length avoids an unsigned underflow: with size 3 and length 5 the loop never
// runs and the result is false.
bool containsText(const unsigned char *storage, std::size_t size, const char *text) {
  const std::size_t length = std::strlen(text);
  for (std::size_t index = 0; index + length <= size; ++index)
    if (std::memcmp(storage + index, text, length) == 0)
      return true;
  return false;
}

TEST(kelBaxSecret, HoldsUpToItsCapacity) {
  kelBaxSecret secret;
  EXPECT_TRUE(secret.empty());
  ASSERT_TRUE(secret.assign("hunter22"));
  EXPECT_EQ(secret.view(), "hunter22");
  EXPECT_STREQ(secret.c_str(), "hunter22");

  // The capacity does not count the terminator, so a text of exactly this length fits and one more
  // character is refused without changing the size.
  const std::string full(kelBaxSecret::kelBaxCapacity, 'a');
  ASSERT_TRUE(secret.assign(full));
  EXPECT_EQ(secret.size(), kelBaxSecret::kelBaxCapacity);
  EXPECT_FALSE(secret.append('b'));
  EXPECT_EQ(secret.size(), kelBaxSecret::kelBaxCapacity);
}

TEST(kelBaxSecret, RefusesLongerTextAndKeepsNothing) {
  kelBaxSecret secret;
  ASSERT_TRUE(secret.assign("old password"));
  // A refused text also discards the old one, so a caller cannot go on with a stale password after
  // ignoring the result.
  EXPECT_FALSE(secret.assign(std::string(kelBaxSecret::kelBaxCapacity + 1, 'x')));
  EXPECT_TRUE(secret.empty());
  EXPECT_STREQ(secret.c_str(), "");
}

TEST(kelBaxSecret, ReassignmentWipesTheOldTail) {
  kelBaxSecret secret;
  ASSERT_TRUE(secret.assign("averylongpassword"));
  ASSERT_TRUE(secret.assign("short"));
  const char *buffer = secret.c_str();
  // The old text has 17 characters and the new one 5, so bytes 5 to 16 would still show the old
  // tail if only the new text were copied.
  for (std::size_t index = 5; index <= kelBaxSecret::kelBaxCapacity; ++index)
    ASSERT_EQ(buffer[index], '\0') << "byte " << index;
}

TEST(kelBaxSecret, ClearWipesEveryByte) {
  kelBaxSecret secret;
  ASSERT_TRUE(secret.assign("hunter22"));
  secret.clear();
  const char *buffer = secret.c_str();
  for (std::size_t index = 0; index <= kelBaxSecret::kelBaxCapacity; ++index)
    ASSERT_EQ(buffer[index], '\0');
}

TEST(kelBaxSecret, DestructionLeavesNoCopyInItsStorage) {
  alignas(kelBaxSecret) unsigned char storage[sizeof(kelBaxSecret)];
  std::memset(storage, 0x55, sizeof storage);
  auto *secret = new (storage) kelBaxSecret();
  ASSERT_TRUE(secret->assign("hunter22secret"));
  // Proves that the text lies inside the object itself; otherwise its absence after destruction
  // would show nothing.
  ASSERT_TRUE(containsText(storage, sizeof storage, "hunter22secret"));
  secret->~kelBaxSecret();
  // Looks for a shorter piece than was stored, so a wipe that spares the beginning is noticed too.
  EXPECT_FALSE(containsText(storage, sizeof storage, "hunter22"));
}

TEST(kelBaxSecret, CopiesAreIndependent) {
  kelBaxSecret original;
  ASSERT_TRUE(original.assign("hunter22"));
  kelBaxSecret copy(original);
  EXPECT_TRUE(copy == original);
  original.clear();
  EXPECT_EQ(copy.view(), "hunter22");
  EXPECT_FALSE(copy == original);
  const kelBaxSecret &alias = copy;
  // The alias refers to copy itself: an assignment that wiped the target before reading the source
  // would lose the text.
  copy = alias;
  EXPECT_EQ(copy.view(), "hunter22");
}

} // namespace

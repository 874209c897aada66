/*
 * Uses real pipe ends to check that a descriptor stays open while its ownership moves, is closed
 * when the last owner goes, and survives a release.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "kelBaxDescriptor.h"

namespace {

// F_GETFD changes nothing and fails on a closed descriptor, so a number can be probed without
// owning it.
bool isOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

TEST(kelBaxDescriptorTest, ClosesWhatItOwnsOnceWhereverOwnershipGoes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int readEnd = ends[0];
  ::close(ends[1]);
  {
    kelBaxDescriptor first(readEnd);
    kelBaxDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), readEnd);
    kelBaxDescriptor third;
    third = std::move(second);
    // Neither move closed it; the end of the block has to.
    EXPECT_TRUE(isOpen(readEnd));
  }
  EXPECT_FALSE(isOpen(readEnd));
}

TEST(kelBaxDescriptorTest, CloseReportsAndReleaseGivesUpOwnership) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  kelBaxDescriptor owned(ends[0]);
  EXPECT_TRUE(owned.close());
  EXPECT_FALSE(isOpen(ends[0]));
  EXPECT_TRUE(owned.close()) << "closing nothing succeeds";
  {
    kelBaxDescriptor released(ends[1]);
    EXPECT_EQ(released.release(), ends[1]);
  }
  EXPECT_TRUE(isOpen(ends[1]));
  ::close(ends[1]);
}

} // namespace

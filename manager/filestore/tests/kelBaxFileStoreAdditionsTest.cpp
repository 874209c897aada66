// Several accounts added from one read of the users file (the import, a registration request): ids,
// places and bytes as the same additions one after another would leave them, on hand-made files too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelBaxFileStore.h"
#include "kelBaxStoreTestSupport.h"

namespace {

using kelBaxStoreTest::user;

class kelBaxFileStoreAdditionsTest : public kelBaxDataDirectoryTest {
protected:
  std::unique_ptr<kelBaxStoreChange> openChange() {
    std::unique_ptr<kelBaxStoreChange> change;
    EXPECT_EQ(store_.openChange(&change), kelBaxOk);
    return change;
  }

  static std::string line(const kelBaxUserDataType &record) { return KelBaxFormatUserLine(record); }

  kelBaxFileStore store_{configuration_};
};

// The file's accounts in order after the import: 'o' for the old account of that place, 'n' for
// the new one of that place in the list.
struct placed {
  char kind;
  std::size_t index;
};

struct layoutCase {
  const char *name;
  std::vector<std::uint64_t> ids;
  bool newlineAfterLast;
  std::vector<std::uint64_t> newIds;
  std::vector<placed> order;
};

// Ids a hand may have written: gaps, an id that goes down, an id twice, a newline after the last
// line, no account at all. Any id other than the one after the account before it is a break.
const layoutCase layouts[] = {
    {"gapOfTwo", {0, 1, 4}, false, {2, 3, 5}, {{'o', 0}, {'o', 1}, {'n', 0}, {'n', 1}, {'o', 2}, {'n', 2}}},
    {"gapsOfOne",
     {0, 2, 4, 6},
     false,
     {1, 3, 5},
     {{'o', 0}, {'n', 0}, {'o', 1}, {'n', 1}, {'o', 2}, {'n', 2}, {'o', 3}}},
    {"idGoingDown", {0, 5, 3}, false, {1, 2, 3}, {{'o', 0}, {'n', 0}, {'n', 1}, {'n', 2}, {'o', 1}, {'o', 2}}},
    {"idTwice", {0, 2, 2}, false, {1, 3, 4}, {{'o', 0}, {'n', 0}, {'o', 1}, {'n', 1}, {'n', 2}, {'o', 2}}},
    {"newlineAfterLast", {0, 1}, true, {2, 3, 4}, {{'o', 0}, {'o', 1}, {'n', 0}, {'n', 1}, {'n', 2}}},
    {"noAccount", {}, false, {0, 1, 2}, {{'n', 0}, {'n', 1}, {'n', 2}}},
};

// One commit, the backup of the file as it was, and the file as its writer makes the whole list.
TEST_F(kelBaxFileStoreAdditionsTest, OneReadPlacesTheAccountsAsTheImportAlwaysHas) {
  for (const layoutCase &layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<kelBaxUserDataType> old;
    std::string users;
    for (std::size_t index = 0; index < layout.ids.size(); ++index) {
      old.push_back(user(layout.ids[index], std::string("old") + static_cast<char>('a' + index)));
      users += (index > 0 ? "\n" : "") + line(old.back());
    }
    if (layout.newlineAfterLast)
      users += "\n";
    writeFile("users", users);
    std::vector<kelBaxUserDataType> batch{user(99, "nova"), user(99, "novb"), user(99, "novc")};
    auto change = openChange();
    kelBaxAdditionType addition;
    ASSERT_EQ(change->addUsers(&batch, &addition), kelBaxOk);
    ASSERT_EQ(change->commit(), kelBaxOk);
    change->close();

    std::vector<std::uint64_t> ids;
    for (const kelBaxUserDataType &record : batch)
      ids.push_back(record.userId);
    EXPECT_EQ(ids, layout.newIds);
    std::vector<kelBaxUserDataType> all;
    for (const placed &each : layout.order)
      all.push_back(each.kind == 'o' ? old[each.index] : batch[each.index]);
    std::string expected;
    ASSERT_EQ(KelBaxBuildUsersFileContent(all, false, &expected), kelBaxOk);
    EXPECT_EQ(readFile("users"), expected);
    EXPECT_EQ(readFile("users.backup"), users);
  }
}

} // namespace

#include "state/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(NameIndexTest, FindsEveryNamePastItsRoomAndKeepsTheFirstNumber) {
  std::vector<std::string> names = {""};  // an empty name is a name too
  for (int i = 1; i < 1000; ++i) {
    names.push_back("name" + std::to_string(i));
  }
  const auto name_of = [&names](std::uint32_t number) { return std::string_view(names[number]); };
  NameIndex<decltype(name_of)> index(4, name_of);  // room for four: it grows

  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.Emplace(names[i], i), std::make_pair(i, true)) << names[i];
  }
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.Find(names[i]), i) << names[i];
  }
  EXPECT_EQ(index.Emplace("name7", 999), std::make_pair(std::uint32_t{7}, false));
  EXPECT_EQ(index.Find("name1000"), index.kNone);
  EXPECT_EQ(index.Find("Name7"), index.kNone);
}

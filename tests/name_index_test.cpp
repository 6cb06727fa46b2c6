#include "state/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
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

namespace {

// The hash the index keeps of a name: 32 bits of the standard one.
std::uint32_t KeptHash(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
}

}  // namespace

// Among enough names some share all 32 bits of hash the index keeps: each is
// still its own name, found under its own number.
TEST(NameIndexTest, NamesWhoseKeptHashesAgreeStayApart) {
  std::unordered_map<std::uint32_t, std::string> by_hash;
  std::vector<std::string> two;
  for (int i = 0; two.empty() && i < 4000000; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    const auto [first, added] = by_hash.emplace(KeptHash(name), name);
    if (!added) {
      two = {first->second, name};
    }
  }
  ASSERT_EQ(two.size(), 2u);
  const auto name_of = [&two](std::uint32_t number) { return std::string_view(two[number]); };
  NameIndex<decltype(name_of)> index(2, name_of);

  EXPECT_EQ(index.Emplace(two[0], 0), std::make_pair(std::uint32_t{0}, true));
  EXPECT_EQ(index.Emplace(two[1], 1), std::make_pair(std::uint32_t{1}, true));
  EXPECT_EQ(index.Find(two[0]), 0u);
  EXPECT_EQ(index.Find(two[1]), 1u);
}

// Names whose hashes fall on the last slots of every table the index grows
// through: their probes go on from the first slot, before and after it grows.
TEST(NameIndexTest, ProbesWrapAroundTheTableAsItGrows) {
  std::vector<std::string> names;
  for (int i = 0; names.size() < 40; ++i) {
    std::string name = "w";
    name += std::to_string(i);
    if ((KeptHash(name) & 127) >= 120) {  // the last eight of 128, and so of 64, 32, 16
      names.push_back(name);
    }
  }
  const auto name_of = [&names](std::uint32_t number) { return std::string_view(names[number]); };
  NameIndex<decltype(name_of)> index(4, name_of);  // 16 slots, grown to 128

  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.Emplace(names[i], i), std::make_pair(i, true)) << names[i];
    for (std::uint32_t j = 0; j <= i; ++j) {
      EXPECT_EQ(index.Find(names[j]), j) << names[j] << " after " << i + 1 << " names";
    }
  }
}

/*
 * Tests for NumberedList, whose entries are numbered from one while slot zero holds a placeholder
 * text. HighestIndex equals the count of appended entries, and At throws std::out_of_range for any
 * index outside them.
 */
#include "state/numbered_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(NumberedListTest, AddressesAppendedEntriesFromOne) {
  NumberedList list;
  EXPECT_EQ(list.HighestIndex(), 0);
  EXPECT_EQ(list.At(0), "IndexZeroNotUsed");

  const std::string second = "b";
  list.Append("a");
  list.Append(second);
  list.Append("");
  EXPECT_EQ(list.HighestIndex(), 3);
  EXPECT_EQ(list.At(0), "IndexZeroNotUsed");
  EXPECT_EQ(list.At(1), "a");
  EXPECT_EQ(list[2], "b");
  EXPECT_EQ(list.At(3), "");

  // Ten thousand appends follow, so an unchanged address shows entries keep their place as the
  // list grows.
  const char* const first_text = list.At(1).data();
  for (int i = 0; i < 10000; ++i) {
    list.Append("more");
  }
  EXPECT_EQ(list.At(1).data(), first_text) << "appending must move no entry";
  EXPECT_NE(list.At(2).data(), second.data()) << "append must store a copy";
}

TEST(NumberedListTest, GuardedAccessRejectsEveryIndexOutsideTheEntries) {
  NumberedList list;
  list.Append("a");
  for (const std::int32_t index : {2, 3, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_THROW(list.At(index), std::out_of_range) << "index " << index;
  }
}

TEST(NumberedListTest, EmptyRemovesThePlaceholderToo) {
  NumberedList list;
  list.Append("a");
  list.Empty();
  // With the placeholder gone too, the highest index falls below zero.
  EXPECT_EQ(list.HighestIndex(), -1);
  EXPECT_THROW(list.At(0), std::out_of_range);
}

#include "state/numbered_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

  list[2] = "replaced";
  list.At(1) += "!";
  EXPECT_EQ(list.At(1), "a!");
  EXPECT_EQ(list.At(2), "replaced");
  EXPECT_EQ(second, "b") << "append must store a copy";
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
  EXPECT_EQ(list.HighestIndex(), -1);
  EXPECT_THROW(list.At(0), std::out_of_range);
}

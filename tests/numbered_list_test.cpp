#include "state/numbered_list.h"

#include <gtest/gtest.h>

#include <memory>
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

  list.Replace(2, "replaced");
  list.Replace(2, "again");
  EXPECT_EQ(list.At(2), "again");
  EXPECT_EQ(list.At(1), "a");
  EXPECT_EQ(second, "b") << "append must store a copy";
  EXPECT_THROW(list.Replace(4, "x"), std::out_of_range);
}

TEST(NumberedListTest, PartsOfASharedTextAreEntriesLikeCopies) {
  auto text = std::make_shared<std::string>("name,command\r\n");
  const std::string_view bytes = *text;
  NumberedList list;
  list.Share(bytes, text);
  text.reset();  // the list keeps it alive
  list.AppendPart(bytes.substr(0, 4));
  list.Append("copy");
  list.AppendPart(bytes.substr(5, 7));
  list.AppendPart(bytes.substr(12, 0));
  list.Replace(1, "replaced");

  ASSERT_EQ(list.HighestIndex(), 4);
  EXPECT_EQ(list.At(0), "IndexZeroNotUsed");
  EXPECT_EQ(list.At(1), "replaced");
  EXPECT_EQ(list.At(2), "copy");
  EXPECT_EQ(list[3], "command");
  EXPECT_EQ(list[3].data(), bytes.data() + 5) << "a part must not be copied";
  EXPECT_EQ(list.At(4), "");
  EXPECT_EQ(list.SharedText(), bytes);
}

TEST(NumberedListTest, APartTooLargeToPackIsCopied) {
  auto text = std::make_shared<std::string>(std::size_t{9} << 20, 'x');
  NumberedList list;
  list.Share(*text, text);
  list.AppendPart(*text);
  EXPECT_EQ(list.At(1).size(), text->size());
  EXPECT_EQ(list.At(1), *text);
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

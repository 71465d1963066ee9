/*
 * Checks the circular doubly linked list, whose head is a bare link that closes the ring and holds
 * no value. Items carry their link inside them, and BASE_CR gets from a link back to its item. Two
 * helpers read the values out in each direction, so a test that compares both sees a wrong forward
 * or backward link. The fixture gives every test an empty list and four numbered items that are
 * not yet linked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kit/List.h"

namespace {

struct ITEM {
  UINT32 Value;
  // The link is not the first member, so BASE_CR must subtract a real offset to find the item.
  LIST_ENTRY Link;
};

std::vector<UINT32> Forward(const LIST_ENTRY *Head) {
  std::vector<UINT32> Values;
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsNull(Head, Node); Node = GetNextNode(Head, Node)) {
    Values.push_back(BASE_CR(Node, ITEM, Link)->Value);
  }
  return Values;
}

std::vector<UINT32> Backward(const LIST_ENTRY *Head) {
  std::vector<UINT32> Values;
  // The entry before the head is the last one, so the walk starts by stepping back from the head
  // and stops on meeting it again.
  for (LIST_ENTRY *Node = GetPreviousNode(Head, Head); !IsNull(Head, Node); Node = GetPreviousNode(Head, Node)) {
    Values.push_back(BASE_CR(Node, ITEM, Link)->Value);
  }
  return Values;
}

class ListTest : public testing::Test {
 protected:
  void SetUp() override {
    InitializeListHead(&Head);
    for (UINT32 Index = 0; Index < 4; Index++) {
      Items[Index].Value = Index;
    }
  }
  LIST_ENTRY Head;
  ITEM Items[4];
};

TEST_F(ListTest, EmptyListPointsAtItself) {
  EXPECT_TRUE(IsListEmpty(&Head));
  EXPECT_EQ(GetFirstNode(&Head), &Head);
  EXPECT_TRUE(IsNull(&Head, GetFirstNode(&Head)));
  // In an empty list the head's back link is the head itself, so comparing links alone would call
  // it the last node.
  EXPECT_FALSE(IsNodeAtEnd(&Head, &Head));
  EXPECT_TRUE(Forward(&Head).empty());
}

TEST_F(ListTest, InsertsAtBothEndsAndWalksBothWays) {
  EXPECT_EQ(InsertTailList(&Head, &Items[1].Link), &Head);
  InsertTailList(&Head, &Items[2].Link);
  // The items go in as 1, 2, 0, 3, with 0 put at the front, and must read 0, 1, 2, 3.
  EXPECT_EQ(InsertHeadList(&Head, &Items[0].Link), &Head);
  InsertTailList(&Head, &Items[3].Link);

  EXPECT_FALSE(IsListEmpty(&Head));
  EXPECT_EQ(Forward(&Head), (std::vector<UINT32>{0, 1, 2, 3}));
  EXPECT_EQ(Backward(&Head), (std::vector<UINT32>{3, 2, 1, 0}));
  EXPECT_TRUE(IsNodeAtEnd(&Head, &Items[3].Link));
  EXPECT_FALSE(IsNodeAtEnd(&Head, &Items[2].Link));
  EXPECT_EQ(BASE_CR(GetFirstNode(&Head), ITEM, Link), &Items[0]);
}

TEST_F(ListTest, RemoveReturnsTheFollowingEntry) {
  for (ITEM &Item : Items) {
    InsertTailList(&Head, &Item.Link);
  }
  EXPECT_EQ(RemoveEntryList(&Items[1].Link), &Items[2].Link);
  EXPECT_EQ(Forward(&Head), (std::vector<UINT32>{0, 2, 3}));
  // Item 3 is the last, so what follows it in the ring is the head.
  EXPECT_EQ(RemoveEntryList(&Items[3].Link), &Head);
  EXPECT_EQ(Backward(&Head), (std::vector<UINT32>{2, 0}));
  EXPECT_TRUE(IsNodeAtEnd(&Head, &Items[2].Link));

  // Removing while walking, the way the application frees a list.
  for (LIST_ENTRY *Node = GetFirstNode(&Head); !IsNull(&Head, Node);) {
    // The next node comes from the removal itself, so the removed node's links are not read
    // afterwards.
    Node = RemoveEntryList(Node);
  }
  EXPECT_TRUE(IsListEmpty(&Head));
  // A removed item can go in again without any reset, as inserting sets both its links.
  InsertHeadList(&Head, &Items[1].Link);
  EXPECT_EQ(Forward(&Head), (std::vector<UINT32>{1}));
  EXPECT_TRUE(IsNodeAtEnd(&Head, &Items[1].Link));
}

}  // namespace

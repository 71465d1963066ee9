#include "platform/kit/List.h"

LIST_ENTRY *InitializeListHead(LIST_ENTRY *ListHead) {
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink = ListHead;
  return ListHead;
}

LIST_ENTRY *InsertHeadList(LIST_ENTRY *ListHead, LIST_ENTRY *Entry) {
  Entry->ForwardLink = ListHead->ForwardLink;
  Entry->BackLink = ListHead;
  Entry->ForwardLink->BackLink = Entry;
  ListHead->ForwardLink = Entry;
  return ListHead;
}

LIST_ENTRY *InsertTailList(LIST_ENTRY *ListHead, LIST_ENTRY *Entry) {
  Entry->ForwardLink = ListHead;
  Entry->BackLink = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink = Entry;
  return ListHead;
}

LIST_ENTRY *RemoveEntryList(const LIST_ENTRY *Entry) {
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  return Entry->ForwardLink;
}

LIST_ENTRY *GetFirstNode(const LIST_ENTRY *List) { return List->ForwardLink; }

LIST_ENTRY *GetNextNode(const LIST_ENTRY *List, const LIST_ENTRY *Node) { return Node->ForwardLink; }

LIST_ENTRY *GetPreviousNode(const LIST_ENTRY *List, const LIST_ENTRY *Node) { return Node->BackLink; }

BOOLEAN IsListEmpty(const LIST_ENTRY *ListHead) { return ListHead->ForwardLink == ListHead; }

BOOLEAN IsNull(const LIST_ENTRY *List, const LIST_ENTRY *Node) { return Node == List; }

BOOLEAN IsNodeAtEnd(const LIST_ENTRY *List, const LIST_ENTRY *Node) {
  return !IsNull(List, Node) && List->BackLink == Node;
}

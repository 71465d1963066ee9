// Doubly linked lists of the firmware development kit. A list is a head LIST_ENTRY whose
// links point to itself when the list is empty; records embed a LIST_ENTRY.
#pragma once
#include "platform/uefi/Types.h"

typedef struct _LIST_ENTRY LIST_ENTRY;
struct _LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

// The record of type Type whose member Field is at Record.
#define BASE_CR(Record, Type, Field) ((Type *)((CHAR8 *)(Record) - OFFSET_OF(Type, Field)))

LIST_ENTRY *InitializeListHead(LIST_ENTRY *ListHead);
LIST_ENTRY *InsertHeadList(LIST_ENTRY *ListHead, LIST_ENTRY *Entry);
LIST_ENTRY *InsertTailList(LIST_ENTRY *ListHead, LIST_ENTRY *Entry);
// Unlinks Entry and returns the entry that followed it.
LIST_ENTRY *RemoveEntryList(const LIST_ENTRY *Entry);
LIST_ENTRY *GetFirstNode(const LIST_ENTRY *List);
LIST_ENTRY *GetNextNode(const LIST_ENTRY *List, const LIST_ENTRY *Node);
LIST_ENTRY *GetPreviousNode(const LIST_ENTRY *List, const LIST_ENTRY *Node);
BOOLEAN IsListEmpty(const LIST_ENTRY *ListHead);
// TRUE when Node is the head itself, that is, a walk has come back to its start.
BOOLEAN IsNull(const LIST_ENTRY *List, const LIST_ENTRY *Node);
BOOLEAN IsNodeAtEnd(const LIST_ENTRY *List, const LIST_ENTRY *Node);

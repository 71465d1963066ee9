// What a run may leave on the pool at its end: the download registry's head, the records of
// download-and-run with their buffers (kept for the next selection, complete or not), and the
// interface list of a flow that failed (kept so that a later flow finds its interface). The
// pool still holds the memory after the run, so the lists are walked where they lie; anything
// else live is a leak, the records of the recovery included.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "download/DownloadFileData.h"
#include "net/InterfaceList.h"
#include "sim/Pool.h"

namespace test {

class LeftOnPool {
 public:
  explicit LeftOnPool(std::vector<sim::AllocationRecord> Live) : Live_(std::move(Live)) {
    for (const sim::AllocationRecord &Record : Live_) Sizes_[Record.Address] = Record.Size;
    KeepRegistry();
    KeepInterfaceList();
  }

  // The live allocations that nothing keeps, in allocation order.
  std::vector<sim::AllocationRecord> Leaked() const {
    std::vector<sim::AllocationRecord> Found;
    for (const sim::AllocationRecord &Record : Live_) {
      if (Kept_.count(Record.Address) == 0) Found.push_back(Record);
    }
    return Found;
  }

 private:
  bool LiveOfSize(const void *Address, size_t Size) const {
    auto Found = Sizes_.find(Address);
    return Found != Sizes_.end() && Found->second == Size;
  }
  bool Live(const void *Address) const { return Sizes_.count(Address) != 0; }

  // The first allocation of a record's size is the head: start-up makes it before any record.
  const sim::AllocationRecord *FirstOfSize(size_t Size) const {
    for (const sim::AllocationRecord &Record : Live_) {
      if (Record.Size == Size) return &Record;
    }
    return nullptr;
  }

  void KeepRegistry() {
    const sim::AllocationRecord *Head = FirstOfSize(sizeof(DOWNLOAD_FILE_DATA));
    if (Head == nullptr) return;
    Kept_.insert(Head->Address);
    LIST_ENTRY *List = &static_cast<DOWNLOAD_FILE_DATA *>(Head->Address)->Link;
    for (LIST_ENTRY *Node = List->ForwardLink; Node != List && LiveOfSize(Node, sizeof(DOWNLOAD_FILE_DATA));
         Node = Node->ForwardLink) {
      auto *File = BASE_CR(Node, DOWNLOAD_FILE_DATA, Link);
      if (File->FileType != DOWNLOAD_FILE_TYPE_EFI_APPLICATION) continue;
      Kept_.insert(File);
      if (File->FileBuffer != NULL && Live(File->FileBuffer)) Kept_.insert(File->FileBuffer);
    }
  }

  void KeepInterfaceList() {
    for (const sim::AllocationRecord &Record : Live_) {
      if (Record.Size != sizeof(IFCONFIG_PRIVATE_DATA2)) continue;
      auto *Head = static_cast<IFCONFIG_PRIVATE_DATA2 *>(Record.Address);
      if (Head->IfCB != NULL) continue;
      Kept_.insert(Head);
      for (LIST_ENTRY *Node = Head->Link.ForwardLink;
           Node != &Head->Link && LiveOfSize(Node, sizeof(IFCONFIG_PRIVATE_DATA2)); Node = Node->ForwardLink) {
        auto *Interface = IFCONFIG_PRIVATE_FROM_LINK(Node);
        Kept_.insert(Interface);
        if (Interface->IfCB == NULL || !Live(Interface->IfCB)) continue;
        Kept_.insert(Interface->IfCB);
        if (Interface->IfCB->IfInfo != NULL && Live(Interface->IfCB->IfInfo)) Kept_.insert(Interface->IfCB->IfInfo);
      }
      return;
    }
  }

  std::vector<sim::AllocationRecord> Live_;
  std::map<const void *, size_t> Sizes_;
  std::set<const void *> Kept_;
};

}  // namespace test

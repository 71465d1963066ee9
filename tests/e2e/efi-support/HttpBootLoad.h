// Loads an image the way the boot manager boots a URI boot option: the firmware's HTTP-boot
// driver fetches it through the load file protocol of the network card's HTTP-boot handle
// (the one whose device path ends in IPv4(...)/Uri()), and the image is loaded from the
// buffer under that handle's device path. LoadImage of such a device path alone is refused by
// the emulated PC's firmware; this is what works.
#pragma once
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/LoadFile.h"
#include "platform/uefi/SystemTable.h"

namespace http_boot {

// The step that failed.
enum class STEP { None, FindHandle, BuildPath, Size, Allocate, Download, Load };

struct RESULT {
  STEP Failed = STEP::None;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Size = 0;  // bytes the driver fetched
};

inline UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Length[0] | (static_cast<UINTN>(Node->Length[1]) << 8);
}

inline bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

inline const EFI_DEVICE_PATH_PROTOCOL *Next(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                            NodeLength(Node));
}

// The path's last node before its end, and the one before that (NULL where there is none).
inline void LastNodes(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL **Last,
                      const EFI_DEVICE_PATH_PROTOCOL **BeforeLast) {
  *Last = *BeforeLast = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEnd(Node) && NodeLength(Node) >= 4; Node = Next(Node)) {
    *BeforeLast = *Last;
    *Last = Node;
  }
}

inline bool IsHttpBootPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *BeforeLast = nullptr;
  LastNodes(Path, &Last, &BeforeLast);
  return Last != nullptr && BeforeLast != nullptr && Last->Type == MESSAGING_DEVICE_PATH &&
         Last->SubType == MSG_URI_DP && BeforeLast->Type == MESSAGING_DEVICE_PATH &&
         BeforeLast->SubType == MSG_IPv4_DP;
}

// The first handle with the load file protocol and an HTTP-boot device path (IPv4 for the
// whole of this system's network).
inline EFI_STATUS FindHandle(EFI_BOOT_SERVICES *Boot, EFI_HANDLE *Handle, EFI_DEVICE_PATH_PROTOCOL **Path) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = Boot->LocateHandleBuffer(ByProtocol, &gEfiLoadFileProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_NOT_FOUND;
  for (UINTN I = 0; I < Count && Status == EFI_NOT_FOUND; I++) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(Boot->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Interface)) &&
        IsHttpBootPath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface))) {
      *Handle = Handles[I];
      *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
      Status = EFI_SUCCESS;
    }
  }
  Boot->FreePool(Handles);
  return Status;
}

// Path with its Uri node holding Url (ASCII, without a terminating NUL as the node keeps
// it): what a boot option for the URL holds. The caller frees *Out.
inline EFI_STATUS WithUri(EFI_BOOT_SERVICES *Boot, const EFI_DEVICE_PATH_PROTOCOL *Path, const CHAR8 *Url,
                          EFI_DEVICE_PATH_PROTOCOL **Out) {
  const EFI_DEVICE_PATH_PROTOCOL *Uri = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *BeforeUri = nullptr;
  LastNodes(Path, &Uri, &BeforeUri);
  UINTN Prefix = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Uri) - reinterpret_cast<const UINT8 *>(Path));
  UINTN UrlLength = 0;
  while (Url[UrlLength] != '\0') {
    UrlLength++;
  }
  UINTN UriLength = sizeof(EFI_DEVICE_PATH_PROTOCOL) + UrlLength;
  if (UriLength > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Bytes = nullptr;
  EFI_STATUS Status = Boot->AllocatePool(EfiLoaderData, Prefix + UriLength + END_DEVICE_PATH_LENGTH,
                                         reinterpret_cast<VOID **>(&Bytes));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Boot->CopyMem(Bytes, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), Prefix);
  auto *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Prefix);
  Node->Type = MESSAGING_DEVICE_PATH;
  Node->SubType = MSG_URI_DP;
  Node->Length[0] = static_cast<UINT8>(UriLength & 0xFF);
  Node->Length[1] = static_cast<UINT8>(UriLength >> 8);
  Boot->CopyMem(Bytes + Prefix + sizeof(EFI_DEVICE_PATH_PROTOCOL), const_cast<CHAR8 *>(Url), UrlLength);
  auto *End = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Prefix + UriLength);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End->Length[0] = END_DEVICE_PATH_LENGTH;
  End->Length[1] = 0;
  *Out = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes);
  return EFI_SUCCESS;
}

// Has the firmware's HTTP-boot driver fetch Url and loads the image from what it fetched, as
// a child of Parent: *Image is ready for StartImage.
inline RESULT Load(EFI_BOOT_SERVICES *Boot, EFI_HANDLE Parent, const CHAR8 *Url, EFI_HANDLE *Image) {
  RESULT Result;
  EFI_HANDLE Handle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *HandlePath = nullptr;
  if (EFI_ERROR(Result.Status = FindHandle(Boot, &Handle, &HandlePath))) {
    Result.Failed = STEP::FindHandle;
    return Result;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(Result.Status = Boot->HandleProtocol(Handle, &gEfiLoadFileProtocolGuid, &Interface))) {
    Result.Failed = STEP::FindHandle;
    return Result;
  }
  auto *LoadFile = static_cast<EFI_LOAD_FILE_PROTOCOL *>(Interface);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(Result.Status = WithUri(Boot, HandlePath, Url, &Path))) {
    Result.Failed = STEP::BuildPath;
    return Result;
  }

  // Once for the size (the driver's DHCP, connection and HEAD request), once into a buffer.
  Result.Status = LoadFile->LoadFile(LoadFile, Path, TRUE, &Result.Size, nullptr);
  if (Result.Status != EFI_BUFFER_TOO_SMALL) {
    Result.Failed = STEP::Size;
    Boot->FreePool(Path);
    return Result;
  }
  UINTN Pages = EFI_SIZE_TO_PAGES(Result.Size);
  EFI_PHYSICAL_ADDRESS Buffer = 0;
  if (EFI_ERROR(Result.Status = Boot->AllocatePages(AllocateAnyPages, EfiLoaderData, Pages, &Buffer))) {
    Result.Failed = STEP::Allocate;
    Boot->FreePool(Path);
    return Result;
  }
  VOID *Bytes = reinterpret_cast<VOID *>(static_cast<UINTN>(Buffer));
  Result.Status = LoadFile->LoadFile(LoadFile, Path, TRUE, &Result.Size, Bytes);
  if (EFI_ERROR(Result.Status)) {
    Result.Failed = STEP::Download;
  } else {
    // The driver has put what it booted into the handle's device path by now; the image gets
    // that one as the boot manager's images do.
    Boot->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&HandlePath));
    Result.Status = Boot->LoadImage(TRUE, Parent, HandlePath, Bytes, Result.Size, Image);
    if (EFI_ERROR(Result.Status)) {
      Result.Failed = STEP::Load;
    }
  }
  Boot->FreePages(Buffer, Pages);
  Boot->FreePool(Path);
  return Result;
}

}  // namespace http_boot

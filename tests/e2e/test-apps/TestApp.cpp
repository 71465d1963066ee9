// A stand-in for an application that the cloud services download and start: it writes one
// line with its load options and returns the status it was built with,
//   TEST-APP <name> options: [<load options>]     or     TEST-APP <name> options: none
// TEST_APP_NAME and TEST_APP_STATUS come from the build (CMakeLists.txt), one binary each.
// With TEST_APP_BALLAST (a file of TEST_APP_BALLAST_SIZE pattern bytes, assembled into the
// image's read-only data) the application is megabytes long, so that its download takes
// several pieces, and the line says whether every byte of it arrived intact:
//   TEST-APP <name> options: [...] ballast: intact     (or: ballast: damaged)
#include "platform/uefi/LoadedImage.h"
#include "platform/uefi/SimpleText.h"
#include "platform/uefi/SystemTable.h"

namespace {

constexpr UINTN kMaxOptionChars = 200;

#ifdef TEST_APP_BALLAST
#define TEST_APP_STRINGIFY2(X) #X
#define TEST_APP_STRINGIFY(X) TEST_APP_STRINGIFY2(X)
asm(".section .rdata,\"dr\"\n"
    ".p2align 4\n"
    "TestAppBallast:\n"
    ".incbin \"" TEST_APP_STRINGIFY(TEST_APP_BALLAST) "\"\n"
    ".text\n");
extern "C" const UINT8 TestAppBallast[];

// The pattern tools/make-ballast writes: byte I is I * 7 + I / 251 + 1, modulo 256.
BOOLEAN BallastIntact() {
  for (UINTN Index = 0; Index < TEST_APP_BALLAST_SIZE; Index++) {
    if (TestAppBallast[Index] != static_cast<UINT8>(Index * 7 + Index / 251 + 1)) {
      return FALSE;
    }
  }
  return TRUE;
}
#endif

VOID Write(EFI_SYSTEM_TABLE *System, const CHAR16 *Text) { System->ConOut->OutputString(System->ConOut, Text); }

// The options as UCS-2 text up to their first NUL, anything but printable ASCII as '?'.
VOID WriteOptions(EFI_SYSTEM_TABLE *System, const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  if (Image == nullptr || Image->LoadOptions == nullptr || Image->LoadOptionsSize == 0) {
    Write(System, u"none");
    return;
  }
  CHAR16 Text[kMaxOptionChars + 3];
  const CHAR16 *Options = static_cast<const CHAR16 *>(Image->LoadOptions);
  UINTN Count = Image->LoadOptionsSize / sizeof(CHAR16);
  UINTN Length = 0;
  Text[Length++] = u'[';
  for (UINTN Index = 0; Index < Count && Index < kMaxOptionChars && Options[Index] != 0; Index++) {
    CHAR16 C = Options[Index];
    Text[Length++] = (C >= u' ' && C <= u'~') ? C : u'?';
  }
  Text[Length++] = u']';
  Text[Length] = 0;
  Write(System, Text);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  Write(SystemTable, u"\r\nTEST-APP " TEST_APP_NAME u" options: ");
  WriteOptions(SystemTable, EFI_ERROR(Status) ? nullptr : static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface));
#ifdef TEST_APP_BALLAST
  Write(SystemTable, BallastIntact() ? u" ballast: intact" : u" ballast: damaged");
#endif
  Write(SystemTable, u"\r\n");
  return TEST_APP_STATUS;
}

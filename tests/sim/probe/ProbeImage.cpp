// A small image for the tests of Machine::Boot. Its load options name what it does; it
// reaches the firmware only through the system table, like the application.
#include "platform/Uefi.h"

namespace {

// EfiMain stores the system table here before anything prints, since Print, ReadKey and Run all
// reach the firmware through it. It then prints the boot count, takes the load options from the
// loaded image protocol and hands them to Run, which compares them with one name after another and
// acts on the first match.
EFI_SYSTEM_TABLE *gSystem = NULL;
UINTN gBoots = 0;  // 1 in every boot of a fresh copy

VOID Print(const CHAR16 *Text) { gSystem->ConOut->OutputString(gSystem->ConOut, Text); }

// Fills the buffer from its end: 42 puts '2' at index 22 and '4' at 21, and printing starts at 21.
// The do-while makes 0 print one digit.
VOID PrintNumber(UINTN Value) {
  CHAR16 Digits[24];
  UINTN At = 23;
  Digits[At] = 0;
  do {
    Digits[--At] = static_cast<CHAR16>(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Print(&Digits[At]);
}

BOOLEAN Is(const CHAR16 *Options, const CHAR16 *Name) {
  if (Options == NULL) return FALSE;
  while (*Options != 0 && *Options == *Name) {
    Options++;
    Name++;
  }
  // Equal only if both strings end here: "exit" against "exits" stops at 0 and 's', so it is no
  // match.
  return *Options == *Name;
}

struct Unwound {
  ~Unwound() { Print(u"destructor ran\n"); }
};

CHAR16 ReadKey() {
  UINTN Index = 0;
  EFI_INPUT_KEY Key{};
  gSystem->BootServices->WaitForEvent(1, &gSystem->ConIn->WaitForKey, &Index);
  gSystem->ConIn->ReadKeyStroke(gSystem->ConIn, &Key);
  return Key.UnicodeChar;
}

VOID EFIAPI Tick(EFI_EVENT Event, VOID *Context) { Print(u"tick\n"); }

EFI_STATUS Run(EFI_HANDLE ImageHandle, const CHAR16 *Options) {
  EFI_BOOT_SERVICES *Bs = gSystem->BootServices;
  if (Is(Options, u"reset")) {
    // Its text appears only if control leaves this scope, by a return from ResetSystem or by
    // unwinding.
    Unwound Guard;
    gSystem->RuntimeServices->ResetSystem(EfiResetWarm, EFI_ABORTED, 0, NULL);
  } else if (Is(Options, u"return")) {
    return EFI_NOT_FOUND;
  } else if (Is(Options, u"exit")) {
    Bs->Exit(ImageHandle, EFI_ABORTED, 0, NULL);
    Print(u"Exit returned\n");
  } else if (Is(Options, u"echo")) {
    // The q that ends the loop is not echoed.
    for (CHAR16 Char = ReadKey(); Char != u'q'; Char = ReadKey()) {
      CHAR16 Text[2] = {Char, 0};
      Print(Text);
    }
  } else if (Is(Options, u"spin")) {
    EFI_INPUT_KEY Key{};
    // Polls without waiting; any status other than EFI_NOT_READY ends the loop.
    while (gSystem->ConIn->ReadKeyStroke(gSystem->ConIn, &Key) == EFI_NOT_READY) {
    }
  } else if (Is(Options, u"stuck")) {
    EFI_EVENT Never = NULL;
    UINTN Index = 0;
    // An event of type 0 that nothing signals, so the wait below has nothing to end it.
    Bs->CreateEvent(0, 0, NULL, NULL, &Never);
    Bs->WaitForEvent(1, &Never, &Index);
  } else if (Is(Options, u"leave")) {
    // Leaves a buffer, a protocol and a ticking timer behind.
    VOID *Buffer = NULL;
    Bs->AllocatePool(EfiLoaderData, 24, &Buffer);
    EFI_HANDLE Handle = NULL;
    // Static because the protocol database keeps this pointer after Run is left.
    static UINT8 Interface;
    Bs->InstallProtocolInterface(&Handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
    EFI_EVENT Timer = NULL;
    Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, NULL, &Timer);
    // The period is in units of 100 ns, so 10000000 is one second.
    Bs->SetTimer(Timer, TimerPeriodic, 10000000);
    gSystem->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  } else if (Is(Options, u"watchdog")) {
    for (;;) Bs->Stall(1000000);
  } else if (Is(Options, u"forever")) {
    // A timeout of 0 turns the watchdog off, which the branch above leaves armed.
    Bs->SetWatchdogTimer(0, 0, 0, NULL);
    for (;;) Bs->Stall(1000000);
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle,
                                                                            EFI_SYSTEM_TABLE *SystemTable) {
  gSystem = SystemTable;
  gBoots++;
  Print(u"boot ");
  PrintNumber(gBoots);
  Print(u"\r\n");
  VOID *Interface = NULL;
  SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  const auto *LoadedImage = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  // Without options Run matches no name and returns EFI_SUCCESS.
  return Run(ImageHandle, LoadedImage == NULL ? NULL : static_cast<const CHAR16 *>(LoadedImage->LoadOptions));
}

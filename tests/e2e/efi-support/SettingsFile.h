// The settings file of a test-only EFI program: a small file on the volume the program was
// loaded from, lines of key=value; '#' starts a comment line, blanks around keys and values
// are ignored, and a missing file means no settings.
#pragma once
#include "platform/uefi/SimpleFileSystem.h"
#include "platform/uefi/SystemTable.h"

namespace settings_file {

constexpr UINTN kMaxSize = 4096;

// A piece of a line.
struct TEXT {
  const CHAR8 *Start;
  UINTN Length;

  bool Is(const CHAR8 *Literal) const {
    UINTN Index = 0;
    for (; Index < Length; Index++) {
      if (Literal[Index] == '\0' || Start[Index] != Literal[Index]) {
        return false;
      }
    }
    return Literal[Index] == '\0';
  }
};

inline bool IsBlank(CHAR8 C) { return C == ' ' || C == '\t' || C == '\r'; }

inline TEXT Trimmed(const CHAR8 *Start, UINTN Length) {
  while (Length > 0 && IsBlank(Start[Length - 1])) {
    Length--;
  }
  while (Length > 0 && IsBlank(*Start)) {
    Start++;
    Length--;
  }
  return TEXT{Start, Length};
}

// One line without its line feed: blank and comment lines are accepted, other lines go to
// Setting(Key, Value), which answers whether it knows the setting.
template <typename SettingType>
bool ParseLine(const CHAR8 *Line, UINTN Length, SettingType Setting) {
  TEXT Whole = Trimmed(Line, Length);
  if (Whole.Length == 0 || Whole.Start[0] == '#') {
    return true;
  }
  UINTN Equals = 0;
  while (Equals < Whole.Length && Whole.Start[Equals] != '=') {
    Equals++;
  }
  if (Equals == Whole.Length) {
    return false;
  }
  return Setting(Trimmed(Whole.Start, Equals), Trimmed(Whole.Start + Equals + 1, Whole.Length - Equals - 1));
}

enum class RESULT { Read, NoFile, CannotOpen, CannotRead, TooLarge, BadLine };

// Reads Path of the volume on Device and hands every setting to Setting. *Status is the
// firmware's answer where one failed; *BadLine the number of a line that is no setting.
template <typename SettingType>
RESULT Read(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Device, const CHAR16 *Path, SettingType Setting,
            EFI_STATUS *Status, UINTN *BadLine) {
  VOID *Interface = NULL;
  *Status = BootServices->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, &Interface);
  if (EFI_ERROR(*Status)) {
    return RESULT::CannotOpen;
  }
  auto *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = NULL;
  *Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(*Status)) {
    return RESULT::CannotOpen;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  *Status = Root->Open(Root, &File, Path, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(*Status)) {
    Root->Close(Root);
    return *Status == EFI_NOT_FOUND ? RESULT::NoFile : RESULT::CannotOpen;
  }
  static CHAR8 Text[kMaxSize + 1];
  UINTN Size = sizeof(Text);
  *Status = File->Read(File, &Size, Text);
  File->Close(File);
  Root->Close(Root);
  if (EFI_ERROR(*Status)) {
    return RESULT::CannotRead;
  }
  if (Size > kMaxSize) {
    return RESULT::TooLarge;
  }
  UINTN LineStart = 0;
  UINTN LineNumber = 1;
  for (UINTN Index = 0; Index <= Size; Index++) {
    if (Index == Size || Text[Index] == '\n') {
      if (!ParseLine(Text + LineStart, Index - LineStart, Setting)) {
        *BadLine = LineNumber;
        return RESULT::BadLine;
      }
      LineStart = Index + 1;
      LineNumber++;
    }
  }
  return RESULT::Read;
}

// Why Result took no settings, in words that follow the file's path; NULL when the file was
// read or there is none.
inline const CHAR16 *FailureReason(RESULT Result) {
  switch (Result) {
    case RESULT::Read:
    case RESULT::NoFile:
      return NULL;
    case RESULT::CannotOpen:
      return u"cannot be opened";
    case RESULT::CannotRead:
      return u"cannot be read";
    case RESULT::TooLarge:
      return u"is larger than 4 KiB";
    case RESULT::BadLine:
      break;
  }
  return u"has a line that is no setting";
}

// Read, then on a failure Report(Reason, BadLine, Status) for the program's message, BadLine 0
// unless a line is no setting. Answers EFI_SUCCESS for a file read or none, else the
// firmware's error, EFI_BAD_BUFFER_SIZE for a file too large, EFI_INVALID_PARAMETER for a line
// that is no setting.
template <typename SettingType, typename ReportType>
EFI_STATUS Load(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Device, const CHAR16 *Path, SettingType Setting,
                ReportType Report) {
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN BadLine = 0;
  RESULT Result = Read(BootServices, Device, Path, Setting, &Status, &BadLine);
  const CHAR16 *Reason = FailureReason(Result);
  if (Reason == NULL) {
    return EFI_SUCCESS;
  }
  if (Result == RESULT::TooLarge) {
    Status = EFI_BAD_BUFFER_SIZE;
  } else if (Result == RESULT::BadLine) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!EFI_ERROR(Status)) {
    Status = EFI_ABORTED;
  }
  Report(Reason, BadLine, Status);
  return Status;
}

}  // namespace settings_file

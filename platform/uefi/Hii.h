// HII packages, the HII database protocol and the HII string protocol (UEFI Specification
// 2.10, sections 33.3 and 34.3, 34.8).
#pragma once
#include "platform/uefi/Types.h"

// Written as a braced initializer, so it can initialize an EFI_GUID but cannot be used as an
// expression.
#define EFI_HII_DATABASE_PROTOCOL_GUID                                             \
  {                                                                                \
    0xef9fc172, 0xa1b2, 0x4693, { 0xb3, 0x27, 0x6d, 0x32, 0xfc, 0x41, 0x60, 0x42 } \
  }
#define EFI_HII_STRING_PROTOCOL_GUID                                               \
  {                                                                                \
    0x0fd96974, 0x23aa, 0x4cdc, { 0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a } \
  }
inline constexpr EFI_GUID gEfiHiiDatabaseProtocolGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
inline constexpr EFI_GUID gEfiHiiStringProtocolGuid = EFI_HII_STRING_PROTOCOL_GUID;

// Both names are needed early, because the function types take pointers to structures that are
// defined after them.
typedef struct _EFI_HII_DATABASE_PROTOCOL EFI_HII_DATABASE_PROTOCOL;
typedef struct _EFI_HII_STRING_PROTOCOL EFI_HII_STRING_PROTOCOL;
// An opaque reference to a package list in the database; it does not point at an
// EFI_HII_PACKAGE_LIST_HEADER and must not be dereferenced.
typedef VOID *EFI_HII_HANDLE;
// Identifiers start at 1 and are scoped to a package list; the same number in another list is
// another string.
typedef UINT16 EFI_STRING_ID;
typedef CHAR16 *EFI_STRING;

// --- packages (33.3.1) -------------------------------------------------------------------

#pragma pack(push, 1)

typedef struct {
  // Length takes the low 24 bits and Type the high 8: the value 0x04000034 is a strings package of
  // 0x34 bytes. A package can therefore be at most 0xFFFFFF bytes long.
  UINT32 Length : 24;  // of the whole package, this header included
  UINT32 Type : 8;
} EFI_HII_PACKAGE_HEADER;

// A filter for database queries, not the type of a stored package.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
// The closing package is a header alone, with Length 4.
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// Followed by the packages, the last one of type EFI_HII_PACKAGE_END.
typedef struct {
  EFI_GUID PackageListGuid;
  // Covers the end package too. The first package starts 20 bytes in, and each Length leads to the
  // next.
  UINT32 PackageLength;  // this header included
} EFI_HII_PACKAGE_LIST_HEADER;

// --- string packages (33.3.6) --------------------------------------------------------------

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // Varies with the language tag: for "en-US" it is 46 + 6 = 52. Use it rather than sizeof, which
  // counts only one character of Language.
  UINT32 HdrSize;
  // Distance in bytes from the start of the package to its first string block.
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  // The identifier of the string that holds the printable name of this language.
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1];  // NUL-terminated RFC 4646 tag; HdrSize counts all of it
} EFI_HII_STRING_PACKAGE_HDR;

// The byte that opens each block and selects its layout. String identifiers are not stored: a
// reader counts from 1 and advances by the number of strings or skipped identifiers in each block,
// so a block of unknown size makes the rest unreadable.
typedef struct {
  UINT8 BlockType;
} EFI_HII_STRING_BLOCK;

// Ends the block sequence; without it a reader has no mark to stop at before the end of the
// package.
#define EFI_HII_SIBT_END 0x00
// SCSU texts are byte strings with a one-byte terminator, so the UCS2 structures below do not fit
// them.
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
// The order is easily mistaken: 0x21 carries a 16-bit count and 0x22 an 8-bit one.
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40  // the BlockType2 of an EXT2 block

// The block takes 1 + (length + 1) * 2 bytes, 7 for "OK". StringText starts at offset 1, so its
// characters may be unaligned; copy them out before passing them to code that expects aligned
// CHAR16.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1];  // NUL-terminated
} EFI_HII_SIBT_STRING_UCS2_BLOCK;

// The font byte moves the text to offset 2.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK;

// The texts lie back to back from offset 3 and take consecutive identifiers. Finding the third
// means scanning over the first two.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  CHAR16 StringText[1];  // StringCount NUL-terminated texts
} EFI_HII_SIBT_STRINGS_UCS2_BLOCK;

// Text starts at offset 4, after the font byte and the count.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK;

// Takes one identifier of its own and gives it the text of StringId, so a reader must look that
// one up in turn.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
} EFI_HII_SIBT_DUPLICATE_BLOCK;

// Advances the current identifier by SkipCount without defining strings: at identifier 5, a count
// of 3 makes the next string number 8.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
} EFI_HII_SIBT_SKIP1_BLOCK;

// The same step with a 16-bit count, in a block of 3 bytes rather than 2.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_SIBT_SKIP2_BLOCK;

// Length: the whole block, this header included.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  // Stepping by Length lets a reader pass over a BlockType2 it does not know. The smallest
  // meaningful value is 3, the size of this header.
  UINT8 Length;
} EFI_HII_SIBT_EXT1_BLOCK;

// Header of 4 bytes, so Length is at least 4; font definitions use this form.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_SIBT_EXT2_BLOCK;

// Header of 6 bytes, for blocks too long for a 16-bit Length.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_SIBT_EXT4_BLOCK;

#pragma pack(pop)

static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "24-bit length and 8-bit type");
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "GUID and length");
// Three 4-byte fields give 12, the 16 characters of LanguageWindow add 32 to give 44, and
// LanguageName adds 2 to give 46.
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12 &&
                  OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44 &&
                  OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) == 46,
              "string package header layout");

// --- fonts (34.1), only as the string protocol passes them --------------------------------

typedef UINT32 EFI_HII_FONT_STYLE;
// Declared outside the packed region, with natural alignment. FontName is at offset 6 and extends
// past the structure for any name that is not empty.
typedef struct {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  CHAR16 FontName[1];
} EFI_FONT_INFO;

// --- HII string protocol (34.3) ------------------------------------------------------------

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID *StringId, const CHAR8 *Language,
                                               const CHAR16 *LanguageName, const EFI_STRING String,
                                               const EFI_FONT_INFO *StringFontInfo);
// StringSize in bytes, the terminator included; EFI_BUFFER_TOO_SMALL sets it to what is needed.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                               EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
// Changes the text of an existing StringId for one language; NewString is the call that hands out
// new identifiers.
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_STRING String,
                                               const EFI_FONT_INFO *StringFontInfo);
// Languages: the list's languages separated by ';', NUL-terminated; LanguagesSize in bytes.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                  CHAR8 *Languages, UINTN *LanguagesSize);
// SecondaryLanguagesSize works like LanguagesSize: capacity in bytes on entry, the needed size
// when the buffer is too small.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                      const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize);

// The order of the pointers is the binary interface. Each call passes the protocol itself as This.
struct _EFI_HII_STRING_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiHiiStringProtocolGuid;
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};

// --- HII database protocol (34.8) ----------------------------------------------------------

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// Each kind of notification is a separate bit, so a value can be tested with a mask.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

// Left incomplete on purpose of the interface: pointers to it can be passed on, but its fields and
// size are not available here, so buffers must be sized from KeyboardLayoutLength.
typedef struct EFI_HII_KEYBOARD_LAYOUT EFI_HII_KEYBOARD_LAYOUT;

// Called by the database for a package of the registered type; NotifyType says what happened to it
// and Handle names the list it belongs to.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// Handle receives the reference that the update, export and remove calls need, so keep it as long
// as the list is in use.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                                      const EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
// The handle is invalid once this succeeds, and so are the string identifiers obtained under it.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
// Replaces packages of the types present in PackageList and keeps the same Handle.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                                         const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
// HandleBufferLength is in bytes, not handles: room for 4 handles is 4 * sizeof(EFI_HII_HANDLE).
// PackageGuid goes with the GUID package type and is NULL for others.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                                        const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
// A NULL Handle exports all lists, one after another; step through them by PackageLength. Ask for
// BufferSize first, as with GetString.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                                          UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
// NotifyHandle must be kept, since it is the only way to unregister. Code that unloads has to do
// so first, or the database would call a function that is gone.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                                             const EFI_GUID *PackageGuid,
                                                             const EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                             EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                             EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                               EFI_HANDLE NotificationHandle);
// This length is a UINT16 in bytes, unlike the UINTN sizes of the package calls; a UINTN variable
// cannot be passed in its place.
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                                        UINT16 *KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
// Goes from a package list back to the driver handle given to NewPackageList.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                             EFI_HII_HANDLE PackageListHandle,
                                                             EFI_HANDLE *DriverHandle);

// The firmware's table has exactly this order. The keyboard entries must stay even without a
// caller, or GetPackageListHandle would move to another slot.
struct _EFI_HII_DATABASE_PROTOCOL {
  // The GUID the interface is installed under (platform/kit/Protocol.h).
  static constexpr const EFI_GUID &Guid = gEfiHiiDatabaseProtocolGuid;
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};

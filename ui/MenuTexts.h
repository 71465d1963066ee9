// The menu's texts, by string id: the en-US package holds them as they are, the fr-FR package
// the same with its own differences.
#pragma once
#include "ui/StringPackages.h"

struct MENU_TEXT {
  EFI_STRING_ID Id;
  const CHAR16 *Text;
};

// In id order, from 1.
inline constexpr MENU_TEXT kEnglishTexts[] = {
    {STR_LANGUAGE_NAME, u"English"},
    {STR_MENU_TITLE, u"Morvex Cloud Services"},
    {STR_MENU_VERSION, u"Version 1.8.004AD"},
    {STR_MENU_KEYS, u"ENTER to select option. F6 to exit."},
    {STR_HELP_CUSTOMER_KEY, u"Please have your customer key ready prior to clicking the link."},
    {STR_HELP_VDI, u"Open Windows VDI Boot Service menu."},
    {STR_HELP_FIELD_SERVICE, u"Select for Morvex BIOS Field Service."},
    {STR_HELP_FIRMWARE_UPDATE, u"Update your machine's BIOS over the cloud."},
    {STR_HELP_LICENSE, u"Read Software License terms and conditions."},
    {STR_ENTRY_RECOVERY_ETHERNET, u"Morvex Cloud Rebuild Recovery (Ethernet Only)"},
    {STR_ENTRY_RECOVERY_WIRELESS, u"Morvex Cloud Rebuild Recovery (Ethernet or Wireless)"},
    {STR_ENTRY_VDI, u"Windows VDI Boot Service"},
    {STR_ENTRY_FIELD_SERVICE, u"Morvex Service"},
    {STR_ENTRY_FIRMWARE_UPDATE, u"BIOS/Firmware Update Service"},
    {STR_ENTRY_LICENSE, u"License Agreement"},
    {STR_ENTRY_NOTICES, u"Other Software Licenses"},
};

// The fr-FR package: the English texts but these. The VDI help's misspelling is the shipped text.
inline constexpr MENU_TEXT kFrenchDifferences[] = {
    {STR_LANGUAGE_NAME, u"Fran\u00E7ais"},
    {STR_HELP_VDI, u"Open Windows VDI Boot Serivre menu."},
};

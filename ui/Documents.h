// The two documents of the pager, page texts made at build time from ui/documents/*.txt by
// tools/make-document-pages. Each page is one screen of the 80x25 text mode with its prompt on
// the last two rows.
#pragma once
#include "platform/Uefi.h"

// The software licence agreement (menu option 5).
extern CONST CHAR16 *const gLicenseAgreementPages[10];
// The notices and licences of the open-source components in the application (menu option 6).
extern CONST CHAR16 *const gOpenSourceNoticesPages[13];

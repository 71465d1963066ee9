// The best-language rule of RFC 4646 (lookup as RFC 4647 describes it) that the kit's HII
// functions choose a package list's language with.
#pragma once
#include "platform/uefi/Types.h"

// Language lists are RFC 4646 tags separated by ';'. The candidates (language lists, ended
// by NULL) are tried in order and the tags of each in order; a tag that no supported tag
// equals (case aside) is tried again without its last subtag ("fr-FR-x-a" → "fr-FR" → "fr"),
// never shorter than its primary subtag. An empty candidate matches nothing. Answers a pool
// copy of the supported tag as SupportedLanguages spells it, or NULL: nothing matched, no
// memory.
CHAR8 *GetBestLanguage(const CHAR8 *SupportedLanguages, ...);

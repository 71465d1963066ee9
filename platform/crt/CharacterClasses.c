// The character classes of the firmware image, in the "C" locale.
#include <ctype.h>

int isdigit(int Character) { return Character >= '0' && Character <= '9'; }
int isupper(int Character) { return Character >= 'A' && Character <= 'Z'; }
int islower(int Character) { return Character >= 'a' && Character <= 'z'; }
int isalpha(int Character) { return isupper(Character) || islower(Character); }
int isspace(int Character) { return Character == ' ' || (Character >= '\t' && Character <= '\r'); }
int tolower(int Character) { return isupper(Character) ? Character - 'A' + 'a' : Character; }

/* The C library of the firmware image (platform/crt): the "C" locale only. */
#ifndef CLOUD_CRT_CTYPE_H
#define CLOUD_CRT_CTYPE_H
#ifdef __cplusplus
extern "C" {
#endif

int isdigit(int Character);
int isspace(int Character);
int isalpha(int Character);
int isupper(int Character);
int islower(int Character);
int tolower(int Character);

#ifdef __cplusplus
}
#endif

#endif

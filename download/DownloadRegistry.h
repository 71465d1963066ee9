// The registry's operations, shared by every flow that downloads: the head made at start-up,
// and the look-up, creation and release of a flow's records with their log lines.
#pragma once
#include "download/DownloadFileData.h"

// How the log lines name a flow's record: the flow's function, and the record and its buffer
// as "Function() Variable" in the trace lines.
typedef struct {
  CONST CHAR16 *Flow;          // "RunEFISequence2"
  CONST CHAR16 *RecordOwner;   // "RunEFISequence2() ExecutableFile"
  CONST CHAR16 *BufferOwner;   // "RunEFISequence2() ExecutableFile->FileBuffer"
  BOOLEAN QuietCreation;       // no "Create DOWNLOAD_FILE_DATA" line for a new record
  CONST CHAR16 *HashOwner;     // "RunISOBootSequence() IsoImageFile->RunningHash"
  CONST CHAR16 *PartsOwner;    // "RunISOBootSequence() IsoImageFile->Parts"
} DOWNLOAD_FILE_OWNER;

inline constexpr DOWNLOAD_FILE_OWNER gExecutableFileOwner = {
    u"RunEFISequence2", u"RunEFISequence2() ExecutableFile", u"RunEFISequence2() ExecutableFile->FileBuffer", FALSE,
    u"RunEFISequence2() ExecutableFile->RunningHash", u"RunEFISequence2() ExecutableFile->Parts"};
inline constexpr DOWNLOAD_FILE_OWNER gSignatureFileOwner = {
    u"RunISOBootSequence2", u"RunISOBootSequence2() SignatureFile", u"RunISOBootSequence2() SignatureFile->FileBuffer",
    TRUE, u"RunISOBootSequence2() SignatureFile->RunningHash", u"RunISOBootSequence2() SignatureFile->Parts"};
inline constexpr DOWNLOAD_FILE_OWNER gIsoImageFileOwner = {
    u"RunISOBootSequence2", u"RunISOBootSequence2() IsoImageFile", u"RunISOBootSequence2() IsoImageFile->FileBuffer",
    FALSE, u"RunISOBootSequence2() IsoImageFile->RunningHash", u"RunISOBootSequence2() IsoImageFile->Parts"};
// The release lines of the recovery's end name it RunISOBootSequence; only the end after a
// failed verification releases with the two owners above.
inline constexpr DOWNLOAD_FILE_OWNER gSignatureFileEndOwner = {
    u"RunISOBootSequence", u"RunISOBootSequence() SignatureFile", u"RunISOBootSequence() SignatureFile->FileBuffer",
    TRUE, u"RunISOBootSequence() SignatureFile->RunningHash", u"RunISOBootSequence() SignatureFile->Parts"};
inline constexpr DOWNLOAD_FILE_OWNER gIsoImageFileEndOwner = {
    u"RunISOBootSequence", u"RunISOBootSequence() IsoImageFile", u"RunISOBootSequence() IsoImageFile->FileBuffer",
    FALSE, u"RunISOBootSequence() IsoImageFile->RunningHash", u"RunISOBootSequence() IsoImageFile->Parts"};

// The start-up's step: a zeroed head named "ListHead" with an empty list in ListheadFileData.
// EFI_OUT_OF_RESOURCES (with its log line, ListheadFileData NULL) when the pool has no room.
EFI_STATUS CreateDownloadRegistry();

// The record of Filename (exact, case-sensitive): the first completed one, else the last
// incomplete one, else NULL. Each match is logged for Owner's flow, a completed one as such.
DOWNLOAD_FILE_DATA *FindDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename);

// A new record at the tail of the registry, nothing downloaded, the strings kept (not copied).
// EFI_OUT_OF_RESOURCES with *Record NULL and nothing linked when the pool has no room.
EFI_STATUS CreateDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, CONST CHAR16 *Filename,
                                  CONST CHAR16 *DownloadUrl, CONST CHAR8 *Host, UINT32 FileType,
                                  DOWNLOAD_FILE_DATA **Record);

// Frees the record's FileBuffer, its running hash and its parts, unlinks the record and frees it, each
// free traced. NULL and the head are left alone.
VOID ReleaseDownloadFileData(CONST DOWNLOAD_FILE_OWNER *Owner, DOWNLOAD_FILE_DATA *Record);

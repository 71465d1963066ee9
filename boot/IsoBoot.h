// The end of a recovery's downloads: the image checked against its signature, registered as a
// RAM disk and the loader inside it booted.
#pragma once
#include "boot/IsoRecords.h"

// Nothing is registered or booted from an image that did not verify. Returns when the loader
// did not take the machine over: a step failed (FailureCode NETWORK_GENERIC_ERROR when the
// check did, or when the loader could not be started: the dialog is then drawn again and says
// so), or the loader came back. The disk stays registered for the run's end.
EFI_STATUS VerifyAndBootIsoImage(ISO_RECORDS *Records, UINT32 *FailureCode);

// Everything of the UEFI interfaces that the application uses.
#pragma once
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/GraphicsOutput.h"
#include "platform/uefi/Hii.h"
#include "platform/uefi/LoadedImage.h"
#include "platform/uefi/SimpleFileSystem.h"
#include "platform/uefi/SimpleText.h"
#include "platform/uefi/SystemTable.h"
#include "platform/uefi/Types.h"

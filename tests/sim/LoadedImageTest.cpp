/*
 * Checks what an attached application can learn about itself: the global table pointers it is
 * linked with, and the loaded image protocol on its image handle. The tests change the load
 * options or remove the protocol through the machine M, then look at the result through boot
 * services as an application would.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MachineFixture.h"
#include "platform/Firmware.h"

namespace {

class LoadedImageTest : public AttachedMachine {
 protected:
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage() {
    VOID *Interface = nullptr;
    // A failed lookup is reported but does not stop the helper, since gtest's ASSERT macros need a
    // void function; callers may then get null.
    EXPECT_EQ(Bs->HandleProtocol(M.ImageHandle(), &gEfiLoadedImageProtocolGuid, &Interface), EFI_SUCCESS);
    return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  }
};

TEST_F(LoadedImageTest, AttachCachesTheTablesInTheLinkedApplication) {
  EXPECT_EQ(gST, M.SystemTable());
  EXPECT_EQ(gBS, M.SystemTable()->BootServices);
  EXPECT_EQ(gImageHandle, M.ImageHandle());
  EXPECT_EQ(gHiiString, nullptr);
}

TEST_F(LoadedImageTest, TheImageHandleCarriesTheLoadedImage) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImage();
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Revision, static_cast<UINT32>(EFI_LOADED_IMAGE_PROTOCOL_REVISION));
  EXPECT_EQ(Image->SystemTable, St);
  EXPECT_EQ(Image->LoadOptions, nullptr);
  EXPECT_EQ(Image->LoadOptionsSize, 0u);
  EXPECT_EQ(Image->ImageDataType, EfiLoaderData);
}

TEST_F(LoadedImageTest, LoadOptionsAreTheBytesAsGiven) {
  M.SetLoadOptionsText(u"-d x");
  EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImage();
  // Four characters and the terminator, two bytes each, make 10.
  ASSERT_EQ(Image->LoadOptionsSize, 10u);
  EXPECT_EQ(std::u16string(static_cast<const CHAR16 *>(Image->LoadOptions)), u"-d x");

  M.SetLoadOptions({'a', 0, 'b'});  // odd-sized, unterminated
  // Image was fetched before this change, so the machine updates the same interface in place.
  ASSERT_EQ(Image->LoadOptionsSize, 3u);
  const auto *Bytes = static_cast<const UINT8 *>(Image->LoadOptions);
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 3), (std::vector<UINT8>{'a', 0, 'b'}));

  M.SetLoadOptions({});
  EXPECT_EQ(Image->LoadOptions, nullptr);
}

TEST_F(LoadedImageTest, WithoutTheProtocolTheHandleStays) {
  M.RemoveLoadedImageProtocol();
  // Starts out non-null, so the last check proves that the failed call cleared it.
  VOID *Interface = &Interface;
  EXPECT_EQ(Bs->HandleProtocol(M.ImageHandle(), &gEfiLoadedImageProtocolGuid, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
}

}  // namespace

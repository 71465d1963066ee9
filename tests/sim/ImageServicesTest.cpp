// LoadImage, StartImage and UnloadImage of the simulated machine, called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "sim/DevicePathBuilder.h"
#include "sim/GuardedBytes.h"
#include "sim/Images.h"

namespace {

// The device path in Bytes; NULL for none.
EFI_DEVICE_PATH_PROTOCOL *AsPath(const std::vector<uint8_t> *Bytes) {
  // A missing path and an empty one both become null, so Load's default argument means that no
  // path is given.
  if (Bytes == nullptr || Bytes->empty()) return nullptr;
  // Points into the vector, which must therefore outlive the use of the result.
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Bytes->data()));
}

// Loads images from buffers through the boot services and looks at the result through the machine.
// Vdi is unregistered at first, so each test chooses the options under which it becomes loadable.
class ImageServicesTest : public AttachedMachine {
 protected:
  EFI_STATUS Load(std::vector<uint8_t> &Bytes, EFI_HANDLE *Handle, const std::vector<uint8_t> &Path = {}) {
    return Bs->LoadImage(FALSE, M.ImageHandle(), AsPath(&Path), Bytes.data(), Bytes.size(), Handle);
  }
  // For tests where loading is just the preparation. A failure is reported, but the test goes on
  // with whatever handle came back.
  EFI_HANDLE Loaded(std::vector<uint8_t> &Bytes) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Load(Bytes, &Handle), EFI_SUCCESS);
    return Handle;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Handle) {
    return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(M.FindProtocol(Handle, gEfiLoadedImageProtocolGuid));
  }
  // Compares addresses and never follows the handle, so it can be asked about one that has already
  // been unloaded.
  bool IsHandle(EFI_HANDLE Handle) {
    for (EFI_HANDLE Alive : M.Handles()) {
      if (Alive == Handle) return true;
    }
    return false;
  }

  std::vector<uint8_t> Vdi = sim::MakeImageBytes("vdi", 8192);
};

TEST_F(ImageServicesTest, MadeBytesLookLikeAnImageAndDifferByName) {
  std::vector<uint8_t> Other = sim::MakeImageBytes("fw", 8192);
  EXPECT_EQ(Vdi.size(), 8192u);
  EXPECT_EQ(Vdi[0], 'M');
  EXPECT_EQ(Vdi[1], 'Z');
  EXPECT_NE(Vdi, Other);
  // The same name and size must give the same bytes each time, because LoadImage recognises a
  // registered image by its content.
  EXPECT_EQ(Vdi, sim::MakeImageBytes("vdi", 8192));
}

// Follows one load through everything it leaves behind: the loaded image protocol, the device path
// protocol, the call record and the list of live images.
TEST_F(ImageServicesTest, AnImageFromABufferGetsAHandleWithAPrivateCopyAndItsPath) {
  sim::ImageOptions Options;
  Options.Name = "vdi";
  sim::RegisterImage(M, Vdi, Options);
  // Describes the buffer as a memory range, the form of path used for an image that comes from
  // memory and not from a file.
  std::vector<uint8_t> Path = sim::DevicePathBuilder()
                                  .MemoryMapped(EfiReservedMemoryType, reinterpret_cast<uintptr_t>(Vdi.data()),
                                                reinterpret_cast<uintptr_t>(Vdi.data()) + Vdi.size())
                                  .End();
  size_t LiveBefore = M.Memory().Live().size();

  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Load(Vdi, &Handle, Path), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(Handle);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Revision, static_cast<UINT32>(EFI_LOADED_IMAGE_PROTOCOL_REVISION));
  EXPECT_EQ(Image->ParentHandle, M.ImageHandle());
  EXPECT_EQ(Image->SystemTable, St);
  EXPECT_EQ(Image->LoadOptions, nullptr);
  EXPECT_EQ(Image->LoadOptionsSize, 0u);
  ASSERT_EQ(Image->ImageSize, Vdi.size());
  EXPECT_NE(Image->ImageBase, Vdi.data()) << "a copy, not the caller's buffer";
  EXPECT_EQ(std::memcmp(Image->ImageBase, Vdi.data(), Vdi.size()), 0);
  ASSERT_NE(Image->FilePath, nullptr);
  // The path is copied like the image: another address with the same bytes, so the caller may
  // release its own after the call.
  EXPECT_NE(static_cast<void *>(Image->FilePath), static_cast<void *>(Path.data()));
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(Image->FilePath),
                                 reinterpret_cast<uint8_t *>(Image->FilePath) + Path.size()),
            Path);
  // Both protocols share one copy of the path, so the pointers themselves are equal.
  EXPECT_EQ(M.FindProtocol(Handle, gEfiLoadedImageDevicePathProtocolGuid), Image->FilePath);
  EXPECT_EQ(M.Memory().Live().size(), LiveBefore) << "nothing of the machine's pool";

  ASSERT_EQ(sim::LoadImageCalls(M).size(), 1u);
  const sim::LoadImageRecord &Call = sim::LoadImageCalls(M)[0];
  EXPECT_EQ(Call.BootPolicy, FALSE);
  EXPECT_EQ(Call.Parent, M.ImageHandle());
  EXPECT_EQ(Call.DevicePath, Path);
  EXPECT_TRUE(Call.FromBuffer);
  EXPECT_EQ(Call.SourceSize, Vdi.size());
  EXPECT_EQ(Call.Status, EFI_SUCCESS);
  EXPECT_EQ(Call.Name, "vdi");
  EXPECT_EQ(sim::LiveImages(M), std::vector<std::string>{"vdi"});
}

TEST_F(ImageServicesTest, WithoutADevicePathItsProtocolIsThereWithNoInterface) {
  sim::RegisterImage(M, Vdi, {});
  EFI_HANDLE Handle = Loaded(Vdi);
  EXPECT_EQ(LoadedImageOf(Handle)->FilePath, nullptr);
  // Starts as 1 so that the null below is known to be written by HandleProtocol. Success with a
  // null interface means present without a path, which differs from a protocol that is absent.
  VOID *Interface = reinterpret_cast<VOID *>(1);
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiLoadedImageDevicePathProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(sim::LiveImages(M), std::vector<std::string>{"image 1"}) << "the default name";
}

TEST_F(ImageServicesTest, LoadImageRefusesWhatItCannotLoad) {
  sim::RegisterImage(M, Vdi, {});
  // Agrees with the registered image in every byte it has, so a comparison of the beginning alone
  // would wrongly accept it.
  std::vector<uint8_t> Shorter(Vdi.begin(), Vdi.end() - 1);
  std::vector<uint8_t> Unknown = sim::MakeImageBytes("unknown", 8192);
  // The node is too short to hold the memory type and the two addresses that its kind requires.
  std::vector<uint8_t> Malformed = sim::DevicePathBuilder().Raw(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 2).End();
  EFI_HANDLE NotAnImage = M.NewHandle();
  struct Case {
    const char *What;
    EFI_HANDLE Parent;
    std::vector<uint8_t> *Bytes;
    const std::vector<uint8_t> *Path;
    EFI_STATUS Expected;
  } Cases[] = {
      {"bytes of no registered image", M.ImageHandle(), &Unknown, nullptr, EFI_LOAD_ERROR},
      {"the bytes of one cut short", M.ImageHandle(), &Shorter, nullptr, EFI_LOAD_ERROR},
      {"no source buffer", M.ImageHandle(), nullptr, nullptr, EFI_NOT_FOUND},
      {"a parent that is no image", NotAnImage, &Vdi, nullptr, EFI_INVALID_PARAMETER},
      {"a malformed device path", M.ImageHandle(), &Vdi, &Malformed, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    EFI_HANDLE Handle = reinterpret_cast<EFI_HANDLE>(1);
    // A case without bytes passes a null source and size 0. With no device path either, there is
    // nowhere to look for an image.
    EXPECT_EQ(Bs->LoadImage(FALSE, C.Parent, AsPath(C.Path), C.Bytes == nullptr ? nullptr : C.Bytes->data(),
                            C.Bytes == nullptr ? 0 : C.Bytes->size(), &Handle),
              C.Expected)
        << C.What;
    // The output handle is checked for the load failures and left open for invalid parameters.
    if (C.Expected != EFI_INVALID_PARAMETER) EXPECT_EQ(Handle, nullptr) << C.What;
  }
  EXPECT_EQ(Bs->LoadImage(FALSE, M.ImageHandle(), nullptr, Vdi.data(), Vdi.size(), nullptr), EFI_INVALID_PARAMETER);
  // The five cases and the call without an output handle make six, so calls refused for their
  // parameters are recorded too.
  EXPECT_EQ(sim::LoadImageCalls(M).size(), 6u) << "every call is recorded";
  // Index 2 is the case without a source buffer.
  EXPECT_EQ(sim::LoadImageCalls(M)[2].FromBuffer, false);
  EXPECT_TRUE(sim::LiveImages(M).empty());
}

// There are two kinds of refusal. EFI_ACCESS_DENIED yields no handle, while EFI_SECURITY_VIOLATION
// yields a loaded image that cannot be started and that the caller still has to unload.
TEST_F(ImageServicesTest, SecureBootRefusesUnsignedImagesWithOrWithoutAHandle) {
  std::vector<uint8_t> Violating = sim::MakeImageBytes("violating");
  std::vector<uint8_t> Denied = sim::MakeImageBytes("denied");
  sim::ImageOptions Unsigned;
  Unsigned.Signed = false;
  Unsigned.Name = "violating";
  sim::RegisterImage(M, Violating, Unsigned);
  Unsigned.Name = "denied";
  // Set after the first registration, so "violating" keeps the default refusal and "denied" gets
  // this one.
  Unsigned.Refusal = EFI_ACCESS_DENIED;
  sim::RegisterImage(M, Denied, Unsigned);
  sim::RegisterImage(M, Vdi, {});

  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Load(Violating, &Handle), EFI_SUCCESS) << "Secure Boot is off";
  // Unloaded again so that the later list of live images shows "violating" once, from the load
  // under Secure Boot.
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);

  sim::SetSecureBoot(M, true);
  // This image is never unloaded. It was registered third and without a name, so it appears as
  // "image 3" in the lists below.
  EXPECT_NE(Loaded(Vdi), nullptr) << "signed";
  EXPECT_EQ(Load(Denied, &Handle), EFI_ACCESS_DENIED);
  // Handle still held the image unloaded above, so null here means that the refused call cleared
  // it.
  EXPECT_EQ(Handle, nullptr);

  ASSERT_EQ(Load(Violating, &Handle), EFI_SECURITY_VIOLATION);
  ASSERT_NE(Handle, nullptr) << "loaded, but may not start";
  EXPECT_NE(LoadedImageOf(Handle), nullptr);
  EXPECT_EQ(Bs->StartImage(Handle, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(sim::StartedImages(M).empty());
  // The refused start did not unload the image, unlike a start that runs and returns.
  EXPECT_EQ(sim::LiveImages(M), (std::vector<std::string>{"image 3", "violating"}));

  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  EXPECT_FALSE(IsHandle(Handle));
  EXPECT_EQ(sim::LiveImages(M), std::vector<std::string>{"image 3"});
}

TEST_F(ImageServicesTest, StartImageRunsTheImageWithTheOptionsItFindsThenUnloadsIt) {
  EFI_HANDLE Seen = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *SeenImage = nullptr;
  sim::ImageOptions Options;
  Options.Name = "vdi";
  // Runs inside StartImage, so the captured locals are still alive, and its checks see the machine
  // while the image is running.
  Options.Run = [&](sim::StartedImage &Started) {
    Seen = Started.Handle;
    SeenImage = Started.LoadedImage;
    EXPECT_EQ(Started.SystemTable, St);
    EXPECT_TRUE(IsHandle(Started.Handle)) << "loaded while it runs";
    // Unloading a running image would take away the handle and the code it is still using, so the
    // call has to be refused.
    EXPECT_EQ(Bs->UnloadImage(Started.Handle), EFI_INVALID_PARAMETER) << "running";
    return EFI_NOT_FOUND;
  };
  sim::RegisterImage(M, Vdi, Options);
  EFI_HANDLE Handle = Loaded(Vdi);
  static CHAR16 Arguments[] = u"-m";
  EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(Handle);
  Image->LoadOptions = Arguments;
  // The size counts bytes and includes the terminator: three characters of two bytes make 6. The
  // recorded text is "-m" without the terminator.
  Image->LoadOptionsSize = sizeof(Arguments);
  uint64_t Start = M.Now();

  // Starts as 99 so that the 0 afterwards is known to come from StartImage.
  UINTN ExitDataSize = 99;
  EXPECT_EQ(Bs->StartImage(Handle, &ExitDataSize, nullptr), EFI_NOT_FOUND) << "what Run returned";
  EXPECT_EQ(ExitDataSize, 0u);
  EXPECT_EQ(Seen, Handle);
  // Compared as addresses only, because the image has been unloaded by now and its protocol must
  // not be read.
  EXPECT_EQ(SeenImage, Image);
  ASSERT_EQ(sim::StartedImages(M).size(), 1u);
  const sim::ImageRun &Run = sim::StartedImages(M)[0];
  EXPECT_EQ(Run.Name, "vdi");
  EXPECT_TRUE(Run.HadLoadOptions);
  EXPECT_EQ(Run.LoadOptionsSize, 6u);
  EXPECT_EQ(Run.LoadOptions, u"-m");
  EXPECT_EQ(Run.Returned, EFI_NOT_FOUND);
  EXPECT_EQ(Run.Time, Start);

  EXPECT_FALSE(IsHandle(Handle)) << "an application is unloaded when it returns";
  // The handle is stale after the first run. A caller that wants to run the image again has to
  // load it again.
  EXPECT_EQ(Bs->StartImage(Handle, nullptr, nullptr), EFI_INVALID_PARAMETER) << "started already";
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(sim::LiveImages(M).empty());
}

// Loaded sets no load options, so the record must show their absence as a false flag, size 0 and
// an empty text.
TEST_F(ImageServicesTest, WithoutRunStartImageAnswersTheRegisteredStatusAndNoOptions) {
  sim::ImageOptions Options;
  Options.Returns = EFI_LOAD_ERROR;
  sim::RegisterImage(M, Vdi, Options);
  EXPECT_EQ(Bs->StartImage(Loaded(Vdi), nullptr, nullptr), EFI_LOAD_ERROR);
  ASSERT_EQ(sim::StartedImages(M).size(), 1u);
  EXPECT_FALSE(sim::StartedImages(M)[0].HadLoadOptions);
  EXPECT_EQ(sim::StartedImages(M)[0].LoadOptionsSize, 0u);
  EXPECT_EQ(sim::StartedImages(M)[0].LoadOptions, u"");
}

TEST_F(ImageServicesTest, LoadOptionsAreReadNoFurtherThanTheirSize) {
  sim::RegisterImage(M, Vdi, {});
  // Three characters without a terminator, right before an inaccessible page.
  const CHAR16 Text[] = {u'a', u'b', u'c'};
  // Reading a single byte past the three characters would touch the guard page and fault, so an
  // overrun cannot go unnoticed.
  sim::GuardedBytes Unterminated(Text, sizeof(Text));
  struct Case {
    UINT32 Size;
    std::u16string Expected;
  } Cases[] = {{6, u"abc"}, {5, u"ab"}, {2, u"a"}, {1, u""}, {0, u""}};
  // Sizes are in bytes, and half a character is dropped: 5 bytes hold two whole characters, "ab",
  // and 1 byte holds none.
  for (const Case &C : Cases) {
    // Loaded afresh for each size, because StartImage unloads the image when it returns.
    EFI_HANDLE Handle = Loaded(Vdi);
    LoadedImageOf(Handle)->LoadOptions = Unterminated.Data();
    LoadedImageOf(Handle)->LoadOptionsSize = C.Size;
    ASSERT_EQ(Bs->StartImage(Handle, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(sim::StartedImages(M).back().LoadOptions, C.Expected) << C.Size;
  }
}

TEST_F(ImageServicesTest, AnImageThatTakesOverNeverReturns) {
  bool Ran = false;
  sim::ImageOptions Options;
  Options.Name = "loader";
  Options.TakesOver = true;
  Options.Run = [&Ran](sim::StartedImage &) {
    Ran = true;
    return EFI_SUCCESS;
  };
  sim::RegisterImage(M, Vdi, Options);
  EFI_HANDLE Handle = Loaded(Vdi);
  // An image that takes over leaves StartImage by an exception, since no status can come back to
  // the caller. Reaching the next statement is therefore the failure.
  try {
    Bs->StartImage(Handle, nullptr, nullptr);
    ADD_FAILURE() << "StartImage returned";
  } catch (const sim::ImageTookOver &Over) {
    EXPECT_EQ(Over.Name, "loader");
  }
  EXPECT_TRUE(Ran);
  EXPECT_EQ(M.LastOutcome(), sim::Outcome::TookOver);
  EXPECT_EQ(sim::StartedImages(M).size(), 1u);
  // The image never returned, yet it no longer counts as live: the list holds images that were
  // loaded and not started.
  EXPECT_TRUE(sim::LiveImages(M).empty()) << "started";
}

// Besides the one valid unload, this tries an image that is running, a handle that carries no
// image, null and a handle already unloaded.
TEST_F(ImageServicesTest, UnloadImageTakesOnlyLoadedImagesAndCountsEveryCall) {
  sim::RegisterImage(M, Vdi, {});
  EFI_HANDLE Handle = Loaded(Vdi);
  EXPECT_EQ(Bs->UnloadImage(M.ImageHandle()), EFI_INVALID_PARAMETER) << "the running application";
  EXPECT_EQ(Bs->UnloadImage(M.NewHandle()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_INVALID_PARAMETER) << "twice";
  EXPECT_EQ(Bs->StartImage(Handle, nullptr, nullptr), EFI_INVALID_PARAMETER) << "unloaded";
  // The four refused calls count as well as the successful one, while the StartImage call in
  // between does not.
  EXPECT_EQ(sim::UnloadImageCalls(M), 5u);
}

TEST_F(ImageServicesTest, TheNextBootDropsTheImagesARunLeftLoaded) {
  sim::RegisterImage(M, Vdi, {});
  EFI_HANDLE Handle = Loaded(Vdi);
  M.SetLoadOptionsText(u"return");
  // The probe image returns at once and never touches Handle, so it is the boot that clears away
  // the image loaded before it.
  ASSERT_EQ(M.BootImage(SIM_PROBE_IMAGE_PATH), sim::Outcome::Returned);
  EXPECT_TRUE(sim::LiveImages(M).empty());
  EXPECT_FALSE(IsHandle(Handle));
  // The machine is attached again after the boot before the test calls boot services itself.
  M.Attach();
  // The old handle must be refused as unknown, although the bytes it was loaded from are still
  // registered.
  EXPECT_EQ(Bs->StartImage(Handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_NE(Loaded(Vdi), nullptr) << "the registration stays";
}

TEST_F(ImageServicesTest, RegisteringTheSameBytesTwiceIsAMistakeOfTheTest) {
  sim::RegisterImage(M, Vdi, {});
  // Images are recognised by their bytes, so a second registration would make it unclear which
  // options apply. It throws and does not replace the first.
  EXPECT_THROW(sim::RegisterImage(M, Vdi, {}), std::invalid_argument);
}

}  // namespace

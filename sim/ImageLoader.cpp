/*
 * Loads a shared object with dlopen, finds its EfiMain and measures the memory it occupies. The
 * constructor refuses a file that is already resident, and Unload checks that it is really gone,
 * so that no globals survive from one run to the next.
 */
#include "sim/ImageLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

struct Extent {
  uintptr_t Inside;
  uintptr_t Low = UINTPTR_MAX;
  uintptr_t High = 0;
};

// The span of the loaded segments of the object that holds Extent::Inside.
int MeasureObject(struct dl_phdr_info *Info, size_t, void *Data) {
  auto *E = static_cast<Extent *>(Data);
  uintptr_t Low = UINTPTR_MAX;
  uintptr_t High = 0;
  for (int Index = 0; Index < Info->dlpi_phnum; Index++) {
    const ElfW(Phdr) &Header = Info->dlpi_phdr[Index];
    if (Header.p_type != PT_LOAD) continue;
    Low = std::min<uintptr_t>(Low, Info->dlpi_addr + Header.p_vaddr);
    High = std::max<uintptr_t>(High, Info->dlpi_addr + Header.p_vaddr + Header.p_memsz);
  }
  // High is exclusive. Segments at 0x10000 (size 0x800) and 0x11000 (size 0x200) give 0x10000 to
  // 0x11200. Returning 0 moves on to the next object.
  if (E->Inside < Low || E->Inside >= High) return 0;
  E->Low = Low;
  E->High = High;
  return 1;
}

}  // namespace

bool ImageFile::Resident(const std::string &Path) {
  // RTLD_NOLOAD loads nothing, but a hit adds a reference, which dlclose must give back.
  void *Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (Library == nullptr) return false;
  dlclose(Library);
  return true;
}

ImageFile::ImageFile(std::string Path) : path_(std::move(Path)) {
  if (Resident(path_))
    throw std::runtime_error("image " + path_ + " is loaded already: its globals would not be fresh");
  library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error("cannot load image " + path_ + ": " + dlerror());
  entry_ = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(dlsym(library_, "EfiMain"));
  if (entry_ == nullptr) {
    // The destructor does not run when the constructor throws.
    dlclose(library_);
    throw std::runtime_error("image " + path_ + " has no EfiMain");
  }
  Extent E{reinterpret_cast<uintptr_t>(entry_)};
  if (dl_iterate_phdr(MeasureObject, &E) != 0) {
    base_ = reinterpret_cast<VOID *>(E.Low);
    size_ = E.High - E.Low;
  }
}

ImageFile::~ImageFile() {
  if (library_ != nullptr) dlclose(library_);
}

void ImageFile::Unload() {
  if (library_ == nullptr) return;
  dlclose(library_);
  // Cleared before the check, so the destructor does not close it again if this throws.
  library_ = nullptr;
  if (Resident(path_)) throw std::runtime_error("image " + path_ + " stayed loaded after its run");
}

}  // namespace sim

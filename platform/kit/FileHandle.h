// An open file or directory of the simple file system protocol, closed when its scope ends.
#pragma once
#include "platform/uefi/SimpleFileSystem.h"

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;

  EFI_FILE_PROTOCOL *Get() const { return File_; }
  EFI_FILE_PROTOCOL *operator->() const { return File_; }
  explicit operator bool() const { return File_ != NULL; }
  // For OpenVolume and Open, which return the new handle through an argument.
  EFI_FILE_PROTOCOL **OutPointer() {
    Close();
    return &File_;
  }
  VOID Close() {
    if (File_ != NULL) {
      File_->Close(File_);
      File_ = NULL;
    }
  }
  EFI_FILE_PROTOCOL *Release() {
    EFI_FILE_PROTOCOL *File = File_;
    File_ = NULL;
    return File;
  }

 private:
  EFI_FILE_PROTOCOL *File_ = NULL;
};

# Toolchain for the firmware image: an AArch64 PE32+ EFI application built with clang and
# lld-link, freestanding C++17 without exceptions, RTTI or host headers.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CLOUD_FIRMWARE_IMAGE ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CLOUD_UEFI_TARGET aarch64-unknown-windows)
set(CMAKE_C_COMPILER_TARGET ${CLOUD_UEFI_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CLOUD_UEFI_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -mno-stack-arg-probe: there is no __chkstk in firmware. -nostdlibinc keeps only the
# compiler's own freestanding headers.
set(CLOUD_UEFI_COMMON_FLAGS
    "-ffreestanding -nostdlibinc -fno-stack-protector -mno-stack-arg-probe -fshort-wchar \
-ffunction-sections -fdata-sections -U_WIN32 -U_WIN64 -U_MSC_VER")
set(CMAKE_C_FLAGS_INIT "${CLOUD_UEFI_COMMON_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CLOUD_UEFI_COMMON_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")

set(CMAKE_C_LINK_EXECUTABLE
    "lld-link <OBJECTS> <LINK_LIBRARIES> /out:<TARGET> <LINK_FLAGS> /subsystem:efi_application /entry:EfiMain /machine:arm64 /nodefaultlib /opt:ref /debug:none")
set(CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_C_LINK_EXECUTABLE}")

# The test-only EFI programs of the firmware build, each an .efi next to CloudServices.efi.

# cloud_add_efi_program(NAME SOURCE...): a program of its own over the image's C runtime.
function(cloud_add_efi_program name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:cloud_crt>)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -Wglobal-constructors -fno-exceptions -fno-rtti)
  set_target_properties(${name} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
                                           OUTPUT_NAME ${name} SUFFIX .efi
                                           RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# cloud_add_application_image(NAME ENTRY SOURCE...): a second image of the application's code
# with the entry point ENTRY of its own. The toolchain's link rule names the application's
# (/entry:EfiMain, which is in the application's objects too), and lld-link takes the last
# /entry it is given, so link flags of the target, which come before it, would lose. The rule
# is a variable of the calling directory, so this is a macro: it names ENTRY there.
macro(cloud_add_application_image name entry)
  cloud_add_efi_program(${name} ${ARGN} ${CLOUD_APP_OBJECTS})
  foreach(lang C CXX)
    set(rule "${CMAKE_${lang}_LINK_EXECUTABLE}")
    string(REPLACE "/entry:EfiMain" "/entry:${entry}" CMAKE_${lang}_LINK_EXECUTABLE "${rule}")
    if(CMAKE_${lang}_LINK_EXECUTABLE STREQUAL rule)
      message(FATAL_ERROR "the ${lang} link rule names no /entry:EfiMain to replace: ${rule}")
    endif()
  endforeach()
endmacro()

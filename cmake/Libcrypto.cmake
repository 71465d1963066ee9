# libcrypto for the cryptography wrappers (platform/kit/Crypto.cpp), as the target
# cloud_libcrypto and the compile options of the one source that includes OpenSSL's headers,
# CLOUD_LIBCRYPTO_COMPILE_OPTIONS. The host build takes the system's; the firmware image our
# build of OpenSSL's UEFI target over the C runtime in platform/crt (tools/build-libcrypto),
# which is made once and cached outside the source tree.
if(CLOUD_FIRMWARE_IMAGE)
  set(crt ${CMAKE_SOURCE_DIR}/platform/crt)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/build-libcrypto
                  OUTPUT_VARIABLE libcrypto_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE libcrypto_result)
  if(NOT libcrypto_result EQUAL 0 OR NOT EXISTS ${libcrypto_dir}/lib/libcrypto.a)
    message(FATAL_ERROR "tools/build-libcrypto could not build libcrypto for the firmware image")
  endif()
  message(STATUS "libcrypto of the firmware image: ${libcrypto_dir}")
  # What the cached build depends on: a change builds (or finds) another entry.
  file(GLOB_RECURSE crt_headers ${crt}/include/*.h)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${crt_headers} ${crt}/OpenSslPrelude.h ${CMAKE_SOURCE_DIR}/platform/uefi/IntegerTypes.h
               ${CMAKE_SOURCE_DIR}/tools/build-libcrypto ${CMAKE_SOURCE_DIR}/tools/fetch-openssl-source)

  add_library(cloud_openssl_crypto STATIC IMPORTED GLOBAL)
  set_target_properties(cloud_openssl_crypto PROPERTIES IMPORTED_LOCATION ${libcrypto_dir}/lib/libcrypto.a)
  add_library(cloud_libcrypto INTERFACE)
  target_link_libraries(cloud_libcrypto INTERFACE cloud_openssl_crypto cloud_libc)
  # The bignum word size that libcrypto was built with (tools/build-libcrypto).
  set(CLOUD_LIBCRYPTO_COMPILE_OPTIONS -isystem ${libcrypto_dir}/include -isystem ${crt}/include -DSIXTY_FOUR_BIT)
else()
  find_package(OpenSSL 3.0 REQUIRED)
  add_library(cloud_libcrypto INTERFACE)
  target_link_libraries(cloud_libcrypto INTERFACE OpenSSL::Crypto)
  # The application is built without the system's headers; OpenSSL's need the C library's.
  set(dirs ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES} ${OPENSSL_INCLUDE_DIR})
  list(REMOVE_DUPLICATES dirs)
  set(CLOUD_LIBCRYPTO_COMPILE_OPTIONS)
  foreach(dir IN LISTS dirs)
    list(APPEND CLOUD_LIBCRYPTO_COMPILE_OPTIONS -isystem ${dir})
  endforeach()
endif()

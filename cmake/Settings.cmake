# Turns the build settings into generated headers of the application.
if(CLOUD_RELEASE)
  # A release must not reach the test web server nor accept images signed with the development key.
  if(CLOUD_DOWNLOAD_HOST STREQUAL CLOUD_TEST_DOWNLOAD_HOST OR CLOUD_SERVICE_HOST STREQUAL CLOUD_TEST_SERVICE_HOST)
    message(FATAL_ERROR "CLOUD_RELEASE: set CLOUD_DOWNLOAD_HOST and CLOUD_SERVICE_HOST to the real hosts "
                        "(now '${CLOUD_DOWNLOAD_HOST}' and '${CLOUD_SERVICE_HOST}'; the defaults are the "
                        "test web server's addresses)")
  endif()
  if(CLOUD_SIGNING_KEY STREQUAL "")
    message(FATAL_ERROR "CLOUD_RELEASE: set CLOUD_SIGNING_KEY to the PEM public key that recovery images "
                        "are signed for (without it, the build uses a development key)")
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SigningKey.cmake)

foreach(host IN ITEMS CLOUD_DOWNLOAD_HOST CLOUD_SERVICE_HOST)
  if(NOT ${host} MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${host}: '${${host}}' is not a host name")
  endif()
endforeach()

if(NOT CLOUD_DOWNLOAD_CONNECTIONS MATCHES "^[1-8]$")
  message(FATAL_ERROR "CLOUD_DOWNLOAD_CONNECTIONS: '${CLOUD_DOWNLOAD_CONNECTIONS}' is not a number from 1 to 8")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)

# What the image is built with, on every configure: a setting that make is not given takes its
# default again (Makefile).
message(STATUS "Download host: ${CLOUD_DOWNLOAD_HOST}")
message(STATUS "Service host: ${CLOUD_SERVICE_HOST}")
if(CLOUD_DEV_SIGNING_KEY STREQUAL "")
  message(STATUS "Signing key: ${CLOUD_SIGNING_KEY_FILE}")
else()
  message(STATUS "Signing key: ${CLOUD_SIGNING_KEY_FILE} (the development key)")
endif()
message(STATUS "Download connections: ${CLOUD_DOWNLOAD_CONNECTIONS}")
message(STATUS "Release build: ${CLOUD_RELEASE}")

# Turns the build settings into a generated header of the application.
if(CLOUD_RELEASE)
  # A release must not reach the test web server nor accept images signed with the test key.
  if(CLOUD_DOWNLOAD_HOST STREQUAL CLOUD_TEST_DOWNLOAD_HOST OR CLOUD_SERVICE_HOST STREQUAL CLOUD_TEST_SERVICE_HOST)
    message(FATAL_ERROR "CLOUD_RELEASE: set CLOUD_DOWNLOAD_HOST and CLOUD_SERVICE_HOST to the real hosts "
                        "(now '${CLOUD_DOWNLOAD_HOST}' and '${CLOUD_SERVICE_HOST}'; the defaults are the "
                        "test web server's addresses)")
  endif()
  if(CLOUD_SIGNING_KEY STREQUAL "")
    message(FATAL_ERROR "CLOUD_RELEASE: set CLOUD_SIGNING_KEY to the PEM public key that recovery images "
                        "are signed for (without it, the build uses a test key)")
  endif()
endif()
if(CLOUD_SIGNING_KEY STREQUAL "")
  # No key given: a test key pair shared by both build trees, made once.
  set(CLOUD_TEST_KEY_DIR ${CMAKE_SOURCE_DIR}/build/keys)
  set(CLOUD_SIGNING_KEY_FILE ${CLOUD_TEST_KEY_DIR}/test-signing-public.pem)
  if(NOT EXISTS ${CLOUD_SIGNING_KEY_FILE})
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/make-test-key ${CLOUD_TEST_KEY_DIR}
                    RESULT_VARIABLE key_result)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "could not make the test signing key in ${CLOUD_TEST_KEY_DIR}")
    endif()
  endif()
else()
  set(CLOUD_SIGNING_KEY_FILE ${CLOUD_SIGNING_KEY})
endif()
if(NOT EXISTS ${CLOUD_SIGNING_KEY_FILE})
  message(FATAL_ERROR "CLOUD_SIGNING_KEY: no file ${CLOUD_SIGNING_KEY_FILE}")
endif()
file(READ ${CLOUD_SIGNING_KEY_FILE} CLOUD_SIGNING_KEY_PEM)
string(REGEX MATCH "-----BEGIN PUBLIC KEY-----" key_header "${CLOUD_SIGNING_KEY_PEM}")
if(NOT key_header)
  message(FATAL_ERROR "CLOUD_SIGNING_KEY: ${CLOUD_SIGNING_KEY_FILE} is not a PEM public key")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLOUD_SIGNING_KEY_FILE})

foreach(host IN ITEMS CLOUD_DOWNLOAD_HOST CLOUD_SERVICE_HOST)
  if(NOT ${host} MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${host}: '${${host}}' is not a host name")
  endif()
endforeach()

# The PEM text as one C string literal, line by line.
string(REGEX REPLACE "\r?\n" "\\\\n\" \\\\\n    \"" CLOUD_SIGNING_KEY_LITERAL "${CLOUD_SIGNING_KEY_PEM}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)

# The CLOUD_SIGNING_KEY build setting, the PEM public key that recovery images are verified
# with, as the generated header SigningKey.h: its modulus and exponent as byte strings.
# Without the setting, a development key pair in build/keys, made once and shared by every
# build tree: CLOUD_DEV_SIGNING_KEY names its private key (empty when a key is given).
if(CLOUD_SIGNING_KEY STREQUAL "")
  set(dev_key_dir ${CMAKE_SOURCE_DIR}/build/keys)
  set(CLOUD_DEV_SIGNING_KEY ${dev_key_dir}/signing.key)
  set(CLOUD_SIGNING_KEY_FILE ${dev_key_dir}/signing.pem)
  if(NOT EXISTS ${CLOUD_SIGNING_KEY_FILE})
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/make-dev-key ${dev_key_dir} RESULT_VARIABLE key_result)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "could not make the development signing key in ${dev_key_dir}")
    endif()
    message(NOTICE "CLOUD_SIGNING_KEY is not set: made a development key pair, ${CLOUD_DEV_SIGNING_KEY} "
                   "(private; it stays in the build tree) and ${CLOUD_SIGNING_KEY_FILE}. This build accepts "
                   "only recovery images signed with it: tools/sign-image ${CLOUD_DEV_SIGNING_KEY} IMAGE")
  else()
    message(STATUS "CLOUD_SIGNING_KEY is not set: verifying with the development key ${CLOUD_SIGNING_KEY_FILE}")
  endif()
else()
  set(CLOUD_DEV_SIGNING_KEY "")
  set(CLOUD_SIGNING_KEY_FILE ${CLOUD_SIGNING_KEY})
endif()
if(NOT EXISTS ${CLOUD_SIGNING_KEY_FILE})
  message(FATAL_ERROR "CLOUD_SIGNING_KEY: no file ${CLOUD_SIGNING_KEY_FILE}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLOUD_SIGNING_KEY_FILE})

find_program(CLOUD_OPENSSL_COMMAND openssl REQUIRED)
# The modulus (hex digits without leading zeros) and the public exponent (hex) of the RSA-2048
# public key in the PEM file key_file; fails the configure when it is none.
function(cloud_read_public_key key_file modulus_out exponent_out)
  execute_process(COMMAND ${CLOUD_OPENSSL_COMMAND} rsa -pubin -in ${key_file} -noout -text
                  OUTPUT_VARIABLE key_text RESULT_VARIABLE key_result ERROR_QUIET)
  string(REGEX MATCH "Public-Key: \\(2048 bit\\)\nModulus:\n([0-9a-f: \n]+)Exponent: [0-9]+ \\(0x([0-9a-f]+)\\)"
         key_parts "${key_text}")
  if(NOT key_result EQUAL 0 OR NOT key_parts)
    message(FATAL_ERROR "CLOUD_SIGNING_KEY: ${key_file} is not the PEM file of an RSA-2048 public key")
  endif()
  set(modulus "${CMAKE_MATCH_1}")
  set(${exponent_out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  string(REGEX REPLACE "[: \n]" "" modulus "${modulus}")
  string(REGEX REPLACE "^0+" "" modulus "${modulus}")
  set(${modulus_out} "${modulus}" PARENT_SCOPE)
endfunction()
cloud_read_public_key(${CLOUD_SIGNING_KEY_FILE} modulus_hex exponent_hex)

if(CLOUD_RELEASE)
  # The development key's private half lies in the build tree: a release that trusts it, under
  # any name, boots whatever a copy of the tree signs.
  set(dev_public_key ${CMAKE_SOURCE_DIR}/build/keys/signing.pem)
  if(EXISTS ${dev_public_key})
    cloud_read_public_key(${dev_public_key} dev_modulus_hex dev_exponent_hex)
    if(modulus_hex STREQUAL dev_modulus_hex)
      message(FATAL_ERROR "CLOUD_RELEASE: ${CLOUD_SIGNING_KEY_FILE} is the development key of build/keys; "
                          "set CLOUD_SIGNING_KEY to the public key of the release signing key")
    endif()
  endif()
  # A small exponent weakens the check, and an exponent of 1 lets any signature through.
  if(NOT exponent_hex STREQUAL "10001")
    message(FATAL_ERROR "CLOUD_RELEASE: the public exponent of ${CLOUD_SIGNING_KEY_FILE} is 0x${exponent_hex}; "
                        "a release key has the exponent 65537 (0x10001)")
  endif()
elseif(NOT exponent_hex STREQUAL "10001")
  message(WARNING "CLOUD_SIGNING_KEY: the public exponent of ${CLOUD_SIGNING_KEY_FILE} is 0x${exponent_hex}, "
                  "not 65537; a release build refuses it")
endif()

string(LENGTH "${exponent_hex}" exponent_digits)
if(exponent_digits GREATER 6)
  message(FATAL_ERROR "CLOUD_SIGNING_KEY: the public exponent 0x${exponent_hex} does not fit in 3 bytes")
endif()
# Big-endian byte strings of fixed length: a zero byte before the 256 of the modulus, the
# exponent padded to 3 bytes.
string(PREPEND modulus_hex "00")
string(REPEAT "0" 6 zeros)
string(PREPEND exponent_hex "${zeros}")
string(SUBSTRING "${exponent_hex}" ${exponent_digits} 6 exponent_hex)

# The bytes of Hex as C initializers, sixteen to a line.
function(cloud_byte_list hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " list "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f], " 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " list "${list}")
  string(REPLACE ", \n" ",\n" list "${list}")
  string(REGEX REPLACE "[, \n]+$" "" list "${list}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()
cloud_byte_list(${modulus_hex} CLOUD_SIGNING_KEY_MODULUS)
cloud_byte_list(${exponent_hex} CLOUD_SIGNING_KEY_EXPONENT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SigningKey.h.in ${CMAKE_BINARY_DIR}/generated/SigningKey.h @ONLY)

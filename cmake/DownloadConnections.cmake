# The build setting CLOUD_DOWNLOAD_CONNECTIONS lives in one object, download/DownloadConnections.cpp,
# compiled once for each number an image is built with: cloud_connections_<N>.
# CLOUD_APP_OBJECTS: the application's objects with the setting's number, for every image.
# CLOUD_TEST_CONNECTIONS: the numbers the tests build images of their own with, whatever the
# setting is (CloudServices.connections-<N>.efi, CloudServicesImage.connections-<N>).
set(CLOUD_TEST_CONNECTIONS 1 2 4 8)

function(cloud_add_connections_object connections)
  if(TARGET cloud_connections_${connections})
    return()
  endif()
  add_library(cloud_connections_${connections} OBJECT ${CMAKE_SOURCE_DIR}/download/DownloadConnections.cpp)
  target_include_directories(cloud_connections_${connections} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(cloud_connections_${connections} PRIVATE CLOUD_DOWNLOAD_CONNECTIONS=${connections})
  target_compile_options(cloud_connections_${connections} PRIVATE -Wall -Wextra -Werror -fno-exceptions -fno-rtti)
  if(NOT CLOUD_FIRMWARE_IMAGE)
    set_target_properties(cloud_connections_${connections} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                                      CXX_VISIBILITY_PRESET hidden)
    target_compile_options(cloud_connections_${connections} PRIVATE -ffreestanding -nostdlibinc)
  endif()
endfunction()

cloud_add_connections_object(${CLOUD_DOWNLOAD_CONNECTIONS})
foreach(connections IN LISTS CLOUD_TEST_CONNECTIONS)
  cloud_add_connections_object(${connections})
endforeach()
set(CLOUD_APP_OBJECTS $<TARGET_OBJECTS:cloud_app> $<TARGET_OBJECTS:cloud_connections_${CLOUD_DOWNLOAD_CONNECTIONS}>)

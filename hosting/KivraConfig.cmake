# The Kivra SDK for apps and control plug-ins built outside the server's source tree:
#   find_package(Kivra REQUIRED)   # with -DCMAKE_PREFIX_PATH=<program folder>/sdk
# Every path is found from where this file lies (<program folder>/sdk/lib/cmake/Kivra), so a
# program folder copied elsewhere builds apps for itself.

get_filename_component(_kivra_sdk "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
get_filename_component(_kivra_program "${_kivra_sdk}/.." ABSOLUTE)

if(NOT EXISTS "${_kivra_program}/libkyvcl.so" OR NOT EXISTS "${_kivra_sdk}/include/kivra/kivra.h")
  set(Kivra_FOUND FALSE)
  set(Kivra_NOT_FOUND_MESSAGE
    "The Kivra SDK is expected in the program folder of a built server, as <program folder>/sdk, "
    "beside <program folder>/libkyvcl.so; ${_kivra_sdk} is not such a folder "
    "(${_kivra_program}/libkyvcl.so or ${_kivra_sdk}/include/kivra/kivra.h is missing). "
    "Configure with -DCMAKE_PREFIX_PATH=<program folder>/sdk, for example build/kivra/sdk.")
  string(CONCAT Kivra_NOT_FOUND_MESSAGE ${Kivra_NOT_FOUND_MESSAGE})
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/KivraVersion.cmake")

if(NOT TARGET Kivra::vcl)
  add_library(Kivra::vcl SHARED IMPORTED)
  set_target_properties(Kivra::vcl PROPERTIES
    IMPORTED_LOCATION "${_kivra_program}/libkyvcl.so"
    IMPORTED_SONAME "libkyvcl.so"
    # <kivra/kivra.h> for authors; the headers inside reach each other as "hosting/...".
    INTERFACE_INCLUDE_DIRECTORIES "${_kivra_sdk}/include;${_kivra_sdk}/include/kivra"
    INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()

# The test kit: <kivra/testing.h> and the library behind it.
if(NOT TARGET Kivra::testing AND EXISTS "${_kivra_sdk}/lib/libkivratest.so")
  add_library(Kivra::testing SHARED IMPORTED)
  set_target_properties(Kivra::testing PROPERTIES
    IMPORTED_LOCATION "${_kivra_sdk}/lib/libkivratest.so"
    IMPORTED_SONAME "libkivratest.so"
    INTERFACE_LINK_LIBRARIES Kivra::vcl)
endif()

set(KIVRA_PROGRAM_DIR "${_kivra_program}")
set(KIVRA_SDK_DIR "${_kivra_sdk}")
set(KIVRA_APPS_DIR "${_kivra_program}/apps" CACHE PATH "Folder kivra_add_app writes <name>.dll to")
set(KIVRA_VCLS_DIR "${_kivra_program}/vcls" CACHE PATH "Folder kivra_add_control writes <name>.dll to")

include("${CMAKE_CURRENT_LIST_DIR}/KivraSdk.cmake")
unset(_kivra_sdk)
unset(_kivra_program)

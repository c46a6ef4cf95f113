# Functions that build app libraries and control plug-ins as the server loads them:
# <KIVRA_APPS_DIR>/<name>.dll and <KIVRA_VCLS_DIR>/<name>.dll, linked only against the
# component model (Kivra::vcl). The same file serves the server's own tree and, inside the
# program folder's SDK, projects anywhere on disk.
#
#   kivra_add_app(name [OUTPUT_DIR dir] source...)       target app_<name>
#   kivra_add_control(name [OUTPUT_DIR dir] source...)   target vcl_<name>
#
# Hidden visibility keeps two libraries that define the same form class from clashing;
# --no-undefined makes a missing symbol fail the author's build instead of the server's load.
# KIVRA_ALLOW_UNDEFINED switches that check off where a sanitizer's run-time library stays
# outside the libraries.

function(_kivra_add_library kind dir_variable name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${${dir_variable}}")
  endif()
  # Never a folder at the file system's root for want of a setting.
  if(NOT ARG_OUTPUT_DIR)
    message(FATAL_ERROR "${name}: ${dir_variable} is not set; find_package(Kivra) sets it to the program folder's")
  endif()
  set(target "${kind}_${name}")
  add_library(${target} SHARED ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${name}"
    PREFIX ""
    SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # libkyvcl.so lies in the program folder, one level above apps/ and vcls/.
    BUILD_RPATH "$ORIGIN/..")
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_link_libraries(${target} PRIVATE Kivra::vcl)
  if(NOT KIVRA_ALLOW_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

function(kivra_add_app name)
  _kivra_add_library(app KIVRA_APPS_DIR ${name} ${ARGN})
endfunction()

function(kivra_add_control name)
  _kivra_add_library(vcl KIVRA_VCLS_DIR ${name} ${ARGN})
endfunction()

# kivra_add_app_test(name APP app source...)
# A test program of the app built here as kivra_add_app(app ...) (or of the app library file
# app), linked against the test kit (<kivra/testing.h>, Kivra::testing), which opens that app
# unless told otherwise; registered with CTest as name. Where GoogleTest is installed the
# program links it and its main, which a source that defines its own main replaces.
# CTest takes a project's tests from the folders that enabled testing; a function's call
# does not enable it for its folder, so a call of this macro (at the folder's scope) does.
macro(kivra_add_app_test name)
  enable_testing()
  _kivra_add_app_test(${name} ${ARGN})
endmacro()

function(_kivra_add_app_test name)
  cmake_parse_arguments(ARG "" "APP" "" ${ARGN})
  if(NOT ARG_APP)
    message(FATAL_ERROR "kivra_add_app_test(${name}): APP names the app the test opens")
  endif()
  if(TARGET app_${ARG_APP})
    set(app_file "$<TARGET_FILE:app_${ARG_APP}>")
  elseif(IS_ABSOLUTE "${ARG_APP}")
    set(app_file "${ARG_APP}")
  else()
    message(FATAL_ERROR "kivra_add_app_test(${name}): APP ${ARG_APP} is no app of this project "
      "(kivra_add_app(${ARG_APP} ...) before this line) and no absolute library path")
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_link_libraries(${name} PRIVATE Kivra::testing Kivra::vcl)
  target_compile_definitions(${name} PRIVATE "KIVRA_TEST_APP=\"${app_file}\"")
  if(TARGET app_${ARG_APP})
    add_dependencies(${name} app_${ARG_APP})
  endif()
  if(NOT TARGET GTest::gtest)
    find_package(GTest QUIET)
  endif()
  if(TARGET GTest::gtest_main)
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gtest)
  endif()
  add_test(NAME ${name} COMMAND ${name})
endfunction()

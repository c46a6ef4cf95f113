# Functions that build app libraries and control plug-ins as the server loads them:
# apps/<name>.dll and vcls/<name>.dll in the program folder, with hidden visibility so
# that two libraries defining the same form class never clash.
#
#   kivra_add_app(name [OUTPUT_DIR dir] source...)
#   kivra_add_control(name [OUTPUT_DIR dir] source...)

function(_kivra_add_library kind default_dir name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${default_dir}")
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
    BUILD_RPATH "${KIVRA_PROGRAM_DIR};$ORIGIN/..")
  target_link_libraries(${target} PRIVATE kyvcl kivra_pagegen)
endfunction()

function(kivra_add_app name)
  _kivra_add_library(app "${KIVRA_PROGRAM_DIR}/apps" ${name} ${ARGN})
endfunction()

function(kivra_add_control name)
  _kivra_add_library(vcl "${KIVRA_PROGRAM_DIR}/vcls" ${name} ${ARGN})
endfunction()

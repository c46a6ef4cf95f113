# Turns text files into C++: one std::string_view constant per file, named after the file
# without its extension (or as given by Name=<file>), in namespace kivra::client::text.
#   cmake -DOUT_DIR=<dir> -DFILES=<file>|<Name>=<file>... -P EmbedText.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" files "${FILES}")
set(header "#pragma once\n// Generated at build time from client/page; edit the text files there.\n\n#include <string_view>\n\nnamespace kivra::client::text {\n\n")
set(source "#include \"client/PageText.h\"\n\nnamespace kivra::client::text {\n")
foreach(file IN LISTS files)
  if(file MATCHES "^([A-Za-z]+)=(.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
  else()
    get_filename_component(name "${file}" NAME_WE)
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as an escape keeps any text intact: a \x escape ends at the next backslash.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND header "extern const std::string_view ${name};\n")
  string(APPEND source "\nconst std::string_view ${name}{\n    \"${escaped}\",\n    ${size}};\n")
endforeach()
string(APPEND header "\n}  // namespace kivra::client::text\n")
string(APPEND source "\n}  // namespace kivra::client::text\n")
file(MAKE_DIRECTORY "${OUT_DIR}")
# Unchanged output keeps its time stamp, so dependents do not rebuild.
function(write_if_changed path content)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${path}" "${content}")
  endif()
endfunction()
write_if_changed("${OUT_DIR}/PageText.h" "${header}")
write_if_changed("${OUT_DIR}/PageText.cpp" "${source}")

# Writes <file>.gz, and <file>.br when a brotli program is given, beside each file, at the
# strongest levels: they are made once at build time and sent many times.
#   cmake -DDIR=<dir> -DFILES=<file>|<file>... -DGZIP=<gzip> [-DBROTLI=<brotli>] -P Precompress.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
  set(path "${DIR}/${file}")
  # -n keeps the name and time out of the copy, so equal files give equal copies.
  execute_process(COMMAND "${GZIP}" -9 -n -k -f "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${path}")
  endif()
  if(BROTLI)
    execute_process(COMMAND "${BROTLI}" -q 11 -k -f -o "${path}.br" "${path}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "brotli failed on ${path}")
    endif()
  endif()
endforeach()

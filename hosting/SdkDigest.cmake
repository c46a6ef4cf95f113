# The digest of the SDK's declarations: what the headers declare, without their comments and
# with their blank space made uniform, so that a comment or a reindented line leaves the SDK
# version as it was and a changed declaration, member or macro moves it.
#
# Included by the build (kivra_sdk_digest) and run by itself:
#   cmake -DKIVRA_SDK_HEADERS_DIR=<folder> [-DKIVRA_SDK_HEADERS=<a.h,b.h,...>] -P SdkDigest.cmake
# prints the digest of those headers of the folder (every *.h when none are named), and
#   cmake -DKIVRA_SDK_SHOW=<file> -P SdkDigest.cmake
# prints what is left of one header, the text the digest is taken over.

# Characters that CMake's lists and escapes would read stand for themselves as control
# characters while the text is cut into tokens; so do the blanks inside a literal, which the
# uniform spacing must not touch.
set(_kivra_sdk_listed semicolon open close backslash)
set(_kivra_sdk_quoted blank tab)
set(_kivra_sdk_char_semicolon ";")
set(_kivra_sdk_char_open "[")
set(_kivra_sdk_char_close "]")
set(_kivra_sdk_char_backslash "\\")
set(_kivra_sdk_char_blank " ")
set(_kivra_sdk_char_tab "\t")
set(_kivra_sdk_code 1)
foreach(name IN LISTS _kivra_sdk_listed _kivra_sdk_quoted)
  string(ASCII ${_kivra_sdk_code} _kivra_sdk_mark_${name})
  math(EXPR _kivra_sdk_code "${_kivra_sdk_code} + 1")
endforeach()
string(ASCII 11 12 _kivra_sdk_vertical_space)

# _kivra_sdk_mark(<var> MASK <names>...) puts the marks for the named characters in place of
# them; _kivra_sdk_mark(<var> UNMASK <names>...) puts the characters back.
function(_kivra_sdk_mark var direction)
  set(text "${${var}}")
  foreach(name IN LISTS ARGN)
    if(direction STREQUAL "MASK")
      string(REPLACE "${_kivra_sdk_char_${name}}" "${_kivra_sdk_mark_${name}}" text "${text}")
    else()
      string(REPLACE "${_kivra_sdk_mark_${name}}" "${_kivra_sdk_char_${name}}" text "${text}")
    endif()
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# kivra_sdk_declarations(<out> <text>): the declarations of one header's text. As the compiler
# reads it: lines joined where they end in a backslash, then every comment (outside string and
# character literals) a single blank; then runs of blanks one blank, blank lines gone, and the
# line breaks kept only where they end a preprocessor directive.
function(kivra_sdk_declarations out text)
  set(S "${_kivra_sdk_mark_semicolon}")
  set(O "${_kivra_sdk_mark_open}")
  set(C "${_kivra_sdk_mark_close}")
  set(B "${_kivra_sdk_mark_backslash}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\\\n" "" text "${text}")
  _kivra_sdk_mark(text MASK ${_kivra_sdk_listed})

  # Tokens, the first alternative that matches winning: a block comment, a line comment, a raw
  # string (without a delimiter), a string, a character literal, a run of anything else, one
  # character. "R" and the openers end a run so that a literal or a comment is seen where it begins.
  set(block_comment "/\\*([^*]|\\*+[^*/])*\\*+/")
  set(line_comment "//[^\n]*")
  set(raw_string "R\"\\(([^)]|\\)[^\"])*\\)\"")
  set(string_literal "\"([^\"${B}\n]|${B}[^\n])*\"")
  set(char_literal "'([^'${B}\n]|${B}[^\n])*'")
  set(other "[^\"'/R]+")
  string(REGEX MATCHALL "${block_comment}|${line_comment}|${raw_string}|${string_literal}|${char_literal}|${other}|."
         tokens "${text}")

  set(code "")
  foreach(token IN LISTS tokens)
    if(token MATCHES "^/[*/]")
      string(APPEND code " ")
    elseif(token MATCHES "^R?[\"']")
      _kivra_sdk_mark(token MASK ${_kivra_sdk_quoted})
      string(APPEND code "${token}")
    else()
      string(APPEND code "${token}")
    endif()
  endforeach()

  string(REGEX REPLACE "[ \t\r${_kivra_sdk_vertical_space}]+" " " code "${code}")
  # Blanks beside brackets, braces, commas and semicolons separate nothing: they go, so that
  # a comment taken out there leaves what a comment never stood in. A macro's name keeps
  # the blank after it ("#define F (x)" is not "#define F(x)").
  set(tight " *([()${O}${C}{},${S}]) *")
  string(REPLACE "\n" ";" lines "${code}")
  set(result "")
  set(chunk "")
  foreach(line IN LISTS lines ITEMS "#")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^#")
      string(REGEX REPLACE "${tight}" "\\1" chunk "${chunk}")
      string(STRIP "${chunk}" chunk)
      set(head "")
      if(line MATCHES "^(# ?define [A-Za-z_][A-Za-z0-9_]*( ?))(.*)$")
        set(head "${CMAKE_MATCH_1}")
        set(line "${CMAKE_MATCH_3}")
      endif()
      string(REGEX REPLACE "${tight}" "\\1" line "${line}")
      string(APPEND result "${chunk}\n${head}${line}\n")
      set(chunk "")
    else()
      string(APPEND chunk "${line} ")
    endif()
  endforeach()
  # The "#" that closed the list flushed the last chunk.
  string(REGEX REPLACE "\n#\n$" "" result "${result}")
  string(REGEX REPLACE "\n\n+" "\n" result "${result}")
  string(STRIP "${result}" result)

  _kivra_sdk_mark(result UNMASK ${_kivra_sdk_quoted} ${_kivra_sdk_listed})
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# kivra_sdk_digest(<out> <folder> <header>...): the first 16 hex digits of a SHA-256 over each
# header's name and declarations, in the order given.
function(kivra_sdk_digest out folder)
  set(input "")
  foreach(header IN LISTS ARGN)
    file(READ "${folder}/${header}" content)
    kivra_sdk_declarations(declarations "${content}")
    string(APPEND input "${header}\n${declarations}\n")
  endforeach()
  string(SHA256 digest "${input}")
  string(SUBSTRING "${digest}" 0 16 digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED KIVRA_SDK_SHOW)
    file(READ "${KIVRA_SDK_SHOW}" content)
    kivra_sdk_declarations(declarations "${content}")
    message("${declarations}")
  elseif(DEFINED KIVRA_SDK_HEADERS_DIR)
    get_filename_component(KIVRA_SDK_HEADERS_DIR "${KIVRA_SDK_HEADERS_DIR}" ABSOLUTE)
    if(DEFINED KIVRA_SDK_HEADERS)
      string(REPLACE "," ";" headers "${KIVRA_SDK_HEADERS}")
    else()
      file(GLOB headers RELATIVE "${KIVRA_SDK_HEADERS_DIR}" "${KIVRA_SDK_HEADERS_DIR}/*.h")
      list(SORT headers)
    endif()
    kivra_sdk_digest(digest "${KIVRA_SDK_HEADERS_DIR}" ${headers})
    message("${digest}")
  else()
    message(FATAL_ERROR "Give -DKIVRA_SDK_HEADERS_DIR=<folder> or -DKIVRA_SDK_SHOW=<file>")
  endif()
endif()

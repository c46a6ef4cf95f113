# The SDK version follows the declarations: the digest script, run as the build runs it, over
# copies of the SDK headers in a scratch folder, each case editing the copies one way.
#   cmake -DSCRIPT=<SdkDigest.cmake> -DSOURCE=<hosting folder> -DHEADERS=<a.h,b.h,...>
#         -DEXPECTED=<the build's digest> -DWORK=<scratch folder> -P SdkDigestTest.cmake

foreach(variable SCRIPT SOURCE HEADERS EXPECTED WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SdkDigestTest.cmake needs -D${variable}=...")
  endif()
endforeach()
string(REPLACE "," ";" headers "${HEADERS}")

# A header of the test's own beside the real ones, for what they happen not to hold: a macro
# continued over lines, comment openers inside literals, a comment where a blank is not needed.
set(probe [==[
#pragma once
// A probe of what the digest must see and must not.
#define KIVRA_PROBE_SUM(a, b) \
    ((a) + (b))  // the body goes on past the line break
#define KIVRA_PROBE_OBJECT (1)
inline const char* kProbeUrl = "http://example.invalid/path";  // "//" in a string is text
inline const char* kProbeOpener = "/*"; inline int kProbeAfterOpener = 1;
inline const char kProbeQuote = '"'; inline int kProbeAfterQuote = 2;  // a quote in a character
inline const char* kProbeSpaced = "two  blanks";
struct ProbeShape {
    int width = 0;
    void resize(int width, int /*height*/);
};
]==])

set(failures 0)

# The digest of the copies in WORK, the probe among them when withProbe is set.
function(digest_of out withProbe)
  set(names "${HEADERS}")
  if(withProbe)
    string(APPEND names ",Probe.h")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DKIVRA_SDK_HEADERS_DIR=${WORK}" "-DKIVRA_SDK_HEADERS=${names}" -P "${SCRIPT}"
                  RESULT_VARIABLE result ERROR_VARIABLE printed OUTPUT_QUIET)
  string(STRIP "${printed}" printed)
  if(NOT result EQUAL 0 OR NOT printed MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "the digest script failed (${result}): ${printed}")
  endif()
  set(${out} "${printed}" PARENT_SCOPE)
endfunction()

# Fresh copies of the headers and the probe.
function(fresh_copies)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  foreach(header IN LISTS headers)
    file(COPY "${SOURCE}/${header}" DESTINATION "${WORK}")
  endforeach()
  file(WRITE "${WORK}/Probe.h" "${probe}")
endfunction()

# One case: in the files named (ALL for every SDK header), REGEX REPLACE pattern with
# replacement; expect is SAME when the digest must stay and CHANGED when it must move. An
# edit that finds nothing to change fails the case, so that a header's new wording cannot
# turn it into a case that proves nothing.
function(digest_case what expect files pattern replacement)
  fresh_copies()
  digest_of(before TRUE)
  if(files STREQUAL "ALL")
    set(files ${headers})
  endif()
  set(edited FALSE)
  foreach(file IN LISTS files)
    file(READ "${WORK}/${file}" text)
    string(REGEX REPLACE "${pattern}" "${replacement}" changed "${text}")
    if(NOT changed STREQUAL text)
      set(edited TRUE)
      file(WRITE "${WORK}/${file}" "${changed}")
    endif()
  endforeach()
  digest_of(after TRUE)
  if(NOT edited)
    message(SEND_ERROR "${what}: the edit found nothing to change")
  elseif(expect STREQUAL "SAME" AND NOT before STREQUAL after)
    message(SEND_ERROR "${what}: the digest moved (${before} -> ${after})")
  elseif(expect STREQUAL "CHANGED" AND before STREQUAL after)
    message(SEND_ERROR "${what}: the digest stayed ${before}")
  else()
    message(STATUS "${what}: ${expect} as it should")
    return()
  endif()
  math(EXPR count "${failures} + 1")
  set(failures ${count} PARENT_SCOPE)
endfunction()

# The build took its digest over the same headers with the same script.
fresh_copies()
digest_of(unedited FALSE)
if(NOT unedited STREQUAL EXPECTED)
  message(SEND_ERROR "the copies give ${unedited}, the build gave ${EXPECTED}")
  math(EXPR failures "${failures} + 1")
endif()

#           what                                          expect  files      pattern                 replacement
digest_case("the words of every line comment"             SAME    ALL        "// "                   "// Reworded: ")
digest_case("a block comment between tokens"              SAME    ALL        "\nclass "              "\n/* a note\n   over two lines */ class ")
digest_case("blank lines"                                 SAME    ALL        "([;{}])\n"             "\\1\n\n  \n")
digest_case("indentation"                                 SAME    ALL        "\n    "                "\n\t  ")
digest_case("line ends"                                   SAME    ALL        "\n"                    "\r\n")
digest_case("a comment after a continued macro"           SAME    Probe.h    "the body goes on"      "its body goes on")
digest_case("a comment after a quote character"           SAME    Probe.h    "a quote in a"          "one quote in a")
digest_case("a comment where no blank is needed"          SAME    Probe.h    "int /\\*height\\*/\\)" "int)")
digest_case("a declaration's type"                        CHANGED ALL        "\n( *)int "            "\n\\1long ")
digest_case("a new member"                                CHANGED ALL        "\n( *)(struct [A-Za-z]+ {)" "\n\\1\\2 int kivraProbeMember;")
digest_case("a macro body past its line break"            CHANGED Probe.h    "\\(\\(a\\) \\+ \\(b\\)\\)" "((a) - (b))")
digest_case("a macro made function-like"                  CHANGED Probe.h    "OBJECT \\(1\\)"        "OBJECT(x) (1)")
digest_case("a string holding //"                         CHANGED Probe.h    "example.invalid/path"  "example.invalid/other")
digest_case("code after a string holding /*"              CHANGED Probe.h    "kProbeAfterOpener = 1" "kProbeAfterOpener = 3")
digest_case("code after a quote character"                CHANGED Probe.h    "kProbeAfterQuote = 2"  "kProbeAfterQuote = 4")
digest_case("blanks inside a string"                      CHANGED Probe.h    "two  blanks"           "two blanks")

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} digest case(s) failed")
endif()

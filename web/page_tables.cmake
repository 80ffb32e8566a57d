# Writes the admin page's tables.js from the program's own sources, so that the page's copies of
# the program's tables cannot drift from them.
#
# Run as a script: cmake -DSOURCE_DIR=<repository> -DOUTPUT=<tables.js> -P page_tables.cmake
#   browserNames   services/browser_images.h  kBrowserImages, in order
#   settingNames   store/config.h             the names of VARNOK_SETTINGS, in order
#   guardKinds     control/guard.cpp          the texts of guardReasonText, in order
#   passTriggers   control/activity.cpp       the texts of passTriggerText, in order
#   bodyLimit      web/request_limits.h       kBodyLimit, in bytes
#   consentTimeoutMs  app/consent_box.h       kConsentTimeout, in milliseconds
# Only CMake itself is needed. A source whose table cannot be found stops the build.

foreach(var SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "page_tables.cmake: ${var} is not set")
  endif()
endforeach()

# The quoted strings of text as a JS array literal: ["a","b"].
function(quoted_array text out)
  string(REGEX MATCHALL "\"[^\"]*\"" items "${text}")
  list(JOIN items "," joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "page_tables.cmake: ${what} not found; the page's tables need it")
endfunction()

file(READ "${SOURCE_DIR}/services/browser_images.h" images)
if(NOT images MATCHES "kBrowserImages\\[\\] = {([^}]*)}")
  fail("kBrowserImages in services/browser_images.h")
endif()
quoted_array("${CMAKE_MATCH_1}" browserNames)

file(READ "${SOURCE_DIR}/store/config.h" config)
if(NOT config MATCHES "#define VARNOK_SETTINGS\\(X\\)(([^\n]*\\\\\n)*[^\n]*)")
  fail("VARNOK_SETTINGS in store/config.h")
endif()
string(REGEX MATCHALL "X\\(([A-Za-z0-9_]+)," settings "${CMAKE_MATCH_1}")
set(names "")
foreach(s IN LISTS settings)
  string(REGEX REPLACE "X\\(([A-Za-z0-9_]+)," "\"\\1\"" s "${s}")
  list(APPEND names "${s}")
endforeach()
if(names STREQUAL "")
  fail("the settings of VARNOK_SETTINGS")
endif()
list(JOIN names "," settingNames)
set(settingNames "[${settingNames}]")

# The string literals that a switch of a function returns, from its definition to its end.
function(returned_texts file function out)
  file(READ "${SOURCE_DIR}/${file}" source)
  if(NOT source MATCHES "const char\\* ${function}\\([^)]*\\) {(.*)")
    fail("${function} in ${file}")
  endif()
  set(body "${CMAKE_MATCH_1}")
  string(FIND "${body}" "\n}\n" end)
  string(SUBSTRING "${body}" 0 ${end} body)
  string(REGEX MATCHALL "return \"[^\"]+\"" returns "${body}")
  if(returns STREQUAL "")
    fail("the texts of ${function} in ${file}")
  endif()
  quoted_array("${returns}" array)
  set(${out} "${array}" PARENT_SCOPE)
endfunction()
returned_texts(control/guard.cpp guardReasonText guardKinds)
returned_texts(control/activity.cpp passTriggerText passTriggers)

file(READ "${SOURCE_DIR}/web/request_limits.h" server)
if(NOT server MATCHES "kBodyLimit = ([0-9 *]+);")
  fail("kBodyLimit in web/request_limits.h")
endif()
math(EXPR bodyLimit "${CMAKE_MATCH_1}")

file(READ "${SOURCE_DIR}/app/consent_box.h" consent)
if(NOT consent MATCHES "kConsentTimeout = std::chrono::(minutes|seconds)\\(([0-9]+)\\);")
  fail("kConsentTimeout in app/consent_box.h")
endif()
if(CMAKE_MATCH_1 STREQUAL "minutes")
  math(EXPR consentTimeoutMs "${CMAKE_MATCH_2} * 60000")
else()
  math(EXPR consentTimeoutMs "${CMAKE_MATCH_2} * 1000")
endif()

set(text "// Generated at build time from the program's sources by web/page_tables.cmake; do not edit.
// The browsers that the program knows (compared ignoring letter case, as Windows does).
export const browserNames = ${browserNames};
// The settings, in the order the program reads and writes them.
export const settingNames = ${settingNames};
// Why the program never stops or starts an entry (the \"Why\" of its replies).
export const guardKinds = ${guardKinds};
// What asked for a pass (the \"Trigger\" of the list of passes).
export const passTriggers = ${passTriggers};
// The largest request body the server reads, in bytes.
export const bodyLimit = ${bodyLimit};
// How long the program's own consent box waits for an answer, in milliseconds.
export const consentTimeoutMs = ${consentTimeoutMs};
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# Embeds a file in the program as standard Base64 text (RFC 4648 alphabet, "=" padding).
#
# Included from a CMakeLists.txt it defines
#   varnok_embed_base64(<input file> <output .cpp> <symbol>)
# which adds a build rule writing <output .cpp>, defining in namespace varnok
#   const std::string_view <symbol>[];      the text in lines of 76 characters
#   const std::size_t <symbol>Lines;        how many lines there are (at least one)
# Run as a script (cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed_base64.cmake) it writes
# that file. Only CMake itself is needed, so the rule works on every build machine.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(varnok_embed_base64 input output symbol)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol} -P
              ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Embedding ${input} as Base64"
      VERBATIM)
  endfunction()
  return()
endif()

foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_base64.cmake: ${var} is not set")
  endif()
endforeach()

set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(hexDigits "0123456789abcdef")

# Every 12 bits (three hex digits) become two Base64 characters: pair_<hhh> holds them.
foreach(v RANGE 4095)
  math(EXPR d1 "${v} >> 8")
  math(EXPR d2 "(${v} >> 4) & 15")
  math(EXPR d3 "${v} & 15")
  math(EXPR hi "${v} >> 6")
  math(EXPR lo "${v} & 63")
  string(SUBSTRING "${hexDigits}" ${d1} 1 h1)
  string(SUBSTRING "${hexDigits}" ${d2} 1 h2)
  string(SUBSTRING "${hexDigits}" ${d3} 1 h3)
  string(SUBSTRING "${alphabet}" ${hi} 1 c1)
  string(SUBSTRING "${alphabet}" ${lo} 1 c2)
  set(pair_${h1}${h2}${h3} "${c1}${c2}")
endforeach()

file(READ "${INPUT}" hex HEX)
string(TOLOWER "${hex}" hex)
string(LENGTH "${hex}" hexLength)
math(EXPR wholeLength "${hexLength} / 6 * 6")  # whole groups of three bytes
math(EXPR tailLength "${hexLength} - ${wholeLength}")

set(lines "")
set(line "")
set(groups 0)
if(wholeLength GREATER 0)
  # One pass over the text: indexing into it chunk by chunk would copy it each time.
  string(SUBSTRING "${hex}" 0 ${wholeLength} whole)
  string(REGEX MATCHALL "..." chunks "${whole}")
  foreach(chunk IN LISTS chunks)
    string(APPEND line "${pair_${chunk}}")
    math(EXPR groups "${groups} + 1")
    if(groups EQUAL 38)  # 76 characters
      string(APPEND lines "    \"${line}\",\n")
      set(line "")
      set(groups 0)
    endif()
  endforeach()
endif()

if(tailLength EQUAL 2)  # one byte left: 8 bits give two characters and "=="
  string(SUBSTRING "${hex}" ${wholeLength} 2 chunk)
  string(APPEND line "${pair_${chunk}0}==")
elseif(tailLength EQUAL 4)  # two bytes left: 16 bits give three characters and "="
  string(SUBSTRING "${hex}" ${wholeLength} 3 chunk)
  math(EXPR rest "${wholeLength} + 3")
  string(SUBSTRING "${hex}" ${rest} 1 last)
  string(SUBSTRING "${pair_${last}00}" 0 1 third)
  string(APPEND line "${pair_${chunk}}${third}=")
endif()
if(NOT line STREQUAL "" OR lines STREQUAL "")
  string(APPEND lines "    \"${line}\",\n")
endif()

get_filename_component(inputName "${INPUT}" NAME)
set(source "// Generated at build time from ${inputName} by embed_base64.cmake; do not edit.
#include <cstddef>
#include <string_view>

namespace varnok {

extern const std::string_view ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Lines;

const std::string_view ${SYMBOL}[] = {
${lines}};
const std::size_t ${SYMBOL}Lines = sizeof(${SYMBOL}) / sizeof(${SYMBOL}[0]);

}  // namespace varnok
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

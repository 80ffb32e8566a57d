# Run by the lock_check tests: compiles cases.cpp with -DCASE=${CASE} and the clang build's lock
# flags. CASE 0 must compile cleanly; every other case must fail with a finding of the
# analysis (not some other error), naming EXPECT.
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Wthread-safety -Wthread-safety-beta
          -Werror=thread-safety -I${ROOT} -DCASE=${CASE} ${ROOT}/tests/lock_check/cases.cpp
  RESULT_VARIABLE status
  ERROR_VARIABLE said)
if(CASE STREQUAL "0")
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "the correct use was not accepted cleanly:\n${said}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled: the lock check did not catch it")
endif()
string(REGEX MATCHALL "error: [^\n]*" errors "${said}")
foreach(e IN LISTS errors)
  if(NOT e MATCHES "-Wthread-safety")
    message(FATAL_ERROR "case ${CASE} failed for another reason:\n${said}")
  endif()
endforeach()
if(NOT said MATCHES "${EXPECT}")
  message(FATAL_ERROR "case ${CASE} failed without naming '${EXPECT}':\n${said}")
endif()

# Tests that run under Wine each get an environment of their own (scripts/wine-test-env.sh): a
# copy of one template prefix, made once by the setup fixture before the first such test, with
# a wineserver and an Xvfb display of its own, ended when the test ends. So they run side by
# side; the cleanup fixture ends whatever a killed test may have left. A test that brings its
# own environment (wine-env.sh start in a folder of its own) is added with add_test alone and
# runs beside them too: Xvfb takes a free display number itself.
if(NOT CMAKE_CROSSCOMPILING)
  # On Windows itself a test runs as it is.
  function(varnok_wine_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "COST" "COMMAND")
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES COST ${arg_COST})
  endfunction()
  return()
endif()
# The template apart from build/windows/wine, the environment of runs by hand (wine-run.sh).
set(VARNOK_WINE_DIR ${CMAKE_BINARY_DIR}/wine-template)
set(VARNOK_WINE_TESTS_DIR ${CMAKE_BINARY_DIR}/wine-tests)
add_test(NAME wine_setup COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh template ${VARNOK_WINE_DIR})
add_test(NAME wine_cleanup COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-test-env.sh --clean
                                   ${VARNOK_WINE_TESTS_DIR})
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# varnok_wine_test(NAME COST SECONDS COMMAND...): a test in its own Wine environment, the folder
# VARNOK_WINE_TESTS_DIR/NAME, which the word WINE_DIR in the command stands for. COST is its
# usual duration, so that ctest starts the long ones first. A Windows program of the build runs
# as ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:...>, which finds that environment.
function(varnok_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COST" "COMMAND")
  set(dir ${VARNOK_WINE_TESTS_DIR}/${name})
  list(TRANSFORM arg_COMMAND REPLACE "^WINE_DIR$" "${dir}")
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-test-env.sh ${VARNOK_WINE_DIR}
                                ${dir} ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine COST ${arg_COST})
endfunction()

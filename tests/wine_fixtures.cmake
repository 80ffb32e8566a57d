# Tests that run under Wine share one prefix in the build tree, a wineserver kept alive for
# the run and an Xvfb display; the fixture sets them up before the first such test and ends
# them after the last.
set(VARNOK_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
add_test(NAME wine_setup COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh start ${VARNOK_WINE_DIR})
add_test(NAME wine_cleanup COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh stop ${VARNOK_WINE_DIR})
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

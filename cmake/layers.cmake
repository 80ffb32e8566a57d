# The layers of the program, each a folder and a library that may use only the layers below
# it:
#
#   port  <-  services  <-  store  <-  control  <-  detect  <-  actions  <-  web  <-  app
#
# varnok_layer(FOLDER BELOW...) checks, whenever a file of FOLDER changes, that the folder's
# files include project headers only from FOLDER itself and the folders given: an include
# against the order fails the build of the folder's library.
function(varnok_layer target folder)
  set(_allowed ${folder} ${ARGN})
  string(REPLACE ";" "," _allowed "${_allowed}")
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layer.stamp)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DALLOWED=${_allowed}"
            "-DROOT=${PROJECT_SOURCE_DIR}" "-DSTAMP=${_stamp}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMENT "Checking what ${folder}/ includes" VERBATIM)
  add_custom_target(${target}_layer DEPENDS ${_stamp})
  add_dependencies(${target} ${target}_layer)
endfunction()

# The Windows installer: makensis packs the dist folder (VARNOK.exe, ProcessEvent.dll, www)
# into release/VARNOK-<version>-setup.exe. Built with the rest when makensis is found
# (Debian's nsis package); on its own: cmake --build <tree> --target installer.
#
# The build runs this file again in script mode (cmake -P) to pack: the www folder is filled
# by other steps, so its files are not known when the build is configured; the script packs
# only when the files, the installer script, the icon or the version changed.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE _inputs LIST_DIRECTORIES false ${DIST}/www/*)
  list(SORT _inputs)
  set(_sums "${VERSION}\n")
  foreach(_f ${DIST}/VARNOK.exe ${DIST}/ProcessEvent.dll ${_inputs} ${SCRIPT} ${ICON} ${FIRSTCONFIG})
    file(SHA256 ${_f} _h)
    string(APPEND _sums "${_f} ${_h}\n")
  endforeach()
  string(SHA256 _key "${_sums}")
  set(_stamp ${OUTFILE}.inputs)
  if(EXISTS ${OUTFILE} AND EXISTS ${_stamp})
    file(READ ${_stamp} _old)
    if(_old STREQUAL _key)
      return()
    endif()
  endif()
  get_filename_component(_dir ${OUTFILE} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  file(REMOVE ${_stamp})
  message(STATUS "Packing the installer ${OUTFILE}")
  execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${VERSION} -DDIST=${DIST}
                          -DICON=${ICON} -DFIRSTCONFIG=${FIRSTCONFIG} -DOUTFILE=${OUTFILE}
                          ${SCRIPT}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "makensis failed (${_rc})")
  endif()
  file(WRITE ${_stamp} ${_key})
  return()
endif()

find_program(VARNOK_MAKENSIS makensis)
if(VARNOK_MAKENSIS)
  set(VARNOK_INSTALLER_FILE ${CMAKE_BINARY_DIR}/release/VARNOK-${PROJECT_VERSION}-setup.exe)
  add_custom_target(installer ALL
    COMMAND ${CMAKE_COMMAND} -DMAKENSIS=${VARNOK_MAKENSIS} -DVERSION=${PROJECT_VERSION}
            -DDIST=${CMAKE_BINARY_DIR}/dist -DICON=${VARNOK_ICON_FILE}
            -DFIRSTCONFIG=${PROJECT_SOURCE_DIR}/res/first-config.json
            -DSCRIPT=${PROJECT_SOURCE_DIR}/installer/varnok.nsi -DOUTFILE=${VARNOK_INSTALLER_FILE}
            -P ${CMAKE_CURRENT_LIST_FILE}
    BYPRODUCTS ${VARNOK_INSTALLER_FILE}
    VERBATIM)
  add_dependencies(installer VARNOK ProcessEvent varnok_resources)
else()
  message(STATUS "makensis not found: the installer is not built")
endif()

# The release zip: VARNOK.exe, ProcessEvent.dll and the www folder beside them
# (cmake --build --preset windows --target package).
install(TARGETS VARNOK ProcessEvent RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_BINARY_DIR}/dist/www DESTINATION .)
# The first settings of a new copy (browser watching and notices on); the zip is unpacked into
# a folder of its own, so it never lands on a user's config.json.
install(FILES ${PROJECT_SOURCE_DIR}/res/first-config.json DESTINATION . RENAME config.json)
# A release without the admin page's script and style sheets would be broken: refuse it.
install(CODE "
  foreach(f jquery.js spectre.min.css spectre-exp.min.css spectre-icons.min.css)
    if(NOT EXISTS \"${CMAKE_BINARY_DIR}/dist/www/\${f}\")
      message(FATAL_ERROR \"dist/www/\${f} is missing: run npm ci in the source folder, then build\")
    endif()
  endforeach()")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VARNOK)
set(CPACK_PACKAGE_VENDOR Quillo)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
include(CPack)

# The release zip: VARNOK.exe, ProcessEvent.dll and the www folder beside them
# (cmake --build --preset windows --target package).
install(TARGETS VARNOK ProcessEvent RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_BINARY_DIR}/dist/www DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VARNOK)
set(CPACK_PACKAGE_VENDOR Quillo)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
include(CPack)

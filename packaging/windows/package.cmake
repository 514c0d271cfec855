# flipset.exe's resources and the Windows ZIP: the program, the library and
# its header, a short README.txt and the licence, both with Windows' CR LF
# line ends, instead of the Linux README and man page.
enable_language(RC)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright_line "${license_text}")
# Windows' versions have four numbers.
set(FLIPSET_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," FLIPSET_VERSION_COMMAS ${FLIPSET_VERSION_QUAD})
set(manifest_file ${PROJECT_BINARY_DIR}/flipset.exe.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/flipset.exe.manifest ${manifest_file} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/flipset.rc.in ${PROJECT_BINARY_DIR}/flipset.rc @ONLY)
target_sources(flipset PRIVATE ${PROJECT_BINARY_DIR}/flipset.rc)
set_property(SOURCE ${PROJECT_BINARY_DIR}/flipset.rc APPEND PROPERTY OBJECT_DEPENDS ${manifest_file})

# Text for Notepad and every other Windows program: CR LF.
function(windows_text source destination)
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination}.new "${text}")
  configure_file(${destination}.new ${destination} COPYONLY)
endfunction()
windows_text(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_BINARY_DIR}/README.txt)
windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

# What the Debian package needs beyond the install: the licence as
# /usr/share/doc/flipset/copyright in Debian's machine-readable format, made
# from LICENSE so that the two never differ, and the shared library's entry
# for other packages (shlibs, and ldconfig run on install).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license_text}")
set(copyright_holders "${CMAKE_MATCH_1}")
# The permission and the disclaimer: everything after the copyright line.
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" license_body "${license_text}")
string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
# A continuation line starts with a space; an empty line is " .".
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " license_body " ${license_body}")
set(copyright_file ${PROJECT_BINARY_DIR}/copyright)
file(WRITE ${copyright_file}.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Source: ${PROJECT_HOMEPAGE_URL}

Files: *
Copyright: ${copyright_holders}
License: Expat
${license_body}
")
configure_file(${copyright_file}.new ${copyright_file} COPYONLY)
install(FILES ${copyright_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})

# The release packages, made by CPack from the Linux build (scripts/release runs it):
#   telmarok_<version>_amd64.deb     the Linux library, header, CMake package and pkg-config file
#   Telmarok-<version>-windows.zip   both add-ins, the header, the import libraries and a text for
#                                    Excel users, taken from the release forms that the win64 and
#                                    win32 builds made in their dist/ folders
# The zip is made only when the Linux build knows those two builds (TELMAROK_WIN64_BUILD,
# TELMAROK_WIN32_BUILD). Its files and the Debian package's documents are components of their
# own that a plain `cmake --install` leaves out.
if(WIN32)
  return()
endif()

set(TELMAROK_MAINTAINER "Telmarok maintainers <maintainers@users.noreply.c-seed-da76d6e0.example>"
  CACHE STRING "Maintainer of the Debian package")
set(TELMAROK_WIN64_BUILD "" CACHE PATH "Build folder of the win64 preset")
set(TELMAROK_WIN32_BUILD "" CACHE PATH "Build folder of the win32 preset")

# Debian's documents of the package: the copyright and a changelog, compressed as Debian
# compresses it (gzip -9n: no name, no time stamp).
set(telmarok_packaging "${PROJECT_BINARY_DIR}/packaging")
string(TIMESTAMP telmarok_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${telmarok_packaging}/changelog" @ONLY)
execute_process(COMMAND gzip -9nc "${telmarok_packaging}/changelog" OUTPUT_FILE "${telmarok_packaging}/changelog.gz"
  RESULT_VARIABLE telmarok_gzip)
if(NOT telmarok_gzip EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed")
endif()
# The copyright file in Debian's machine-readable form, with the licence text of LICENSE below
# its heading: each line indented by one space, an empty line written " .".
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" telmarok_license_lines)
set(TELMAROK_LICENSE_DEP5 "")
set(telmarok_in_terms OFF)
foreach(line IN LISTS telmarok_license_lines)
  if(telmarok_in_terms)
    if(line STREQUAL "")
      string(APPEND TELMAROK_LICENSE_DEP5 " .\n")
    else()
      string(APPEND TELMAROK_LICENSE_DEP5 " ${line}\n")
    endif()
  elseif(line MATCHES "^All rights reserved")
    set(telmarok_in_terms ON)
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" TELMAROK_LICENSE_DEP5 "${TELMAROK_LICENSE_DEP5}")
string(REGEX REPLACE "\n$" "" TELMAROK_LICENSE_DEP5 "${TELMAROK_LICENSE_DEP5}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright" "${telmarok_packaging}/copyright" @ONLY)
install(FILES "${telmarok_packaging}/copyright" "${telmarok_packaging}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/telmarok" COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
if(TELMAROK_WIN64_BUILD AND TELMAROK_WIN32_BUILD)
  list(APPEND CPACK_GENERATOR ZIP)
  foreach(bits 64 32)
    install(FILES "${TELMAROK_WIN${bits}_BUILD}/dist/Telmarok.xll" "${TELMAROK_WIN${bits}_BUILD}/dist/libTelmarok.dll.a"
      DESTINATION "win${bits}" COMPONENT windows EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES "${TELMAROK_HEADER}" DESTINATION include/telmarok COMPONENT windows EXCLUDE_FROM_ALL)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/README-Excel.txt" "${telmarok_packaging}/README.txt" @ONLY)
  # The licence, and the notices of the MinGW-w64 run-time parts linked into the add-ins.
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${telmarok_packaging}/LICENSE.txt" COPYONLY)
  install(FILES "${telmarok_packaging}/README.txt" "${telmarok_packaging}/LICENSE.txt"
    "${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.txt" DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME telmarok)
set(CPACK_PACKAGE_VENDOR "The Telmarok developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TELMAROK_SUMMARY}")
# The package's long description, in lines short enough for Debian's tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Telmarok turns the undiscounted price of a European option under the"
  "Bachelier (normal) model into its implied normal volatility in closed"
  "form, to full double precision and without iteration, and prices such"
  "options. Beside these it offers the special functions they rest on:"
  "Cody's error functions, the standard normal distribution and its"
  "inverse, and PhiTilde and its inverse."
  ""
  "This package holds the shared and static libraries, the C header"
  "<telmarok/telmarok.h>, a CMake package (find_package(Telmarok)) and a"
  "pkg-config file (telmarok).")
set(CPACK_PACKAGE_CONTACT "${TELMAROK_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/CPackPerGenerator.cmake")

# One package per generator, of the components that generator takes (see the file above).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TELMAROK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries' needs (dpkg-shlibdeps); a shlibs file, so that packages built
# against this one depend on it in turn; and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_ARCHIVE_FILE_NAME "Telmarok-${PROJECT_VERSION}-windows")

include(CPack)

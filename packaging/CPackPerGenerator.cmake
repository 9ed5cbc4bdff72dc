# Read by CPack for each generator: the components that go into its packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package per component: the runtime and the development package.
  set(CPACK_COMPONENTS_ALL deb_runtime deb_development)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  # Each package's description starts with its own summary line (TelmarokPackaging.cmake).
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(shlibdeps_dir "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${shlibdeps_dir}/debian")
  file(TOUCH "${shlibdeps_dir}/debian/control")
  execute_process(COMMAND dpkg-shlibdeps -O "${CPACK_TELMAROK_SHARED_LIBRARY}" WORKING_DIRECTORY "${shlibdeps_dir}"
    OUTPUT_VARIABLE shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT shlibdeps MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CPACK_TELMAROK_SHARED_LIBRARY}")
  endif()
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL windows)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # Unpacked, it is one folder of the zip's name.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_ARCHIVE_FILE_NAME}")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

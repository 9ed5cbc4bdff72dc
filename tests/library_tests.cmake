# Settings of the tests that look at the built library from outside; included from
# tests/CMakeLists.txt after test_exports is added.

# The names of Telmarok.def, comma-separated, for test_exports.
telmarok_read_exports("${TELMAROK_DEF}" export_names)
string(REPLACE ";" "," export_names "${export_names}")

add_dependencies(test_exports telmarok)
target_compile_definitions(test_exports PRIVATE "TELMAROK_EXPORT_NAMES=\"${export_names}\"")
# A changed export list must reach this list and the Linux version script: configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TELMAROK_DEF}")
if(WIN32)
  # Loaded by its plain file name from the folder it was built in, as Excel's Add-in Manager
  # loads an add-in from its folder.
  target_compile_definitions(test_exports PRIVATE "TELMAROK_LIBRARY_FILE=\"Telmarok.xll\"")
  set_tests_properties(test_exports PROPERTIES WORKING_DIRECTORY "$<TARGET_FILE_DIR:telmarok>")
else()
  target_compile_definitions(test_exports PRIVATE "TELMAROK_LIBRARY_FILE=\"$<TARGET_FILE:telmarok>\"")
  target_link_libraries(test_exports PRIVATE ${CMAKE_DL_LIBS})
endif()

if(WIN32)
  set(table_format pe)
  set(table_tool "${CMAKE_OBJDUMP}")
else()
  set(table_format elf)
  set(table_tool "${CMAKE_NM}")
endif()
add_test(NAME library_tables
  COMMAND "${CMAKE_COMMAND}" "-DLIBRARY=$<TARGET_FILE:telmarok>" "-DDEF=${TELMAROK_DEF}" "-DFORMAT=${table_format}"
          "-DTOOL=${table_tool}" -P "${CMAKE_CURRENT_SOURCE_DIR}/check_library_tables.cmake")

# The agreement dump is built for every target; Linux compares.
if(NOT TELMAROK_SANITIZE)
  add_executable(target_agreement target_agreement.cpp)
  target_link_libraries(target_agreement PRIVATE telmarok::static telmarok::warnings)
  target_include_directories(target_agreement PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT WIN32)
    set(TELMAROK_WIN64_BUILD "" CACHE PATH "Build folder of the win64 preset, for target_agreement")
    set(TELMAROK_WIN32_BUILD "" CACHE PATH "Build folder of the win32 preset, for target_agreement")
    add_test(NAME target_agreement
      COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/target_agreement.sh" "$<TARGET_FILE:target_agreement>"
              "${TELMAROK_WIN64_BUILD}" "${TELMAROK_WIN32_BUILD}" "${CMAKE_CURRENT_BINARY_DIR}/agreement")
    set_tests_properties(target_agreement PROPERTIES LABELS agreement SKIP_RETURN_CODE 77)
  endif()
endif()

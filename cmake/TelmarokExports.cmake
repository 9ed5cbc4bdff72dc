# telmarok_read_exports(<def-file> <out-var>): the names listed under EXPORTS in a module
# definition file, in their order, as a CMake list. Lines that are not a plain C name
# (comments, ordinals, LIBRARY) are passed over.
function(telmarok_read_exports def_file out_var)
  file(STRINGS "${def_file}" def_lines)
  set(names "")
  set(in_exports FALSE)
  foreach(line IN LISTS def_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

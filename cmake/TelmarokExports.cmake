# telmarok_read_exports(<def-file> <out-var> [NUMERICAL]): the names listed under EXPORTS in a
# module definition file, in their order, as a CMake list. Lines that are not a plain C name
# (comments, ordinals, LIBRARY) are passed over. With NUMERICAL, only the names after the
# comment line that starts "; numerical:": the functions of the C library, which
# libtelmarok.so and libtelmarok.a export as well as the add-ins.
function(telmarok_read_exports def_file out_var)
  cmake_parse_arguments(arg "NUMERICAL" "" "" ${ARGN})
  file(STRINGS "${def_file}" def_lines)
  set(names "")
  set(in_exports FALSE)
  set(numerical FALSE)
  foreach(line IN LISTS def_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(line MATCHES "^; numerical:")
      set(numerical TRUE)
    elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" AND (numerical OR NOT arg_NUMERICAL))
      list(APPEND names "${line}")
    endif()
  endforeach()
  if(arg_NUMERICAL AND NOT numerical)
    message(FATAL_ERROR "${def_file} has no line \"; numerical: ...\" before the numerical exports")
  endif()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# cmake -DFILES=<file;file...> -DOBJDUMP=<objdump> -P check_no_fma.cmake
#
# No fused multiply-add instruction in the built library or in the objects of its numerics:
# one would round a*b + c once where the formulas round twice, and give other bits than the
# scalar path. The flags keep contraction off (-ffp-contract=off), but clang defines __FMA__
# whenever AVX-512F is on and GCC's -mavx512f implies FMA as well, so no preprocessor guard can
# tell; only the instructions themselves can.
if(NOT FILES OR NOT OBJDUMP)
  message(FATAL_ERROR "usage: cmake -DFILES=<files> -DOBJDUMP=<objdump> -P check_no_fma.cmake")
endif()
set(errors "")
set(checked 0)
foreach(file IN LISTS FILES)
  if(file STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${file}")
    string(APPEND errors "  ${file}: not built\n")
    continue()
  endif()
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${file}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(APPEND errors "  ${file}: ${OBJDUMP} failed: ${problem}\n")
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]*\tv?f(n?madd|n?msub|maddsub|msubadd)[0-9a-z]*[ \t][^\n]*" fused "${listing}")
  list(LENGTH fused count)
  if(count GREATER 0)
    list(GET fused 0 first)
    string(APPEND errors "  ${file}: ${count} fused multiply-add instructions, e.g.${first}\n")
  endif()
  string(REGEX MATCHALL "\tv[a-z0-9]+pd[ \t]" vector "${listing}")
  list(LENGTH vector vector_count)
  math(EXPR checked "${checked} + 1")
  message(STATUS "${file}: no fused multiply-add (${vector_count} AVX packed-double instructions)")
endforeach()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "fused multiply-add instructions found:\n${errors}"
    "Look for a compile flag or an intrinsic that lets them in (-mfma, -march=native, __builtin_fma).")
endif()

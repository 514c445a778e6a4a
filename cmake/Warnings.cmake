# The compiler warnings of the project's own targets, set per target (never
# for the whole directory, so that nothing of Qt's or GoogleTest's is
# judged by them; their headers come in as system headers through their
# imported targets). CORV_WERROR makes them errors: scripts/test.sh builds
# the plain build so; the sanitizer and fuzzer builds keep them warnings,
# for GCC gives false positives there.
option(CORV_WERROR "Treat the project's compiler warnings as errors" OFF)

function(corv_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${CORV_WERROR}>:-Werror>)
endfunction()

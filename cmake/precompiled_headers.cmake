# Precompiled headers. windows.h (and GoogleTest's header in the tests) take a
# large share of the compile time of every source here: parsed once per
# library, and once for all the test programs, they halve the time of a build
# without a compiler cache. A compiler cache misses on them across checkouts,
# so the test command turns them off where it uses one (-DVELM_PCH=OFF).
option(VELM_PCH "Precompile windows.h and GoogleTest's header" ON)

# velm_precompile(target header...): the target's sources compile with the
# headers precompiled.
function(velm_precompile target)
  if(VELM_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# velm_reuse_precompiled(target from): the target uses the headers that `from`
# precompiled. The options must be the same, and `from` must have no define
# that `target` lacks: the compiler drops such precompiled headers (with a
# warning).
function(velm_reuse_precompiled target from)
  if(VELM_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# The three deliverables ship without symbol tables or the debug sections that
# the static runtime libraries bring: the player reads its own file up to its
# pack at every start and copies velmkit.dll out of it, so every byte of the
# two files costs start-up time.
function(velm_deliverable target)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

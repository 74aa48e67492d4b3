# Warnings and floating-point rules shared by every target of the project.
add_library(tolvane_warnings INTERFACE)

option(TOLVANE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

target_compile_options(tolvane_warnings INTERFACE
  -Wall          # the usual set
  -Wextra        # and the less usual one
  -Wpedantic     # no compiler extensions
  -Wshadow       # a local that hides another is nearly always a slip
  -Wconversion   # every narrowing between float, double and int is written out
  # Every printed value is defined to the last bit: a fused multiply-add rounds once
  # where the blend rules round twice, so contraction stays off (and fast-math never on).
  -ffp-contract=off
  $<$<BOOL:${TOLVANE_WARNINGS_AS_ERRORS}>:-Werror>
)

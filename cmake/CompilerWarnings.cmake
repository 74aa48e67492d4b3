# Warnings shared by every target of the project. Warnings are errors where a preset sets
# CMAKE_COMPILE_WARNING_AS_ERROR (dev and asan); `--compile-no-warning-as-error` lifts it.
add_library(tolvane_warnings INTERFACE)

target_compile_options(tolvane_warnings INTERFACE
  -Wall              # the usual set
  -Wextra            # and the less usual one
  -Wpedantic         # no compiler extensions
  -Wshadow           # a local that hides another is nearly always a slip
  -Wconversion       # every narrowing between float, double and int is written out
  -Wsign-conversion  # and every change of sign between integers
  -Wdouble-promotion # every widening of a float to double too: the rounding rules are per type
  -Wold-style-cast   # casts say which kind they are
  $<$<CXX_COMPILER_ID:GNU>:-Wuseless-cast>  # and none is there for nothing (GCC only)
)

# The floating-point rules every build of the model and the search compiles under, in one place.
# Every printed value is defined to the last bit, and the fo bounds' proof counts one rounding
# per operation: a fused multiply-add rounds once where the rules round twice, so contraction
# stays off (and fast-math is never on). It is an interface of the model and the search, so
# that everything built on them, whose headers (the search's templates, the evaluation's
# inline terms) are compiled there too, inherits it; the benchmarks' variants of the search
# link it as well.
add_library(tolvane_floating_point INTERFACE)
target_compile_options(tolvane_floating_point INTERFACE -ffp-contract=off)

# GCC's if-conversion turns branches of short loops on the hot path into conditional moves.
# Speed only: the same results. Linked privately by the model and the search.
add_library(tolvane_hot_loops INTERFACE)
target_compile_options(tolvane_hot_loops INTERFACE $<$<CXX_COMPILER_ID:GNU>:-ftree-loop-if-convert>)

# Every decision the search takes from fo bounds also taken exactly and compared.
option(TOLVANE_CHECK_DECISIONS "Check every decision taken from fo bounds against the exact one" OFF)
if(TOLVANE_CHECK_DECISIONS)
  target_compile_definitions(tolvane_floating_point INTERFACE TOLVANE_CHECK_DECISIONS)
endif()

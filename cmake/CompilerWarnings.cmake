# Interface target carrying the project's warning flags. Every target of ours links it.
option(PELLORAN_WERROR "Treat warnings as errors" OFF)

add_library(pelloran_warnings INTERFACE)
target_compile_options(pelloran_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic>
  $<$<BOOL:${PELLORAN_WERROR}>:-Werror>)

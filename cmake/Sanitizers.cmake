# Interface target that switches on AddressSanitizer and UndefinedBehaviorSanitizer when
# PELLORAN_SANITIZE is ON. It is linked by every target of ours, so a sanitizer build
# instruments the libraries, the executables and the tests alike.
option(PELLORAN_SANITIZE "Build with ASan and UBSan" OFF)

add_library(pelloran_sanitizers INTERFACE)
if(PELLORAN_SANITIZE)
  target_compile_options(pelloran_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pelloran_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Shorthand: warnings + sanitizers for one of our targets.
function(pelloran_target_defaults target)
  target_link_libraries(${target} PRIVATE pelloran_warnings pelloran_sanitizers)
endfunction()

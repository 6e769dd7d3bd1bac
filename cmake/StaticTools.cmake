# Static linking of the tool-set programs (page2jpeg, pagesplit): plain C++ console programs
# on libtiff and libjpeg that Pelloran starts once per page or per source. Linked
# dynamically, libtiff alone loads a dozen shared libraries (webp, zstd, lzma, Lerc with
# libstdc++, jbig, deflate, jpeg, z) at every start, which costs more than converting a
# small page.
#
# pelloran_link_tool(<program> [<library>...]) links <program> with the static archives
# when PELLORAN_STATIC_TOOLS is on and the archives link on this toolchain, else with the
# shared libraries. The libraries named after it (ours, that the program links) are compiled
# position-independent too and come before the archives on the link line.

# PELLORAN_STATIC_TOOLS itself is declared in cmake/ToolOptions.cmake, before the colour
# management is looked for, which depends on it.

# Decided once per configuration: the archives, and the link mode that works with them.
set(PELLORAN_TOOLS_STATIC_LINK "")
set(PELLORAN_TOOLS_ARCHIVES "")
if(PELLORAN_STATIC_TOOLS AND PELLORAN_SANITIZE)
  message(STATUS "tool set: sanitizer build, linked against the shared libraries")
elseif(PELLORAN_STATIC_TOOLS)
  # Archives of libtiff and of everything Debian's libtiff is built with, in link order.
  # All come with libtiff-dev and its dependencies (libjpeg62-turbo-dev, zlib1g-dev,
  # libwebp-dev, liblerc-dev, libjbig-dev, libzstd-dev, liblzma-dev, libdeflate-dev).
  set(_tools_missing)
  foreach(_name tiff webp Lerc jbig zstd lzma jpeg deflate z)
    find_library(PELLORAN_ARCHIVE_${_name} NAMES lib${_name}.a)
    mark_as_advanced(PELLORAN_ARCHIVE_${_name})
    if(PELLORAN_ARCHIVE_${_name})
      list(APPEND PELLORAN_TOOLS_ARCHIVES ${PELLORAN_ARCHIVE_${_name}})
    else()
      list(APPEND _tools_missing lib${_name}.a)
    endif()
  endforeach()
  # Little CMS comes as its own target (cmake/ColourManagement.cmake), linked through the
  # converter's library; the tools can be static only when that target is an archive.
  if(TARGET pelloran_lcms2 AND NOT PELLORAN_LCMS2_STATIC)
    list(APPEND _tools_missing liblcms2.a)
  endif()
  if(_tools_missing)
    message(WARNING "tool set: no ${_tools_missing}; the tools are linked against the "
                    "SHARED libraries instead of statically")
  else()
    # Prefer a position-independent static program (address randomisation kept), else a
    # plain static one. Probe with a program that pulls in every codec libtiff registers.
    include(CheckCXXSourceCompiles)
    include(CMakePushCheckState)
    set(_tools_probe "#include <tiffio.h>
#include <cstdio>
#include <jpeglib.h>
int main(int argc, char** argv) {
  jpeg_error_mgr e;
  jpeg_std_error(&e);
  TIFF* t = argc > 1 ? TIFFOpen(argv[1], \"r\") : nullptr;
  if (t) TIFFClose(t);
  std::printf(\"%d\", TIFFIsCODECConfigured(COMPRESSION_LERC));
  return 0;
}")
    foreach(_mode static-pie static)
      string(MAKE_C_IDENTIFIER "${_mode}" _id)
      cmake_push_check_state(RESET)
      set(CMAKE_REQUIRED_QUIET ON)
      set(CMAKE_REQUIRED_INCLUDES ${TIFF_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
      set(CMAKE_REQUIRED_FLAGS "-fPIE")
      set(CMAKE_REQUIRED_LINK_OPTIONS -${_mode})
      set(CMAKE_REQUIRED_LIBRARIES ${PELLORAN_TOOLS_ARCHIVES} m pthread)
      check_cxx_source_compiles("${_tools_probe}" PELLORAN_TOOLS_LINK_${_id})
      cmake_pop_check_state()
      if(PELLORAN_TOOLS_LINK_${_id})
        set(PELLORAN_TOOLS_STATIC_LINK -${_mode})
        break()
      endif()
    endforeach()
    if(PELLORAN_TOOLS_STATIC_LINK)
      message(STATUS "tool set: programs linked ${PELLORAN_TOOLS_STATIC_LINK}")
    else()
      message(WARNING "tool set: static link failed with this toolchain; the tools are "
                      "linked against the SHARED libraries (see CMakeFiles/CMakeError.log)")
    endif()
  endif()
endif()

# Packages insist: a tool linked against shared libraries would need them at run time,
# and nothing declares them.
option(PELLORAN_REQUIRE_STATIC_TOOLS "Fail when the tool-set programs cannot be linked statically"
       OFF)
if(PELLORAN_REQUIRE_STATIC_TOOLS AND NOT PELLORAN_TOOLS_STATIC_LINK)
  message(FATAL_ERROR "PELLORAN_REQUIRE_STATIC_TOOLS: the tool-set programs cannot be linked "
                      "statically here (see the messages above)")
endif()

function(pelloran_link_tool program)
  if(PELLORAN_TOOLS_STATIC_LINK)
    set_target_properties(${program} ${ARGN} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${program} PRIVATE ${ARGN} ${PELLORAN_TOOLS_ARCHIVES} m pthread)
    target_link_options(${program} PRIVATE ${PELLORAN_TOOLS_STATIC_LINK})
    # The linker's map names every archive member it took in: the packaging reads it to
    # name the packages whose code the program carries (Built-Using, copyright).
    target_link_options(${program} PRIVATE
                        "LINKER:-Map=${CMAKE_CURRENT_BINARY_DIR}/${program}.link-map")
  else()
    target_link_libraries(${program} PRIVATE TIFF::TIFF JPEG::JPEG)
    # Started once per page: only the libraries the program really calls are loaded.
    if(NOT WIN32)
      target_link_options(${program} PRIVATE LINKER:--as-needed)
    endif()
  endif()
endfunction()

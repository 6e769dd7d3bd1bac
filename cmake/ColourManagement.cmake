# Little CMS (lcms2): the converter turns pages with an ICC profile the JPEG cannot carry
# (CMYK) into sRGB through it. Defines the target pelloran_lcms2 when lcms2 is there, and
# PELLORAN_LCMS2_STATIC when that target is a static archive, which the statically linked
# tools need (cmake/StaticTools.cmake).
#
# Tools on the shared libraries (PELLORAN_STATIC_TOOLS off: the Debian packages, sanitizer
# builds) link Debian's liblcms2 through pkg-config. Static tools need an archive, and
# Debian's liblcms2-dev has none: it is compiled here from an unpacked lcms2 source tree
# named by PELLORAN_LCMS2_SOURCE (scripts/setup.sh fetches Debian's source package of the
# same release and passes it). The Windows build takes lcms2 from the SDK when it has it,
# else compiles the same source package with the cross compiler (scripts/windows/build.sh
# fetches it and passes it), so CMYK pages with a profile give the same pixels there.
# Without lcms2 at all the converter keeps the plain CMYK formula: on Windows that is said,
# anywhere else with a warning, and it is an error when PELLORAN_REQUIRE_LCMS2 is on
# (cmake/ToolOptions.cmake).
set(PELLORAN_LCMS2_SOURCE "" CACHE PATH
    "Unpacked lcms2 source tree, compiled into a static archive for statically linked tools")

# Says that the tools go without colour management: a warning, or an error when the
# configuration must have it.
function(pelloran_without_lcms2 why)
  if(PELLORAN_REQUIRE_LCMS2)
    message(FATAL_ERROR "lcms2: ${why}; PELLORAN_REQUIRE_LCMS2 is on, so this configuration "
                        "would build a converter that ignores CMYK pages' ICC profiles")
  endif()
  message(WARNING "lcms2: ${why}; CMYK pages will be converted WITHOUT their ICC profile")
endfunction()

set(PELLORAN_LCMS2_STATIC OFF)
if(WIN32)
  # The SDK's own, where it has one (the toolchain file looks only there, never at the
  # Linux host's); else the source package below.
  find_library(PELLORAN_ARCHIVE_lcms2 NAMES liblcms2.a NO_CMAKE_SYSTEM_PATH)
else()
  find_library(PELLORAN_ARCHIVE_lcms2 NAMES liblcms2.a)
endif()
find_package(Threads REQUIRED)
if(NOT WIN32 AND NOT PELLORAN_STATIC_TOOLS)
  # The shared library, as every other library of the tools.
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(LCMS2 IMPORTED_TARGET lcms2)
  endif()
  if(LCMS2_FOUND)
    add_library(pelloran_lcms2 INTERFACE)
    target_link_libraries(pelloran_lcms2 INTERFACE PkgConfig::LCMS2)
    message(STATUS "lcms2: shared library ${LCMS2_VERSION}")
  elseif(NOT PkgConfig_FOUND)
    pelloran_without_lcms2("pkg-config is not installed, so lcms2 cannot be looked for")
  else()
    pelloran_without_lcms2("pkg-config finds no lcms2 (liblcms2-dev)")
  endif()
  return()
endif()
mark_as_advanced(PELLORAN_ARCHIVE_lcms2)
if(PELLORAN_ARCHIVE_lcms2)
  find_path(PELLORAN_LCMS2_INCLUDE lcms2.h REQUIRED)
  add_library(pelloran_lcms2 INTERFACE)
  target_include_directories(pelloran_lcms2 SYSTEM INTERFACE ${PELLORAN_LCMS2_INCLUDE})
  target_link_libraries(pelloran_lcms2 INTERFACE ${PELLORAN_ARCHIVE_lcms2} Threads::Threads)
  set(PELLORAN_LCMS2_STATIC ON)
elseif(PELLORAN_LCMS2_SOURCE AND EXISTS "${PELLORAN_LCMS2_SOURCE}/src/cmsxform.c"
       AND EXISTS "${PELLORAN_LCMS2_SOURCE}/include/lcms2.h")
  file(GLOB _lcms2_sources "${PELLORAN_LCMS2_SOURCE}/src/*.c")
  add_library(pelloran_lcms2 STATIC ${_lcms2_sources})
  target_include_directories(pelloran_lcms2 SYSTEM PUBLIC "${PELLORAN_LCMS2_SOURCE}/include")
  # Position-independent: linked into the static-pie tools and into the tests alike.
  set_target_properties(pelloran_lcms2 PROPERTIES POSITION_INDEPENDENT_CODE ON
                        C_VISIBILITY_PRESET hidden)
  target_compile_options(pelloran_lcms2 PRIVATE -w)  # not our code
  target_link_libraries(pelloran_lcms2 PUBLIC Threads::Threads)
  if(UNIX)
    target_link_libraries(pelloran_lcms2 PUBLIC m)
  endif()
  set(PELLORAN_LCMS2_STATIC ON)
  message(STATUS "lcms2: static archive compiled from ${PELLORAN_LCMS2_SOURCE}")
elseif(WIN32)
  message(STATUS "lcms2: not in the Windows SDK and no source in ${PELLORAN_LCMS2_SOURCE}; "
                 "CMYK pages are converted without their ICC profile")
else()
  if(PELLORAN_LCMS2_SOURCE)
    set(_lcms2_where "no lcms2 source in ${PELLORAN_LCMS2_SOURCE}")
  else()
    set(_lcms2_where "PELLORAN_LCMS2_SOURCE is not set")
  endif()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LCMS2 QUIET IMPORTED_TARGET lcms2)
  endif()
  if(LCMS2_FOUND AND PELLORAN_REQUIRE_STATIC_TOOLS)
    # The tools must be static and cannot link the shared library.
    pelloran_without_lcms2("static tools need liblcms2.a (${_lcms2_where}), and only the "
                           "shared library is installed")
  elseif(LCMS2_FOUND)
    add_library(pelloran_lcms2 INTERFACE)
    target_link_libraries(pelloran_lcms2 INTERFACE PkgConfig::LCMS2)
    message(WARNING "lcms2: no static archive (${_lcms2_where}): the tools are linked "
                    "against the SHARED libraries instead of statically (scripts/setup.sh "
                    "fetches the source)")
  else()
    pelloran_without_lcms2("not found (liblcms2-dev and pkg-config)")
  endif()
endif()

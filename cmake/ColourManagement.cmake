# Little CMS (lcms2): the converter turns pages with an ICC profile the JPEG cannot carry
# (CMYK) into sRGB through it. Defines the target pelloran_lcms2 when lcms2 is there, and
# PELLORAN_LCMS2_STATIC when that target is a static archive, which the statically linked
# tools need (cmake/StaticTools.cmake).
#
# Debian 12's liblcms2-dev has no static archive, so the archive is compiled here from
# Debian's own source package of the same release, which scripts/setup.sh fetches into
# PELLORAN_LCMS2_SOURCE. Without it the shared library is linked (and so are the tools).
# The Windows build takes lcms2 from the SDK when it has it, else compiles the same
# source package with the cross compiler (scripts/windows/build.sh fetches it), so CMYK
# pages with a profile give the same pixels there. Without lcms2 at all the converter keeps
# the plain CMYK formula.
set(PELLORAN_LCMS2_SOURCE "$ENV{HOME}/.cache/pelloran/lcms2-source"
    CACHE PATH "Unpacked lcms2 source package, compiled into a static archive for the tools")

set(PELLORAN_LCMS2_STATIC OFF)
if(WIN32)
  # The SDK's own, where it has one (the toolchain file looks only there, never at the
  # Linux host's); else the source package below.
  find_library(PELLORAN_ARCHIVE_lcms2 NAMES liblcms2.a NO_CMAKE_SYSTEM_PATH)
else()
  find_library(PELLORAN_ARCHIVE_lcms2 NAMES liblcms2.a)
endif()
mark_as_advanced(PELLORAN_ARCHIVE_lcms2)
find_package(Threads REQUIRED)
if(PELLORAN_ARCHIVE_lcms2)
  find_path(PELLORAN_LCMS2_INCLUDE lcms2.h REQUIRED)
  add_library(pelloran_lcms2 INTERFACE)
  target_include_directories(pelloran_lcms2 SYSTEM INTERFACE ${PELLORAN_LCMS2_INCLUDE})
  target_link_libraries(pelloran_lcms2 INTERFACE ${PELLORAN_ARCHIVE_lcms2} Threads::Threads)
  set(PELLORAN_LCMS2_STATIC ON)
elseif(EXISTS "${PELLORAN_LCMS2_SOURCE}/src/cmsxform.c"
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
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LCMS2 QUIET IMPORTED_TARGET lcms2)
  endif()
  if(LCMS2_FOUND AND PELLORAN_REQUIRE_STATIC_TOOLS)
    # Static tools are a must here (the Debian package): they keep the plain CMYK formula
    # rather than failing for want of liblcms2.a.
    message(STATUS "lcms2: only the shared library, and the tools must be static; "
                   "CMYK pages are converted without their ICC profile")
  elseif(LCMS2_FOUND)
    add_library(pelloran_lcms2 INTERFACE)
    target_link_libraries(pelloran_lcms2 INTERFACE PkgConfig::LCMS2)
    message(STATUS "lcms2: shared library (no liblcms2.a, no source in ${PELLORAN_LCMS2_SOURCE})")
  else()
    message(STATUS "lcms2: not found; CMYK pages are converted without their ICC profile")
  endif()
endif()

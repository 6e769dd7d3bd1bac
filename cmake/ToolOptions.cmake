# How the two tool programs (page2jpeg, pagesplit) are built and where a run takes them
# from. Read before cmake/ColourManagement.cmake and cmake/StaticTools.cmake, which both
# depend on these choices.
#
# PELLORAN_STATIC_TOOLS: link the tools statically (libtiff, its codecs, libjpeg, lcms2,
# libc), so that each start of a tool loads no shared library. The source build (./run.sh)
# and the Windows build do; sanitizer builds cannot.
#
# PELLORAN_TOOL_DIR: empty (the default), both programs carry the tools inside them as
# resources and write them into every run folder. Set to a folder under the installation
# prefix (relative, as libexec/pelloran), the tools are installed there once, linked
# against the system's shared libraries, and a run copies them from there instead; neither
# program carries them. This is the Debian packages' layout (debian/rules): a security
# update of libtiff, libjpeg-turbo or lcms2 then reaches the tools without a rebuild.
#
# PELLORAN_REQUIRE_LCMS2: a configuration without Little CMS, in a form the tools can link,
# is an error instead of a converter that ignores CMYK pages' ICC profiles. Packages
# set it, so that a build machine that lacks a build dependency cannot make a different
# package silently.

if(PELLORAN_SANITIZE)
  set(_tools_static_default OFF)
else()
  set(_tools_static_default ON)
endif()
option(PELLORAN_STATIC_TOOLS
       "Link the tool-set programs statically (libtiff, its codecs, libjpeg, libc)"
       ${_tools_static_default})

set(PELLORAN_TOOL_DIR "" CACHE STRING
    "Install the tools into this folder under the prefix (e.g. libexec/pelloran) and take them from there; empty: carried inside the programs")
if(IS_ABSOLUTE "${PELLORAN_TOOL_DIR}")
  message(FATAL_ERROR "PELLORAN_TOOL_DIR is a folder under the installation prefix "
                      "(libexec/pelloran), not an absolute path: ${PELLORAN_TOOL_DIR}")
endif()
if(PELLORAN_TOOL_DIR AND WIN32)
  message(FATAL_ERROR "PELLORAN_TOOL_DIR: the Windows programs carry their tool set")
endif()
if(PELLORAN_TOOL_DIR AND PELLORAN_STATIC_TOOLS)
  message(STATUS "tool set: installed into <prefix>/${PELLORAN_TOOL_DIR}, linked statically")
elseif(PELLORAN_TOOL_DIR)
  message(STATUS "tool set: installed into <prefix>/${PELLORAN_TOOL_DIR}, on the shared libraries")
endif()

option(PELLORAN_REQUIRE_LCMS2
       "Fail the configuration when the tools cannot have colour management (Little CMS)" OFF)

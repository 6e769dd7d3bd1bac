# pelloran_windows_static_tool(<target>): on Windows, links a tool of the tool set as one
# self-contained program: libtiff, libjpeg and zlib from the SDK's static archives and
# the GCC runtime linked in, so it runs from the temporary folder with no library
# beside it. The tool's own libraries follow <target>, so that the archives come after them
# on the link line. Used by the converter and the splitter.
function(pelloran_windows_static_tool target)
  find_library(PELLORAN_WIN_STATIC_TIFF NAMES libtiff.a REQUIRED)
  find_library(PELLORAN_WIN_STATIC_JPEG NAMES libjpeg.a REQUIRED)
  find_library(PELLORAN_WIN_STATIC_ZLIB NAMES libzlibstatic.a libz.a REQUIRED)
  mark_as_advanced(PELLORAN_WIN_STATIC_TIFF PELLORAN_WIN_STATIC_JPEG PELLORAN_WIN_STATIC_ZLIB)
  target_link_libraries(${target} PRIVATE ${ARGN} ${PELLORAN_WIN_STATIC_TIFF}
                        ${PELLORAN_WIN_STATIC_JPEG} ${PELLORAN_WIN_STATIC_ZLIB})
  target_link_options(${target} PRIVATE -static)
endfunction()

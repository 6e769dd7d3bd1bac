# The tool set on Windows, included by CMakeLists.txt: the program's own resources of
# type "CUSTOM", 101 to 105, compiled from a resource script. 101 is our converter built
# for Windows (one static program), 102 our splitter, 103 to 105 the SDK's libjpeg,
# libtiff and zlib under the names the tool set has always used.
enable_language(RC)
find_file(PELLORAN_WIN_LIBJPEG_DLL libjpeg-62.dll PATH_SUFFIXES bin REQUIRED)
find_file(PELLORAN_WIN_LIBTIFF_DLL libtiff.dll PATH_SUFFIXES bin REQUIRED)
find_file(PELLORAN_WIN_ZLIB_DLL libzlib.dll zlib1.dll PATH_SUFFIXES bin REQUIRED)
# Resource 102 is our own splitter, the pagesplit target.
set(_splitter_input "$<TARGET_FILE:pagesplit>")
set(_converter ${CMAKE_CURRENT_BINARY_DIR}/toolset/nconvert.exe)
set(_splitter ${CMAKE_CURRENT_BINARY_DIR}/toolset/tiffsplit.exe)
# Both programs without their symbols: they are written into the temporary folder on
# every run, so every byte counts.
add_custom_command(OUTPUT ${_converter}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/toolset
  COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:page2jpeg> ${_converter}
  DEPENDS page2jpeg
  COMMENT "Stripping the converter for the tool set"
  VERBATIM)
add_custom_command(OUTPUT ${_splitter}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/toolset
  COMMAND ${CMAKE_OBJCOPY} --strip-all ${_splitter_input} ${_splitter}
  DEPENDS pagesplit
  COMMENT "Stripping the splitter for the tool set"
  VERBATIM)
# The three libraries without their debugging sections, as every binary we ship (the
# SDK keeps them; they are 2.35 MB of each copy the run writes).
set(_library_resources)
foreach(_dll ${PELLORAN_WIN_LIBJPEG_DLL} ${PELLORAN_WIN_LIBTIFF_DLL} ${PELLORAN_WIN_ZLIB_DLL})
  get_filename_component(_name ${_dll} NAME)
  set(_stripped ${CMAKE_CURRENT_BINARY_DIR}/toolset/${_name})
  add_custom_command(OUTPUT ${_stripped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/toolset
    COMMAND ${CMAKE_OBJCOPY} --strip-unneeded ${_dll} ${_stripped}
    DEPENDS ${_dll}
    COMMENT "Stripping ${_name} for the tool set"
    VERBATIM)
  list(APPEND _library_resources ${_stripped})
endforeach()
list(GET _library_resources 0 _libjpeg)
list(GET _library_resources 1 _libtiff)
list(GET _library_resources 2 _zlib)
set(PELLORAN_CONVERTER_RESOURCE ${_converter} CACHE INTERNAL "")
set(PELLORAN_SPLITTER_RESOURCE ${_splitter} CACHE INTERNAL "")
set(PELLORAN_LIBJPEG_SO_REAL ${PELLORAN_WIN_LIBJPEG_DLL} CACHE INTERNAL "")
set(PELLORAN_LIBTIFF_SO_REAL ${PELLORAN_WIN_LIBTIFF_DLL} CACHE INTERNAL "")
set(PELLORAN_LIBZ_SO_REAL ${PELLORAN_WIN_ZLIB_DLL} CACHE INTERNAL "")
set(_rc ${CMAKE_CURRENT_BINARY_DIR}/toolset.rc)
file(GENERATE OUTPUT ${_rc} CONTENT "101 CUSTOM \"${_converter}\"
102 CUSTOM \"${_splitter}\"
103 CUSTOM \"${_libjpeg}\"
104 CUSTOM \"${_libtiff}\"
105 CUSTOM \"${_zlib}\"
")
# The files exist before the script is compiled, and the script is compiled again
# whenever one of them changes.
add_custom_target(pelloran_toolset_files DEPENDS ${_converter} ${_splitter} ${_library_resources})
add_dependencies(pelloran_toolset_files pagesplit)
add_library(pelloran_toolset_rc OBJECT ${_rc})
set_source_files_properties(${_rc} PROPERTIES GENERATED ON OBJECT_DEPENDS
  "${_converter};${_splitter};${_libjpeg};${_libtiff};${_zlib}")
add_dependencies(pelloran_toolset_rc pelloran_toolset_files)
set(_toolset_sources win/toolset_resources_win.cpp)

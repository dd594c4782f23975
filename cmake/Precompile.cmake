# Precompiled headers for the files that parse the same heavy headers (dlib's predictor and face
# detector, GoogleTest and GoogleMock): a target compiles them once instead of once per file.
# -DKYLD_PCH=OFF builds without them (to compare, or for a tool that cannot read them).
option(KYLD_PCH "Precompile the heavy headers of the dlib files and the tests" ON)

# ccache can cache a file compiled against a precompiled header only when told that the header's
# macros and time stamps are no reason to miss.
if(KYLD_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# kyld_precompile(<target> HEADERS <header>... [ONLY <source>...])
# Precompiles the headers for the target's files; with ONLY, for those files alone (relative to
# the target's folder): a large header forced on a file that does not need it costs more than it
# saves.
function(kyld_precompile target)
  cmake_parse_arguments(PCH "" "" "HEADERS;ONLY" ${ARGN})
  if(NOT KYLD_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${PCH_HEADERS})
  if(NOT PCH_ONLY)
    return()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  list(TRANSFORM PCH_ONLY PREPEND ${folder}/)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
    if(NOT path IN_LIST PCH_ONLY AND source MATCHES "\\.(cpp|cc)$")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The dlib headers behind the landmark predictor and the face detector.
set(KYLD_DLIB_PCH <dlib/image_processing/shape_predictor.h> <dlib/image_processing/frontal_face_detector.h>)

# The portraits the project has: Debian's public-domain photographs and the variants kyld-portraits
# (generators/portraits) draws of them, into build/portraits with an index, PORTRAITS.txt
# (`kyld demo --attacks --portraits build/portraits`, docs/EFFICACY.md). Generated, never kept in git.
set(KYLD_PORTRAIT_PHOTOS
  /usr/lib/python3/dist-packages/skimage/data/astronaut.png         # python3-skimage
  /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg)      # python-matplotlib-data
set(KYLD_PORTRAITS_DIR ${CMAKE_CURRENT_BINARY_DIR}/portraits)
set(photos "")
foreach(photo ${KYLD_PORTRAIT_PHOTOS})
  if(EXISTS ${photo})
    list(APPEND photos ${photo})
  else()
    message(STATUS "Portrait ${photo} is not installed (scripts/install-deps.sh): no variants of it")
  endif()
endforeach()
if(photos)
  add_custom_command(OUTPUT ${KYLD_PORTRAITS_DIR}/PORTRAITS.txt
    COMMAND kyld-portraits ${KYLD_PORTRAITS_DIR} ${photos}
    DEPENDS kyld-portraits ${photos}
    COMMENT "Drawing the portrait variants into ${KYLD_PORTRAITS_DIR}"
    VERBATIM)
  add_custom_target(kyld_portraits ALL DEPENDS ${KYLD_PORTRAITS_DIR}/PORTRAITS.txt)
endif()

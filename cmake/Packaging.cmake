# Debian packages made by CPack from the install components (scripts/package.sh builds them with
# the prefix /usr, checks them with lintian and installs them on a clean Debian 12):
#   libkylivingdetection2      runtime: the shared libraries and the icon bundle
#   libkylivingdetection-dev   headers, CMake package, pkg-config files
#   kylivingdetection-tools    kyld and kyld-model
#   kyld-cloud                 the reference verification cloud
option(KYLD_DEBIAN_PACKAGING "Install the Debian copyright and changelog files of each package" OFF)

set(KYLD_DEB_PACKAGES runtime libkylivingdetection2 dev libkylivingdetection-dev tools kylivingdetection-tools
  cloud kyld-cloud)
set(KYLD_DEB_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)

if(KYLD_DEBIAN_PACKAGING)
  # Every package carries its copyright file and the changelog, compressed as Debian asks.
  set(KYLD_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${KYLD_DEB_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${KYLD_DEB_DIR}/changelog > ${KYLD_DEB_CHANGELOG}
    DEPENDS ${KYLD_DEB_DIR}/changelog VERBATIM)
  add_custom_target(kyld_deb_changelog ALL DEPENDS ${KYLD_DEB_CHANGELOG})
  set(packages ${KYLD_DEB_PACKAGES})
  while(packages)
    list(POP_FRONT packages component package)
    install(FILES ${KYLD_DEB_DIR}/copyright ${KYLD_DEB_CHANGELOG}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endwhile()
endif()

set(CPACK_PACKAGE_NAME kylivingdetection)
set(CPACK_PACKAGE_VENDOR "KyLivingDetection developers")
set(CPACK_PACKAGE_CONTACT "KyLivingDetection developers <developers@kylivingdetection.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "face liveness detection for hosts of a verification cloud")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools cloud)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 2)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks for the tools' own libraries in the build tree; the dependency on the
# package that ships them is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kylivingdetection.org")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkylivingdetection2)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "face liveness detection library
KyLivingDetection proves to a verification cloud that a live person is in
front of the camera: an enciphered initialisation message, a detection screen
that guides the user through up to four actions, 68 facial landmarks per
frame and an enciphered verification message.

This package holds the shared libraries (core, session and the virtual
subject for tests) and the images of the detection screen.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${KYLD_DEB_DIR}/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkylivingdetection-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkylivingdetection2 (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_DEV_DESCRIPTION "face liveness detection library - development files
KyLivingDetection proves to a verification cloud that a live person is in
front of the camera.

This package holds the headers, the CMake package (find_package with the
components core, session and subject) and the pkg-config files.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kylivingdetection-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libkylivingdetection2 (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "face liveness detection - command-line tools
kyld runs detection sessions from a camera, a video file or the virtual
subject, replays landmark traces through the detectors and draws the
detection screen; kyld-model converts and describes landmark models.")

set(CPACK_DEBIAN_CLOUD_PACKAGE_NAME kyld-cloud)
set(CPACK_DEBIAN_CLOUD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CLOUD_DESCRIPTION "face liveness detection - reference verification cloud
kyld-cloud issues session tokens to the library's initialisation messages,
judges uploaded verification messages and keeps its state in SQLite or
PostgreSQL, over HTTPS.")

include(CPack)

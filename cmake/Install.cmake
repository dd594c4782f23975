# What `cmake --install` puts in place: the shared libraries, the public headers, the icon
# bundle (cmake/gen/Icons.cmake), the tools, a CMake package and pkg-config files. Components
# match the Debian packages CPack makes (cmake/Packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(kylivingdetection-core PROPERTIES EXPORT_NAME core)
set_target_properties(kylivingdetection PROPERTIES EXPORT_NAME session)
set_target_properties(kylivingdetection-subject PROPERTIES EXPORT_NAME subject)
# Two export sets: the core library alone, and the session library (which carries the core's
# API as well) with the virtual subject. A program loads one of the two main libraries.
install(TARGETS kylivingdetection-core EXPORT KyLivingDetectionCoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS kylivingdetection kylivingdetection-subject EXPORT KyLivingDetectionTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kylivingdetection DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)
if(KYLD_BUILD_TOOLS)
  install(TARGETS kyld kyld-model RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(TARGETS kyld-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cloud)
endif()

set(KYLD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KyLivingDetection)
install(EXPORT KyLivingDetectionCoreTargets NAMESPACE KyLivingDetection:: DESTINATION ${KYLD_CMAKE_DIR}
  COMPONENT dev)
install(EXPORT KyLivingDetectionTargets NAMESPACE KyLivingDetection:: DESTINATION ${KYLD_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KyLivingDetectionConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KyLivingDetectionConfig.cmake INSTALL_DESTINATION ${KYLD_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KyLivingDetectionConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KyLivingDetectionConfig.cmake
  ${PROJECT_BINARY_DIR}/KyLivingDetectionConfigVersion.cmake DESTINATION ${KYLD_CMAKE_DIR} COMPONENT dev)

# pkg-config: kylivingdetection-core (core alone), kylivingdetection (the whole library) and
# kylivingdetection-subject (the virtual subject). Paths relative to the .pc file, so an installed
# tree may be moved.
file(RELATIVE_PATH KYLD_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc kylivingdetection-core kylivingdetection kylivingdetection-subject)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kylivingdetection COMPONENT runtime OPTIONAL)

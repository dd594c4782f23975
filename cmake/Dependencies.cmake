# Every third-party library of the system, gathered into one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(dlib REQUIRED)

pkg_check_modules(KYLD_CORE_PC REQUIRED IMPORTED_TARGET libturbojpeg libcjson libpng)
pkg_check_modules(KYLD_MEDIA_PC REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(KYLD_PC REQUIRED IMPORTED_TARGET
  libavdevice libavformat libavcodec libswscale libavutil
  cairo pangocairo sdl2)

find_library(MBEDTLS_LIB mbedtls REQUIRED)
find_library(MBEDX509_LIB mbedx509 REQUIRED)
find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_program(FLATC flatc REQUIRED)

# What the core needs (protocol, detectors, landmark engine, cloud client) and what the session
# adds (camera, movie, screens, windows).
add_library(kyld_core_deps INTERFACE)
add_library(kyld::core_deps ALIAS kyld_core_deps)
target_link_libraries(kyld_core_deps INTERFACE
  dlib::dlib PkgConfig::KYLD_CORE_PC CURL::libcurl
  ${MBEDTLS_LIB} ${MBEDX509_LIB} ${MBEDCRYPTO_LIB}
  Threads::Threads)
add_library(kyld_session_deps INTERFACE)
add_library(kyld::session_deps ALIAS kyld_session_deps)
target_include_directories(kyld_session_deps INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(kyld_session_deps INTERFACE ASIO_STANDALONE)
target_link_libraries(kyld_session_deps INTERFACE PkgConfig::KYLD_PC Threads::Threads)
# The media group's (src/media): libav's decoding and scaling, no more.
add_library(kyld_media_deps INTERFACE)
add_library(kyld::media_deps ALIAS kyld_media_deps)
target_link_libraries(kyld_media_deps INTERFACE PkgConfig::KYLD_MEDIA_PC)

# The 68-point landmark model that the build converts and embeds.
set(KYLD_DLIB_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
  CACHE FILEPATH "dlib 68-point landmark model to convert and embed")

# fuzz_upload reads uploads with the cloud's own parser sources: the cloud's library where the
# build has it (the sanitizer build), else the few sources it needs (the fuzz build).
set(KYLD_CLOUD_DIR ${PROJECT_SOURCE_DIR}/cloud/src)
if(TARGET kyld_cloud_core)
  target_link_libraries(fuzz_upload PRIVATE kyld_cloud_core)
else()
  find_package(OpenSSL REQUIRED)
  target_sources(fuzz_upload PRIVATE ${KYLD_CLOUD_DIR}/UploadParser.cpp ${KYLD_CLOUD_DIR}/CloudCodec.cpp
    ${KYLD_CLOUD_DIR}/FormBody.cpp ${KYLD_CLOUD_DIR}/ColourJudge.cpp ${KYLD_CLOUD_DIR}/ImageCheck.cpp)
  target_include_directories(fuzz_upload PRIVATE ${KYLD_CLOUD_DIR})
  target_link_libraries(fuzz_upload PRIVATE OpenSSL::Crypto)
endif()

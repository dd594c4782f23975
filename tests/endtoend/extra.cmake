# Whole sessions through the public API against the reference cloud, run the way kyld runs them:
# the tool's session runner and subjects are compiled in, the cloud runs as its own process.
if(NOT TARGET kyld_cloud_core)
  add_subdirectory(${PROJECT_SOURCE_DIR}/cloud ${PROJECT_BINARY_DIR}/cloud)
endif()
target_sources(test_endtoend PRIVATE ${PROJECT_SOURCE_DIR}/tools/kyld/SessionRunner.cpp
  ${PROJECT_SOURCE_DIR}/tools/kyld/LocalCloud.cpp
  ${PROJECT_SOURCE_DIR}/tools/kyld/Efficacy.cpp ${PROJECT_SOURCE_DIR}/tools/kyld/ForgedClient.cpp
  ${PROJECT_SOURCE_DIR}/tools/kyld/ReplayedVideoClient.cpp ${PROJECT_SOURCE_DIR}/tools/kyld/SimulatedCamera.cpp)
target_include_directories(test_endtoend PRIVATE ${PROJECT_SOURCE_DIR}/tools/kyld)
target_compile_definitions(test_endtoend PRIVATE KYLD_CLOUD_BINARY="$<TARGET_FILE:kyld-cloud>"
  KYLD_CLOUD_DEV_CERT="${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/cert.pem")
add_dependencies(test_endtoend kyld-cloud)
# The sessions run against the clock (camera pacing, a colour flash of 300 ms per colour): they
# get the machine to themselves, as a phone's camera pipeline would, rather than share it with
# other tests.
list(APPEND extra_properties RUN_SERIAL TRUE)

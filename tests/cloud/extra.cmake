# The cloud tests link the cloud's own code; it is built with the tools, or here when the
# tools are left out.
if(NOT TARGET kyld_cloud_core)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/kyld-cloud ${PROJECT_BINARY_DIR}/tools/kyld-cloud)
endif()
target_link_libraries(test_cloud PRIVATE kyld_cloud_core)
# The service judges session videos in kyld-cloud worker processes.
add_dependencies(test_cloud kyld-cloud)
target_compile_definitions(test_cloud PRIVATE KYLD_CLOUD_PROGRAM="$<TARGET_FILE:kyld-cloud>")

# kyld-cloud as a process: log lines, health, SIGHUP reload, port in use, SIGTERM.
add_test(NAME cloud.operations
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cloud/operations_test.sh $<TARGET_FILE:kyld-cloud>
          ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/cert.pem ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/key.pem
          ${PROJECT_SOURCE_DIR}/keys/dev)
set_tests_properties(cloud.operations PROPERTIES LABELS cloud)

# kyld-cloud behind a real nginx with the deployed site (needs kyld for the session).
if(TARGET kyld)
  add_test(NAME cloud.nginx
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cloud/nginx_test.sh $<TARGET_FILE:kyld> $<TARGET_FILE:kyld-cloud>
            ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/cert.pem ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/key.pem
            ${PROJECT_SOURCE_DIR}/keys/dev ${PROJECT_SOURCE_DIR})
  set_tests_properties(cloud.nginx PROPERTIES LABELS cloud RUN_SERIAL TRUE TIMEOUT 300)

  # kyld-cloud serving HTTPS on its own, under a table of hostile requests.
  add_test(NAME cloud.attacks
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/cloud/attacks_test.py $<TARGET_FILE:kyld> $<TARGET_FILE:kyld-cloud>
            ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/cert.pem ${PROJECT_BINARY_DIR}/kyld-cloud-dev-tls/key.pem
            ${PROJECT_SOURCE_DIR}/keys/dev)
  set_tests_properties(cloud.attacks PROPERTIES LABELS cloud RUN_SERIAL TRUE TIMEOUT 300)
  if(KYLD_SANITIZE)
    # The sanitizer's allocator keeps freed memory in quarantine: peak sizes say nothing there.
    set_tests_properties(cloud.attacks PROPERTIES ENVIRONMENT KYLD_SANITIZED=1)
  endif()
endif()

# The movie fixtures write PNG headers with their checksums.
find_package(ZLIB REQUIRED)
target_link_libraries(test_cloud PRIVATE ZLIB::ZLIB)

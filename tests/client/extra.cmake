# The HTTP client's tests answer from the loopback HTTPS server.
target_link_libraries(test_client PRIVATE kyld_harness_https)

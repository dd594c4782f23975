# Sessions on a scripted camera; the upload tests answer from the loopback HTTPS server.
target_link_libraries(test_session PRIVATE kyld_harness_session kyld_harness_https)

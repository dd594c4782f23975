# The protocol tests play the cloud with the development root private keys.
target_compile_definitions(test_protocol PRIVATE KYLD_KEYS_DIR="${KYLD_KEYS_DIR}")

# kyld handshake driven through a pipe by openssl and flatc, when the tools are built.
if(TARGET kyld)
  add_test(NAME protocol.handshake
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/protocol/handshake_test.sh $<TARGET_FILE:kyld> ${KYLD_KEYS_DIR}
            ${PROJECT_SOURCE_DIR}/src/core/utils/VerifyMsg.fbs)
  set_tests_properties(protocol.handshake PROPERTIES LABELS protocol)
endif()

# An older cloud's reader of the verification message: the schema before the frames' origin was
# added, compiled as that cloud's build compiled it, so that a test reads new messages with it.
set(KYLD_OLD_SCHEMA ${PROJECT_SOURCE_DIR}/tests/data/VerifyMsgBeforeOrigin.fbs)
set(KYLD_OLD_SCHEMA_DIR ${CMAKE_CURRENT_BINARY_DIR}/old-schema)
add_custom_command(OUTPUT ${KYLD_OLD_SCHEMA_DIR}/VerifyMsgBeforeOrigin_generated.h
  COMMAND ${FLATC} --cpp --no-warnings -o ${KYLD_OLD_SCHEMA_DIR} ${KYLD_OLD_SCHEMA}
  DEPENDS ${KYLD_OLD_SCHEMA}
  COMMENT "Compiling the verification message schema before the frames' origin"
  VERBATIM)
target_sources(test_protocol PRIVATE ${KYLD_OLD_SCHEMA_DIR}/VerifyMsgBeforeOrigin_generated.h)
target_include_directories(test_protocol PRIVATE ${KYLD_OLD_SCHEMA_DIR})

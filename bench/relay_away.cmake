# relay_away: every device of many tables away at once, then back (a plain program).
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_executable(relay_away ${CMAKE_CURRENT_SOURCE_DIR}/relay_away.cpp)
target_link_libraries(relay_away PRIVATE platform_net platform_cli Boost::headers CLI11::CLI11
                                         nlohmann_json::nlohmann_json Threads::Threads)

# The drivers' command lines, run as whole processes (the test lives with the other CLI tests).
if(TARGET cluster_phones)
  add_test(NAME drivers_cli COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli/drivers_cli_test.sh
                                    $<TARGET_FILE:relay_away> $<TARGET_FILE:cluster_phones>)
  set_tests_properties(drivers_cli PROPERTIES TIMEOUT 60)
endif()

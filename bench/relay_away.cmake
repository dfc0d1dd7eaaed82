# relay_away: every device of many tables away at once, then back (a plain program).
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_executable(relay_away ${CMAKE_CURRENT_SOURCE_DIR}/relay_away.cpp)
target_link_libraries(relay_away PRIVATE platform_net Boost::headers CLI11::CLI11
                                         nlohmann_json::nlohmann_json Threads::Threads)

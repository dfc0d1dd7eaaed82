# relay_load: the load driver for threecard-relay (a plain program, not a Google Benchmark).
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_executable(relay_load ${CMAKE_CURRENT_SOURCE_DIR}/relay_load.cpp)
target_link_libraries(relay_load PRIVATE platform_net Boost::headers CLI11::CLI11
                                         nlohmann_json::nlohmann_json Threads::Threads)

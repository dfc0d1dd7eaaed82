# cluster_phones: phones at tables over a relay cluster through the device's relay transport, for
# the fault campaign and the lobby timing (scripts/cluster-fault.sh, scripts/cluster-lobby.sh).
add_executable(cluster_phones ${CMAKE_CURRENT_LIST_DIR}/cluster_phones.cpp)
target_link_libraries(cluster_phones PRIVATE platform_net_relay platform_net platform_cli CLI11::CLI11
                                             nlohmann_json::nlohmann_json)

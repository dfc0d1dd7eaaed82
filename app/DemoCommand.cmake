# The whole-app runner behind `threecard demo` and `threecard sim --full-flow`: phones that sign
# in against the sandbox service and find their tables through matchmaking. A library, so the
# full-flow simulation test links the same code.
add_library(full_flow ${CMAKE_CURRENT_LIST_DIR}/FullFlowSim.cpp)
target_link_libraries(full_flow PUBLIC sim_support bots sandbox platform_http_curl
                                        nlohmann_json::nlohmann_json)
target_link_libraries(threecard PRIVATE full_flow)
# The demo's window: the demo account's phone shown to a person over the SDL front end.
target_sources(threecard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DemoCommandWindow.cpp)

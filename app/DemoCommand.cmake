target_link_libraries(threecard PRIVATE full_flow)
# The demo's window: the demo account's phone shown to a person over the SDL front end.
target_sources(threecard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DemoCommandWindow.cpp)

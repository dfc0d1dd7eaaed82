# The deal shuffle's uniformity campaign (chi-square over many decks); run by hand, not in CI.
add_executable(shuffle_uniformity ${CMAKE_CURRENT_LIST_DIR}/shuffle_uniformity.cpp)
target_link_libraries(shuffle_uniformity PRIVATE cards)

target_link_libraries(threecard PRIVATE sim)

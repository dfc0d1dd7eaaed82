# The screen states of `shots`, a library so the front end's tests walk the same tour.
add_library(shot_tour ${CMAKE_CURRENT_LIST_DIR}/ShotsCommandTour.cpp)
target_link_libraries(shot_tour PUBLIC full_flow platform_media_sdl scenes backend ui platform_http
                                       platform_store)
target_link_libraries(threecard PRIVATE platform_media_sdl shot_tour)

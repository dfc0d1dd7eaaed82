# Bot phones against a running relay and backend: the whole-app runner with curl and the relay.
target_link_libraries(threecard PRIVATE full_flow)

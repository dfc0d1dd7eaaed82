target_link_libraries(threecard PRIVATE cards nlohmann_json::nlohmann_json PkgConfig::SODIUM)

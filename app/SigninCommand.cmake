target_link_libraries(threecard PRIVATE scenes backend platform_http_curl platform_media
                                        platform_store platform_json)

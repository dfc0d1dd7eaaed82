# Load driver for the sandbox backend (balance updates and sign-ins over loopback).
if(TARGET sandbox_server)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(sandbox_load ${CMAKE_CURRENT_LIST_DIR}/sandbox_load.cpp)
  target_link_libraries(sandbox_load PRIVATE sandbox_server CLI11::CLI11 PkgConfig::CPPHTTPLIB)
endif()

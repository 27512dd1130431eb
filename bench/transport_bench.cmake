if(TARGET lumora_transport)
  add_executable(transport_bench ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp)
  target_link_libraries(transport_bench PRIVATE lumora_transport benchmark::benchmark)
endif()

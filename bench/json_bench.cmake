# bench/json_bench: parse and write speed of the JSON library beside two other JSON libraries,
# which are installed for this benchmark only; without them the benchmark is skipped.
find_package(RapidJSON QUIET)
find_package(nlohmann_json QUIET)
if(TARGET lumora_json AND RapidJSON_FOUND AND nlohmann_json_FOUND)
  add_executable(json_bench ${CMAKE_CURRENT_SOURCE_DIR}/json_bench.cpp)
  target_include_directories(json_bench PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
  target_link_libraries(json_bench PRIVATE lumora_json lumora_rtl nlohmann_json::nlohmann_json
                        benchmark::benchmark)
  target_compile_definitions(json_bench PRIVATE
    LUMORA_BENCH_DATA="${PROJECT_SOURCE_DIR}/../shared/bench-data")
endif()

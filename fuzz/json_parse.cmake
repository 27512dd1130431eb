# fuzz/json_parse: parses arbitrary bytes (as UTF-16 and through UTF-8), writes the value back and
# parses that again; fuzz/json_api: sequences of calls to the value API. The JSON library is
# rebuilt here with the fuzzer's coverage instrumentation.
if(TARGET lumora_json)
  set(JSON_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  get_target_property(JSON_FUZZ_SOURCES lumora_json SOURCES)
  list(TRANSFORM JSON_FUZZ_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/json/)
  add_library(lumora_json_fuzzing STATIC ${JSON_FUZZ_SOURCES})
  target_include_directories(lumora_json_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(lumora_json_fuzzing PRIVATE ${JSON_FUZZ_FLAGS})
  target_link_libraries(lumora_json_fuzzing PUBLIC lumora_rtl)

  add_executable(json_parse ${CMAKE_CURRENT_SOURCE_DIR}/json_parse.cpp)
  target_compile_options(json_parse PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(json_parse PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(json_parse PRIVATE lumora_json_fuzzing lumora_rtl)

  add_executable(json_api ${CMAKE_CURRENT_SOURCE_DIR}/json_api.cpp)
  target_compile_options(json_api PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(json_api PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(json_api PRIVATE lumora_json_fuzzing lumora_rtl)
endif()

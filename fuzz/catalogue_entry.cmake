# fuzz/catalogue_entry: the version list's setup program members, read and checked against a
# fixed key. The catalogue sources are rebuilt here with the fuzzer's coverage instrumentation,
# and linked with the JSON library built the same way (json_parse.cmake): the JSON node pool is
# chosen by whether the sanitizer is on, so both sides of it must agree.
if(TARGET lumora_catalogue AND TARGET lumora_json_fuzzing)
  set(CATALOGUE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  get_target_property(CATALOGUE_FUZZ_SOURCES lumora_catalogue SOURCES)
  list(TRANSFORM CATALOGUE_FUZZ_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/app/)
  add_library(lumora_catalogue_fuzzing STATIC ${CATALOGUE_FUZZ_SOURCES})
  target_include_directories(lumora_catalogue_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(lumora_catalogue_fuzzing PRIVATE ${CATALOGUE_FUZZ_FLAGS})
  target_link_libraries(lumora_catalogue_fuzzing PUBLIC lumora_http lumora_transport
                                                        lumora_json_fuzzing lumora_rtl)

  add_executable(catalogue_entry ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_entry.cpp)
  target_compile_options(catalogue_entry PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(catalogue_entry PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(catalogue_entry PRIVATE lumora_catalogue_fuzzing)
endif()

# fuzz/cookie_parse: cookie values, cookie files and Base64. The cookie, public suffix, date, URL
# and encoder sources are rebuilt here with the fuzzer's coverage instrumentation.
if(TARGET lumora_http)
  set(COOKIE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  set(COOKIE_FUZZ_SOURCES cookies.cpp cookie_jar.cpp public_suffix.cpp internet_date.cpp uri.cpp
                          encoder.cpp)
  list(TRANSFORM COOKIE_FUZZ_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/http/)
  add_library(lumora_cookies_fuzzing STATIC ${COOKIE_FUZZ_SOURCES})
  target_include_directories(lumora_cookies_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(lumora_cookies_fuzzing PRIVATE ${COOKIE_FUZZ_FLAGS})
  target_link_libraries(lumora_cookies_fuzzing PUBLIC lumora_transport lumora_rtl)

  add_executable(cookie_parse ${CMAKE_CURRENT_SOURCE_DIR}/cookie_parse.cpp)
  target_compile_options(cookie_parse PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(cookie_parse PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(cookie_parse PRIVATE lumora_cookies_fuzzing lumora_transport lumora_rtl)
endif()

# The network parsers' fuzz targets: http_response (whole exchanges against a scripted peer),
# tunnel_reply (a proxy's answers to a tunnel request), socks_reply (a SOCKS proxy's replies),
# uri_parse, header_lines, internet_date, content_range and proxy_choice (the proxy and bypass
# list of the environment). The runtime, transport and HTTP libraries are rebuilt here with the
# fuzzer's coverage instrumentation.
if(TARGET lumora_http)
  find_package(Threads REQUIRED)
  set(NET_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  set(NET_FUZZ_SOURCES)
  foreach(library rtl transport http)
    get_target_property(library_sources lumora_${library} SOURCES)
    foreach(source ${library_sources})
      if(IS_ABSOLUTE ${source})
        list(APPEND NET_FUZZ_SOURCES ${source})
      else()
        list(APPEND NET_FUZZ_SOURCES ${PROJECT_SOURCE_DIR}/src/${library}/${source})
      endif()
    endforeach()
  endforeach()
  add_library(lumora_net_fuzzing STATIC ${NET_FUZZ_SOURCES}
              ${CMAKE_CURRENT_SOURCE_DIR}/memory_peer.cpp)
  target_include_directories(lumora_net_fuzzing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(lumora_net_fuzzing PRIVATE ${NET_FUZZ_FLAGS})
  target_link_libraries(lumora_net_fuzzing PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

  foreach(target http_response uri_parse header_lines internet_date tunnel_reply socks_reply
                 content_range proxy_choice)
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE lumora_net_fuzzing)
  endforeach()
endif()

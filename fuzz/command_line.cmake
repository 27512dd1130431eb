# fuzz/command_line: the installer's command line. Its one source is rebuilt here with the
# fuzzer's coverage instrumentation.
if(TARGET lumora_rtl)
  add_executable(command_line ${CMAKE_CURRENT_SOURCE_DIR}/command_line.cpp
                              ${PROJECT_SOURCE_DIR}/src/app/command_line.cpp)
  target_include_directories(command_line PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(command_line PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(command_line PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(command_line PRIVATE lumora_rtl)
endif()

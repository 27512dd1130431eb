# The publisher's public key compiled into the installer (LUMORA_CATALOGUE_KEY). A key is given
# as a PEM public key file or as the Base64 of its SubjectPublicKeyInfo; a P-256 key is 124
# Base64 characters. The program checks the key itself again and refuses every download with one
# it cannot use.

# Adds the static library `name` that provides CompiledCatalogueKey() for key (empty: none). The
# installer links the one made from LUMORA_CATALOGUE_KEY; a key that is neither form stops the
# configuration.
function(lumora_add_catalogue_key_library name key)
  set(key_text "")
  if(key AND EXISTS "${key}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${key}")
    file(READ "${key}" key_text)
    if(NOT key_text MATCHES "-----BEGIN PUBLIC KEY-----")
      message(FATAL_ERROR "catalogue key for ${name}: ${key} holds no PEM public key")
    endif()
    string(REGEX REPLACE "-----[A-Z ]+-----" "" key_text "${key_text}")
    string(REGEX REPLACE "[ \t\r\n]" "" key_text "${key_text}")
  elseif(key)
    set(key_text "${key}")
  endif()
  string(LENGTH "${key_text}" key_length)
  if(key AND (NOT key_text MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT key_length EQUAL 124))
    message(FATAL_ERROR "catalogue key for ${name} is neither a PEM file of a P-256 public key "
                        "nor the Base64 of one (124 characters): '${key}'")
  endif()
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/src/app/catalogue_key.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE LUMORA_CATALOGUE_KEY="${key_text}")
endfunction()

# The SSL library is opened at run time and never linked, so a cross build needs only its
# declarations: it takes the build machine's OpenSSL headers (libssl-dev), gathered into one
# folder of the build tree so that no other header of the build machine becomes visible.
# Sets LUMORA_HOST_OPENSSL_INCLUDE to that folder.
set(host_openssl_dirs /usr/include/openssl)
file(GLOB host_openssl_arch_dirs LIST_DIRECTORIES true /usr/include/*-linux-gnu/openssl)
list(APPEND host_openssl_dirs ${host_openssl_arch_dirs})
if(NOT EXISTS /usr/include/openssl/ssl.h)
  message(FATAL_ERROR "The cross build needs the OpenSSL headers of libssl-dev in /usr/include")
endif()

set(LUMORA_HOST_OPENSSL_INCLUDE ${CMAKE_BINARY_DIR}/host-openssl)
file(MAKE_DIRECTORY ${LUMORA_HOST_OPENSSL_INCLUDE}/openssl)
foreach(dir ${host_openssl_dirs})
  file(GLOB headers ${dir}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${LUMORA_HOST_OPENSSL_INCLUDE}/openssl/${name} SYMBOLIC)
  endforeach()
endforeach()

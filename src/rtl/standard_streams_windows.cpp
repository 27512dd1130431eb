#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

#include "rtl/standard_streams.h"

namespace lumora::rtl {

void UseBinaryStandardStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace lumora::rtl

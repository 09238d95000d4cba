cmake_minimum_required(VERSION 3.25)
# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=SYMBOL -P embed.cmake: writes a C++
# source defining the bytes of FILE as SYMBOL and its size as SYMBOL_size.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made from ${INPUT} by embed.cmake.\n#include <cstddef>\n"
  "extern \"C\" const unsigned char ${NAME}[] = {\n${bytes}\n};\n"
  "extern \"C\" const std::size_t ${NAME}_size = ${size};\n")

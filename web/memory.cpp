// The C library's memcpy and memset move a byte or a word at a time, or call
// out to JavaScript; a page that copies addresses of many MiB wants the
// WebAssembly instructions that move whole blocks (bulk memory, which every
// browser the page runs in has). And its memchr, which finds where each line
// of a scanned text ends, looks at sixteen bytes at a time.
#include <cstddef>
#include <wasm_simd128.h>

// Only where the instructions are there: else the builtins call the
// functions defined here.
#if defined(__wasm_bulk_memory__)
extern "C" {

void* memcpy(void* __restrict destination, const void* __restrict source, std::size_t size) {
  __builtin_memcpy(destination, source, size);  // memory.copy
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
  __builtin_memmove(destination, source, size);  // memory.copy, which allows overlap
  return destination;
}

void* memset(void* destination, int value, std::size_t size) {
  __builtin_memset(destination, value, size);  // memory.fill
  return destination;
}

void* memchr(const void* text, int byte, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(text);
  const v128_t wanted = wasm_i8x16_splat(static_cast<signed char>(byte));
  for (; size >= 16; at += 16, size -= 16) {
    const int found = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(at), wanted));
    if (found != 0) return const_cast<unsigned char*>(at + __builtin_ctz(static_cast<unsigned>(found)));
  }
  for (; size != 0; ++at, --size) {
    if (*at == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}

}  // extern "C"
#endif

// The C library's memcpy and memset, in the size-optimised build the page
// links, move one byte at a time; a page that copies addresses of many MiB
// wants the WebAssembly instructions that move whole blocks (bulk memory,
// which every browser the page runs in has).
#include <cstddef>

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

}  // extern "C"
#endif

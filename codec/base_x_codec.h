// BaseXCodec: lenient decoding of text in a base-2^k alphabet (Base64 and kin).
//
// Contract: every alphabet byte contributes `bits` bits; carriage return and line
// feed are skipped; the first other byte outside the alphabet ends the input and
// nothing after it is read. Bits that do not fill a whole byte at the end are
// dropped. There are no errors: "YWI=", "YWI=garbage" and "YWI" all give "ab".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow::codec {

// Standard Base64 (RFC 4648, section 4), 6 bits per symbol.
inline constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entry 0: not a symbol; entry i: the byte at 1-based position i of the last
// alphabet built, symbol value i - 1. Per thread, so concurrent decodes cannot
// trample each other; rebuilt by every decode.
extern thread_local std::array<std::uint8_t, 256> DecodeTable;

// Rewrites DecodeTable for `alphabet`; a repeated byte keeps its later position.
void BuildDecodeTable(std::string_view alphabet);

// The core loop over DecodeTable as last built. Reads at most `length` bytes of
// `source`, writes whole bytes to `destination` and returns how many. The
// accumulator and bit count carry partial bits in and out. Writes at most
// (bits * symbols read + bitCount) / 8 bytes, and touches no byte past those;
// a `bits` of 0 or less reads nothing. For Base64's table and 6 bits it runs
// the best Base64Kernel.
std::size_t DecodeSymbols(const std::uint8_t* source, std::uint8_t* destination,
                          std::size_t length, std::int32_t bits,
                          std::uint32_t& accumulator, std::int32_t& bitCount);

// The plain one-symbol-at-a-time loop that DecodeSymbols speeds up for 6-bit
// symbols; the reference its fast paths are tested against.
std::size_t DecodeSymbolsScalar(const std::uint8_t* source, std::uint8_t* destination,
                                std::size_t length, std::int32_t bits,
                                std::uint32_t& accumulator, std::int32_t& bitCount);

// Ways of running DecodeSymbols for 6-bit symbols over the standard Base64
// table, all with the very same bytes and final state: the single-step loop,
// four-symbol groups, and 16 (SSSE3) or 32 (AVX2) symbols at a time. The best
// the processor has is picked once at run time; each can be named, so tests and
// benchmarks reach all of them.
enum class Base64Kernel { Scalar, Groups, Ssse3, Avx2 };
bool Base64KernelAvailable(Base64Kernel kernel);
Base64Kernel BestBase64Kernel();
const char* Base64KernelName(Base64Kernel kernel);

// DecodeSymbols with `bits` 6 through `kernel`, which must be available.
// DecodeTable must hold the standard Base64 alphabet's table.
std::size_t DecodeBase64Symbols(Base64Kernel kernel, const std::uint8_t* source,
                                std::uint8_t* destination, std::size_t length,
                                std::uint32_t& accumulator, std::int32_t& bitCount);

// DecodeSymbols for Base64's table (its own, whatever DecodeTable holds) and
// 6 bits, for text that arrives in pieces: the state carries from piece to piece, and `stopped` becomes true
// when a byte outside the alphabet (not a line break) ended the text, after
// which no later piece is to be decoded; `stopAt`, when given, then receives
// that byte's index in `source`.
std::size_t DecodeBase64Piece(const std::uint8_t* source, std::uint8_t* destination,
                              std::size_t length, std::uint32_t& accumulator,
                              std::int32_t& bitCount, bool& stopped,
                              std::size_t* stopAt = nullptr);

// Builds the table for `alphabet` and decodes from a zeroed state.
std::size_t DecodeBuffer(const std::uint8_t* source, std::uint8_t* destination,
                         std::size_t length, std::int32_t bits,
                         std::string_view alphabet);

// Upper bound on the decoded size of `length` bytes: (bits * length) / 8,
// computed without overflow; 0 for bits of 0 or less; SIZE_MAX when it does
// not fit in a size_t (no buffer can hold it: DecodeBaseXString then throws
// std::length_error).
std::size_t DecodedSizeBound(std::size_t length, std::int32_t bits);

// Decodes `text` with one allocation, sized to the bound and cut once.
std::string DecodeBaseXString(std::string_view text, std::string_view alphabet,
                              std::int32_t bits);

std::string DecodeBase64String(std::string_view text);

// Standard Base64 with padding, for links written from addresses.
std::string EncodeBase64String(std::string_view bytes);

}  // namespace quenlow::codec

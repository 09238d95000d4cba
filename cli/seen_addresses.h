// What --unique remembers of the addresses already written: a 128-bit keyed
// digest of each, never the address. Keyed (SipHash with a key drawn at
// start), so that nobody can write a page whose different addresses collide
// on purpose and hide one behind another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quenlow::cli {

struct AddressDigest {
  std::uint64_t low = 0, high = 0;
  bool operator==(const AddressDigest&) const = default;
};

// SipHash-2-4 with 128 bits out, over bytes that arrive in pieces.
class DigestHasher {
 public:
  // The key for every hasher of this process.
  static void SetKey(std::uint64_t k0, std::uint64_t k1);
  DigestHasher() { Reset(); }
  void Reset();
  void Update(std::string_view bytes);
  AddressDigest Finish() const;

 private:
  void Block(std::uint64_t m);
  std::uint64_t v_[4];
  std::uint64_t pending_ = 0;  // up to 7 bytes not yet a block, little end first
  std::uint64_t length_ = 0;
};

// A set of digests: open addressing, at most three quarters full.
class SeenAddresses {
 public:
  // Draws the key for the digests.
  SeenAddresses();
  // True when `digest` is new, and remembers it.
  bool Insert(AddressDigest digest);
  std::size_t size() const { return count_; }

 private:
  void Grow();
  std::vector<AddressDigest> slots_;  // an empty slot is all zero
  std::size_t count_ = 0;
};

}  // namespace quenlow::cli

// Storage for tree nodes: small blocks bump-allocated from per-thread slabs.
// Nodes of one tree are made together and die together, so a slab is given
// back once every block cut from it is freed. Any thread may free a block.
#pragma once

#include <cstddef>

namespace vandrel::parser::node_arena {

// Largest block served from slabs; larger requests go to the allocator.
inline constexpr std::size_t kMaxBlockSize = 256;

// A block of `size` bytes (at most `kMaxBlockSize`), aligned for any type
// whose alignment is at most that of a pointer.
void* allocate(std::size_t size);
// Gives back a block from `allocate`.
void free(void* block) noexcept;
// Settles the calling thread's pending frees and hands the shared pool of
// empty slabs back to the allocator (after a document closes, and for
// memory measurements).
void trim() noexcept;

} // namespace vandrel::parser::node_arena

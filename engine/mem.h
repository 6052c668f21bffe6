// mem.h -- named memory blocks on two lists (dynamic and storage) with their list files (in the
// engine's state folder, engine/state_dir.h) and the leak report at exit.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t MEM_MAGIC = 123456;

struct MemBlock {
    MemBlock* prev;  // next older block of the same list, null for the oldest
    MemBlock* next;  // next newer block, null for the newest
    int32_t size;    // bytes asked for, header not counted
    int32_t marker;  // MEM_MAGIC + list kind
};

extern MemBlock* g_mem_newest[2];  // [0] dynamic list, [1] storage list

// kind 0 = dynamic list, any other value = storage list. Returns null when memory is exhausted
// (or the size does not fit the block header's 32-bit size).
void* mem_new(int32_t kind, size_t size, const char* label);
void mem_free(void* p);
void mem_report_leaks();
void mem_fill(void* p, size_t count, int32_t value);

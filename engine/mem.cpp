// mem.cpp -- named memory blocks on two doubly linked lists (dynamic and storage), the list
// files that record each list's oldest block, and the leak report that releases what is left.
#include "engine/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/data_file.h"
#include "engine/log.h"
#include "engine/state_dir.h"
#include "platform/files.h"
#include "platform/platform.h"

MemBlock* g_mem_newest[2] = {nullptr, nullptr};

namespace {

const char* const k_list_file[2] = {"mem_dynamic", "mem_storage"};

int mem_list_of_marker(int32_t marker) { return marker == MEM_MAGIC ? 0 : 1; }

// Rewrites a list file (in the engine's state folder) with the raw bytes of one header address,
// whole or not at all (never through a link planted under its name). A file that cannot be
// written is skipped, as are all when the engine writes no files; the list in memory stays
// authoritative.
void mem_write_list_file(int list, MemBlock* oldest) {
    const std::string path = engine_state_path(k_list_file[list]);
    if (path.empty()) return;
    // A FIFO, device or directory under the name is not the list's: it is left alone.
    const FileKind kind = file_kind(path.c_str());
    if (kind == FileKind::Other || kind == FileKind::Directory) return;
    file_write_whole(path, std::string(reinterpret_cast<const char*>(&oldest), sizeof oldest));
}

void mem_delete_list_file(int list) {
    const std::string path = engine_state_path(k_list_file[list]);
    if (!path.empty()) file_remove_regular(path.c_str());
}

MemBlock* mem_oldest(int list) {
    MemBlock* b = g_mem_newest[list];
    while (b && b->prev) b = b->prev;
    return b;
}

}  // namespace

void* mem_new(int32_t kind, size_t size, const char* label) {
    (void)label;  // names the use of the block for the reader; not stored
    if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto* b = static_cast<MemBlock*>(std::malloc(sizeof(MemBlock) + size));
    if (!b) return nullptr;
    int list = kind == 0 ? 0 : 1;
    b->prev = g_mem_newest[list];
    b->next = nullptr;
    if (!b->prev)
        mem_write_list_file(list, b);
    else
        b->prev->next = b;
    g_mem_newest[list] = b;
    b->marker = MEM_MAGIC + kind;
    b->size = static_cast<int32_t>(size);
    return b + 1;
}

void mem_free(void* p) {
    if (!p) return;
    MemBlock* b = static_cast<MemBlock*>(p) - 1;
    int list = mem_list_of_marker(b->marker);
    if (b->prev && b->next) {
        b->prev->next = b->next;
        b->next->prev = b->prev;
    } else if (b->prev) {
        b->prev->next = nullptr;
        g_mem_newest[list] = b->prev;
    } else if (b->next) {
        b->next->prev = nullptr;
        mem_write_list_file(list, b->next);
    } else {
        g_mem_newest[list] = nullptr;
        mem_delete_list_file(list);
    }
    std::free(b);
}

// The list file only tells whether the list is reported; the address in it is never followed,
// because a file left by an earlier (killed) process holds an address that means nothing here.
// The blocks are walked from this process's own list, oldest to newest. A list without its file
// (one that could not be created, as in a read-only folder) is passed over: its blocks stay
// held until the process ends.
void mem_report_leaks() {
    static const char* const heading[2] = {"MEMORY CLEANUP (DYNAMIC)", "MEMORY CLEANUP (STORAGE)"};
    for (int list : {1, 0}) {
        bool file_exists = false;
        const std::string path = engine_state_path(k_list_file[list]);
        if (FILE* f = path.empty() ? nullptr : data_file_open(path.c_str())) {
            file_exists = true;
            std::fclose(f);
        }
        if (!file_exists) continue;
        MemBlock* b = mem_oldest(list);
        log_line(heading[list]);
        while (b) {
            MemBlock* next = b->next;
            int32_t size = b->size;
            std::free(b);
            log_line_int("FREE ", size);
            b = next;
        }
        g_mem_newest[list] = nullptr;
    }
    mem_delete_list_file(1);
    mem_delete_list_file(0);
}

void mem_fill(void* p, size_t count, int32_t value) {
    std::memset(p, value & 0xFF, count);
}

// files.h -- file formats and safe file access: the PNG and WAV encoders, output files that are
// written whole or not at all, and input files opened only when they are regular files (relative
// to a folder that can be set). Used by the headless backend, the engine's list files, tarvik
// and the demo generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ---- Formats ---------------------------------------------------------------------------------
// Encodes width x height pixels of `channels` (1 = grey, 3 = red, green, blue, 4 = the same and
// alpha) bytes each, rows
// top first without gaps. Returns false when the size is empty or zlib fails.
bool png_encode(const uint8_t* pixels, int width, int height, int channels, std::string* png);
// The same file built a band of rows at a time: png_rows_begin (false for an empty size or when
// zlib fails), png_rows_add for the rows in order, and png_rows_finish, which releases the
// compressor and, when every row came and all went well, sets *png to the whole file. Only the
// compressed rows are held.
struct PngRows {
    void* stream = nullptr;  // the compressor
    std::string packed;      // compressed data, packed_size bytes of it used
    size_t packed_size = 0;
    int width = 0, height = 0, channels = 0, rows_done = 0;
    bool failed = false;
};
bool png_rows_begin(PngRows* p, int width, int height, int channels);
bool png_rows_add(PngRows* p, const uint8_t* rows, int count);
bool png_rows_finish(PngRows* p, std::string* png);

constexpr uint32_t WAV_HEADER_BYTES = 44;
// The largest data size a WAV header can state: whole 4-byte frames, with the RIFF size
// (36 + data) still fitting in 32 bits.
constexpr uint32_t WAV_DATA_MAX = 0xFFFFFFD8u;
// The header of a 44100 Hz 16-bit stereo PCM file holding data_bytes of samples (clipped to
// WAV_DATA_MAX: a longer recording keeps its samples under the largest sizes).
void wav_header(uint8_t header[WAV_HEADER_BYTES], uint64_t data_bytes);

// ---- Output ----------------------------------------------------------------------------------
// An output file being written. A regular target (or one that does not exist yet) is written to
// a fresh temporary beside it, created exclusively under a unique name (so a planted symlink or
// a second run never shares it), and renamed over the target only when complete: the target
// then holds one whole run's bytes. A device, FIFO or socket is written directly, never
// replaced. A directory is refused with EISDIR.
struct FileOut {
    std::FILE* file = nullptr;
    std::string path;       // the target
    std::string temp_path;  // empty when the target is written directly
    bool seekable = false;  // the header can be rewritten at the end (a regular temporary)
    int error = 0;          // errno of the first failure, 0 while all is well
};

// Opens out->file for the target `path`. False with out->error set when it cannot be created.
bool file_out_open(FileOut* out, const std::string& path);
// Closes the file and moves it into place. False with out->error set when any write, the close
// or the rename failed; the temporary is then removed and the target is left as it was.
bool file_out_finish(FileOut* out);
// Closes and removes the temporary without touching the target.
void file_out_abandon(FileOut* out);
// The whole of `bytes` as the file `path`, by file_out_open and file_out_finish. False with
// *error set (when error is not null) on failure.
bool file_write_whole(const std::string& path, const std::string& bytes, int* error = nullptr);

// A WAV stream: the header is written first and completed by wav_finish once the size is known.
// A target that cannot seek (a pipe or device) gets the largest sizes up front instead, as
// streaming readers expect.
bool wav_begin(FileOut* out);
bool wav_finish(FileOut* out, uint64_t data_bytes);

// ---- Input -----------------------------------------------------------------------------------
enum class FileKind { Missing, Regular, Directory, Other };

// The folder that file_kind and file_open_regular read relative paths from (absolute paths are
// taken as given): `dir` opened once, so it may lie deeper than a whole path can name (longer
// than PATH_MAX). Null: the working directory again. False with errno set, and the working
// directory in force, when `dir` cannot be opened as a folder.
bool file_read_dir_set(const char* dir);
// The kind of file `path` names, following symlinks; Missing when it cannot be looked at.
FileKind file_kind(const char* path);
// Opens `path` for reading ("rb") when it is a regular file. A FIFO, device or directory is never
// waited on: it is opened without blocking, looked at and closed again. Null otherwise, with
// *kind (when not null) saying what was found.
std::FILE* file_open_regular(const char* path, FileKind* kind = nullptr);
// Opens `path` for appending, creating a regular file when nothing is there. Null when the name
// holds anything else (a FIFO, device, directory or symlink), which is left as it is, unopened.
std::FILE* file_open_append_regular(const char* path);
// Deletes `path` when it is a regular file (or a symlink, which is removed itself); anything else
// found under the name is left alone. True when something was deleted.
bool file_remove_regular(const char* path);
// Why file_open_regular gave null, for a message: "is a directory", "not a regular file", or the
// system's text for errno (call it before anything else changes errno).
const char* file_open_error(FileKind kind);
// True when both paths name the same file: the same existing file (through any link or path
// spelling), or the same path once made absolute and normal when neither exists yet.
bool file_same(const std::string& a, const std::string& b);

// ---- Ownership -------------------------------------------------------------------------------
// A lock file that one program at a time holds, through the system's lock (which ends with the
// process, however it ends); the file is removed when the lock is given back.
enum class FileLockResult { Taken, HeldElsewhere, Unavailable };
struct FileLock {
    long long handle = -1;
    std::string path;
};
// Taken; HeldElsewhere when another process holds it; Unavailable when the file cannot be made
// or locked (a folder that cannot be written).
FileLockResult file_lock_take(FileLock* lock, const std::string& path);
// Gives a lock taken back and removes its file; nothing for one not taken.
void file_lock_release(FileLock* lock);
// The number of this process, for names of its own.
long long file_process_id();

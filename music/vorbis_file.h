// vorbis_file.h -- the file-style Vorbis interface the sample decoder uses: Tremor's own, or, with
// TARVIK_STB_VORBIS, the same small interface (open from callbacks, info, read 16-bit samples,
// clear) over the stb decoder, which builds wherever a C compiler does (the Windows build).
#pragma once

#if !TARVIK_STB_VORBIS

#include <tremor/ivorbisfile.h>

#else

#include <cstddef>
#include <cstdint>

// The decoder's error codes, with the same values as Tremor's.
enum {
    OV_EREAD = -128,
    OV_EFAULT = -129,
    OV_EIMPL = -130,
    OV_EINVAL = -131,
    OV_ENOTVORBIS = -132,
    OV_EBADHEADER = -133,
    OV_EVERSION = -134,
};

struct ov_callbacks {
    size_t (*read_func)(void* dest, size_t size, size_t count, void* source);
    int (*seek_func)(void* source, int64_t offset, int origin);
    int (*close_func)(void* source);
    long (*tell_func)(void* source);
};

struct vorbis_info {
    int version = 0;
    int channels = 0;
    long rate = 0;
};

struct stb_vorbis;

// One open stream: the whole source read into memory, and the decoder working on it.
struct OggVorbis_File {
    void* datasource = nullptr;
    ov_callbacks callbacks{};
    uint8_t* data = nullptr;  // the source's bytes, released by ov_clear
    size_t bytes = 0;
    stb_vorbis* decoder = nullptr;
    vorbis_info info;
};

// Reads the source through the callbacks up to its end and opens the stream; 0 or an OV_ code.
// `initial` bytes, when given, come before what the callbacks deliver.
int ov_open_callbacks(void* datasource, OggVorbis_File* vf, const char* initial, long ibytes,
                      ov_callbacks callbacks);
vorbis_info* ov_info(OggVorbis_File* vf, int link);
// Up to `length` bytes of signed 16-bit little-endian samples, channels interleaved; 0 at the
// end of the stream, an OV_ code on a decoder error.
long ov_read(OggVorbis_File* vf, char* buffer, int length, int* bitstream);
int ov_clear(OggVorbis_File* vf);

#endif

// extended_read.cpp -- the three readers of extended modules behind one call.
#include "authoring/extended_read.h"

#include <cstring>

#include "authoring/it_module.h"
#include "authoring/s3m_module.h"
#include "authoring/xm_module.h"

// Tells an S3M, XM or IT module by its signature and hands the bytes to that format's reader.
// extended_read asks extended_format_of first and turns away 0, then a format that
// extended_format_plays does not accept, so a reader is called only on bytes whose signature has
// matched.
int extended_format_of(const std::vector<uint8_t>& bytes) {
    if (s3m_is(bytes)) return EXTENDED_S3M;
    // The size is tested before memcmp, so a file shorter than the signature is not compared past
    // its end.
    if (bytes.size() >= 17 && std::memcmp(bytes.data(), "Extended Module: ", 17) == 0) return EXTENDED_XM;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "IMPM", 4) == 0) return EXTENDED_IT;
    return 0;
}

const char* extended_format_name(int format) {
    switch (format) {
    case EXTENDED_S3M: return "S3M";
    case EXTENDED_XM: return "XM";
    case EXTENDED_IT: return "IT";
    default: return "?";
    }
}

bool extended_format_plays(int format) { return format == EXTENDED_S3M || format == EXTENDED_XM; }

bool extended_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
                   std::string* refusal) {
    const int format = extended_format_of(bytes);
    if (format == 0) {
        *refusal = "is not an S3M, XM or IT module";
        return false;
    }
    // Both refusals return before `out` or `warnings` is touched.
    if (!extended_format_plays(format)) {
        *refusal = std::string("is an ") + extended_format_name(format) +
                   " module, which the album cannot play by its tracker's rules yet (S3M and XM modules convert)";
        return false;
    }
    switch (format) {
    case EXTENDED_XM: return xm_read(bytes, out, warnings, refusal);
    case EXTENDED_IT: return it_read(bytes, out, warnings, refusal);
    // S3M can be the default because 0 has already returned above.
    default: return s3m_read(bytes, out, warnings, refusal);
    }
}

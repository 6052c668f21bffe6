// tarvik_publish.cpp -- `tarvik publish ALBUM --web DIR | --windows FILE.zip`: an album folder
// made into something to hand out. --web writes the installable web app (the page and its
// runtime, the album's data with data/files.txt, the manifest and page title naming the album,
// icons drawn from its cover, the service worker whose cache is named after the files); --windows
// writes a zip with one top folder, named after the album, holding tinvale.exe, the album and a
// README.txt. The runtimes are the ones built beside this tarvik (build/web-runtime and
// build/windows in the source tree) or installed with it (share/tarvik/web; in the Windows
// package the web runtime and tinvale.exe lie beside tarvik.exe). The album is only read: an
// output in or around it is refused, and every output is made under a temporary name and renamed
// when complete.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "album/description.h"
#include "app/tarvik_commands.h"
#include "engine/state_dir.h"
#include "graphics/image.h"
#include "platform/files.h"
#include "platform/icon.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_exit_write = 1;
constexpr const char* k_default_title = "Tinvale #2";
// The files of the page's runtime, as the web build leaves them.
constexpr std::array<const char*, 5> k_web_runtime = {"index.html", "tinvale.js", "tinvale.wasm",
                                                      "manifest.webmanifest", "sw.js.in"};
// The site's own files, in the order the service worker's version hashes them (as
// platform/web/offline.cmake does); data/files.txt is hashed but not listed in the worker.
constexpr std::array<const char*, 8> k_site_files = {"index.html", "tinvale.js", "tinvale.wasm",
                                                     "manifest.webmanifest", "favicon.ico", "icon-180.png",
                                                     "icon-192.png", "icon-512.png"};
constexpr int k_icon_sizes[] = {180, 192, 512};

const char k_usage[] =
    "usage: tarvik publish ALBUM --web DIR\n"
    "       tarvik publish ALBUM --windows FILE.zip\n"
    "\n"
    "Makes the album folder ALBUM (its data/, and config.ini when there is one) into something to\n"
    "hand out; both options may be given together. ALBUM is only read.\n"
    "  --web DIR          the installable web app: the page and its program, the album's data,\n"
    "                     the manifest and page title with the album's title, icons made from\n"
    "                     the title page (data/back.jpg) and the service worker that keeps it\n"
    "                     all for use offline. DIR is made or replaced whole; an existing DIR\n"
    "                     must be empty or an earlier web app. Serve it from any web server.\n"
    "  --windows FILE.zip a zip with one folder named after the album: tinvale.exe, the album's\n"
    "                     data and README.txt\n"
    "  --help             show this text\n"
    "\n"
    "The album's title is the title= line of data/album.ini, else \"Tinvale #2\". Outputs inside\n"
    "ALBUM (or holding it) are refused; each is written under a temporary name and renamed when\n"
    "complete.\n"
    "\n"
    "Exit status: 0 written, 1 an output could not be written, 2 usage error, no album, an output\n"
    "in the album, or a runtime (the web page's or tinvale.exe) that is not there.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "tarvik publish: %s\n\n%s", message.c_str(), k_usage);
    return TARVIK_EXIT_USAGE;
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "tarvik publish: %s\n", message.c_str());
    return status;
}

// ---- Paths -------------------------------------------------------------------------------------

// The folder this program lies in, through any links; empty when it cannot be told.
std::string executable_dir() {
#ifdef _WIN32
    char self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return std::string();
    return fs::path(std::string(self, n)).parent_path().string();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
#endif
}

// The path made absolute, with links and "." / ".." resolved as far as it exists.
fs::path resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path, ec).lexically_normal() : p;
}

// True when `inner` is `outer` or lies in it.
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

bool has_files(const std::string& dir, const char* const* names, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (file_kind((dir + "/" + names[k]).c_str()) != FileKind::Regular) return false;
    return true;
}

// The page's runtime: beside a built tree's tarvik (build/release/../web-runtime), installed
// (bin/../share/tarvik/web) or in the Windows package (web\ beside tarvik.exe).
std::string find_web_runtime(std::vector<std::string>* looked) {
    const std::string self = executable_dir();
    if (self.empty()) return std::string();
    for (const char* rel : {"/../web-runtime", "/../share/tarvik/web", "/web"}) {
        const std::string dir = resolved(self + rel).string();
        looked->push_back(dir);
        if (has_files(dir, k_web_runtime.data(), k_web_runtime.size())) return dir;
    }
    return std::string();
}

// tinvale.exe: beside a built tree's tarvik (build/release/../windows, where ./windows builds it)
// or beside tarvik.exe in the Windows package.
std::string find_windows_runtime(std::vector<std::string>* looked) {
    const std::string self = executable_dir();
    if (self.empty()) return std::string();
    for (const char* rel : {"/../windows/tinvale.exe", "/tinvale.exe"}) {
        const std::string exe = resolved(self + rel).string();
        looked->push_back(exe);
        if (file_kind(exe.c_str()) == FileKind::Regular) return exe;
    }
    return std::string();
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// ---- Reading -----------------------------------------------------------------------------------

// The whole of a regular file (never waiting on a FIFO or device); false with *why.
bool read_whole(const std::string& path, std::string* bytes, std::string* why) {
    FileKind kind = FileKind::Missing;
    std::FILE* f = file_open_regular(path.c_str(), &kind);
    if (f == nullptr) {
        *why = path + ": " + file_open_error(kind);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) *why = path + ": read error";
    return ok;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The album's title as its description names it (data/album.ini, read as the album reads it),
// else the demo's. *described tells whether the description named one.
std::string album_title_of(const std::string& album, bool* described) {
    std::string text, why;
    const AlbumDescription d =
        read_whole(album + "/data/album.ini", &text, &why) ? album_description_parse(text) : AlbumDescription{};
    *described = !d.title.empty();
    return *described ? d.title : k_default_title;
}

struct DataFile {
    std::string name;
    std::string bytes;
};

// The regular files of ALBUM/data, by name in byte order (as the web build lists them); folders
// are passed over, anything else (a FIFO, a device) and names the page's list cannot carry are
// left out with a warning.
bool read_data(const std::string& album, std::vector<DataFile>* files, std::string* why) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(album + "/data", ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        *why = album + "/data: " + ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = album + "/data/" + name;
        const FileKind kind = file_kind(path.c_str());
        if (kind == FileKind::Directory) continue;
        if (kind != FileKind::Regular) {
            std::fprintf(stderr, "tarvik publish: warning: %s is not a regular file; left out\n", path.c_str());
            continue;
        }
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
            std::fprintf(stderr, "tarvik publish: warning: %s has a space or control character in its name; left out\n",
                         path.c_str());
            continue;
        }
        DataFile f{name, std::string()};
        if (!read_whole(path, &f.bytes, why)) return false;
        files->push_back(std::move(f));
    }
    return true;
}

// ---- The web app -------------------------------------------------------------------------------

// MD5 (RFC 1321) of bytes as 32 lower-case hex digits: the hash the web build's CMake script
// names the service worker's version by.
std::string md5_hex(const std::string& bytes) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::string m = bytes;
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    m.push_back(static_cast<char>(0x80));
    while (m.size() % 64 != 56) m.push_back('\0');
    for (int b = 0; b < 8; ++b) m.push_back(static_cast<char>(bits >> (8 * b)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(m.data() + block + 4 * i);
            w[i] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + k[i] + w[g];
            b += (x << r[i]) | (x >> (32 - r[i]));
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::string hex;
    for (uint32_t v : h)
        for (int b = 0; b < 4; ++b) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", (v >> (8 * b)) & 0xFF);
            hex += two;
        }
    return hex;
}

// The service worker from its template: @WEB_VERSION@ and @WEB_FILES@ filled as the web build's
// configure_file fills them. Any other @NAME@ the template may hold is an error rather than the
// empty text CMake would leave, so that a worker is never written half filled.
bool fill_worker(const std::string& tmpl, const std::string& version, const std::string& files, std::string* out,
                 std::string* why) {
    auto name_char = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
               c == '.' || c == '+' || c == '-';
    };
    out->clear();
    size_t pos = 0;
    while (pos < tmpl.size()) {
        const size_t at = tmpl.find('@', pos);
        if (at == std::string::npos) break;
        size_t end = at + 1;
        while (end < tmpl.size() && name_char(tmpl[end])) ++end;
        if (end == at + 1 || end >= tmpl.size() || tmpl[end] != '@') {
            out->append(tmpl, pos, end - pos);
            pos = end;
            continue;
        }
        const std::string name = tmpl.substr(at + 1, end - at - 1);
        out->append(tmpl, pos, at - pos);
        if (name == "WEB_VERSION") {
            *out += version;
        } else if (name == "WEB_FILES") {
            *out += files;
        } else {
            *why = "the service worker's template names @" + name + "@, which this tarvik does not fill";
            return false;
        }
        pos = end + 1;
    }
    out->append(tmpl, pos, std::string::npos);
    return true;
}

std::string html_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// The page's <title> holds the album's title.
void set_page_title(std::string* html, const std::string& title) {
    const size_t open = html->find("<title>");
    if (open == std::string::npos) return;
    const size_t start = open + 7, close = html->find("</title>", start);
    if (close == std::string::npos) return;
    html->replace(start, close - start, html_escaped(title));
}

// The string value of the top-level key `key` of the manifest replaced by `value` (a JSON
// string literal).
void set_manifest_string(std::string* json, const std::string& key, const std::string& value) {
    const size_t k = json->find("\"" + key + "\"");
    if (k == std::string::npos) return;
    size_t p = json->find_first_not_of(" \t\r\n", k + key.size() + 2);
    if (p == std::string::npos || (*json)[p] != ':') return;
    p = json->find_first_not_of(" \t\r\n", p + 1);
    if (p == std::string::npos || (*json)[p] != '"') return;
    size_t end = p + 1;
    while (end < json->size() && (*json)[end] != '"') end += (*json)[end] == '\\' ? 2 : 1;
    if (end >= json->size()) return;
    json->replace(p, end + 1 - p, value);
}

// A square icon of size x size from the picture: its centre square, averaged over the area
// each icon pixel covers (or sampled bilinearly where the icon is larger), as red, green, blue.
std::vector<uint8_t> icon_from_picture(const Image& img, int size) {
    const int side = std::min(img.width, img.height);
    const double x0 = (img.width - side) / 2.0, y0 = (img.height - side) / 2.0, step = double(side) / size;
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 3);
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        return double(img.pixels[(static_cast<size_t>(y) * img.width + x) * 3 + c]);
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double rgb[3] = {0, 0, 0};
            if (step <= 1.0) {
                const double sx = x0 + (x + 0.5) * step - 0.5, sy = y0 + (y + 0.5) * step - 0.5;
                const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                const double fx = sx - ix, fy = sy - iy;
                for (int c = 0; c < 3; ++c)
                    rgb[c] = (at(ix, iy, c) * (1 - fx) + at(ix + 1, iy, c) * fx) * (1 - fy) +
                             (at(ix, iy + 1, c) * (1 - fx) + at(ix + 1, iy + 1, c) * fx) * fy;
            } else {
                const double ax = x0 + x * step, bx = ax + step, ay = y0 + y * step, by = ay + step;
                double weight = 0;
                for (int sy = static_cast<int>(ay); sy < by; ++sy) {
                    const double wy = std::min<double>(sy + 1, by) - std::max<double>(sy, ay);
                    for (int sx = static_cast<int>(ax); sx < bx; ++sx) {
                        const double w = wy * (std::min<double>(sx + 1, bx) - std::max<double>(sx, ax));
                        if (w <= 0) continue;
                        for (int c = 0; c < 3; ++c) rgb[c] += at(sx, sy, c) * w;
                        weight += w;
                    }
                }
                for (double& v : rgb) v = weight > 0 ? v / weight : 0;
            }
            for (int c = 0; c < 3; ++c)
                out[(static_cast<size_t>(y) * size + x) * 3 + c] = static_cast<uint8_t>(std::clamp(rgb[c] + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

using Site = std::vector<std::pair<std::string, std::string>>;  // path in the site, bytes

// Raw deflate of the whole of `bytes` at a zlib level and memory level.
bool deflate_raw(const std::string& bytes, int level, int mem_level, std::string* out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out->resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    const int status = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

// The gzip form of `bytes` as the web build writes it: best compression, no file name, time 0,
// "unknown" system, so that one album always gives the same bytes.
bool gzip_bytes(const std::string& bytes, std::string* out) {
    std::string body;
    if (!deflate_raw(bytes, 9, 8, &body)) return false;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                     static_cast<uInt>(bytes.size())));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    *out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10) + body;
    for (uint32_t v : {crc, size})
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
    return true;
}

// The program's own icon at the sizes the page names.
void add_program_icons(Site* site) {
    site->emplace_back("favicon.ico", icon_ico());
    for (int size : k_icon_sizes) site->emplace_back("icon-" + std::to_string(size) + ".png", icon_png(size));
}

// The icons from the album's title page, or the program's own where it has none that decodes.
void add_icons(const std::string& album, Site* site) {
    Image* cover = image_load_jpeg((album + "/data/back.jpg").c_str(), 0);
    if (!image_drawable(cover)) {
        std::fprintf(stderr, "tarvik publish: warning: %s/data/back.jpg does not decode; the icons are the program's own\n",
                     album.c_str());
        if (cover != nullptr) image_free(cover);
        add_program_icons(site);
        return;
    }
    const std::vector<uint8_t> small = icon_from_picture(*cover, ICON_SIZE);
    uint32_t argb[ICON_SIZE * ICON_SIZE];
    for (int i = 0; i < ICON_SIZE * ICON_SIZE; ++i)
        argb[i] = 0xFF000000u | uint32_t(small[3 * i]) << 16 | uint32_t(small[3 * i + 1]) << 8 | small[3 * i + 2];
    site->emplace_back("favicon.ico", icon_ico_from(argb));
    for (int size : k_icon_sizes) {
        std::string png;
        png_encode(icon_from_picture(*cover, size).data(), size, size, 3, &png);
        site->emplace_back("icon-" + std::to_string(size) + ".png", png);
    }
    image_free(cover);
}

// The whole site in memory, in the order it is written.
bool build_site(const std::string& album, const std::string& runtime, const std::vector<DataFile>& data, Site* site,
                std::string* why) {
    bool described = false;
    const std::string title = album_title_of(album, &described);
    std::string html, js, wasm, manifest, worker;
    if (!read_whole(runtime + "/index.html", &html, why) || !read_whole(runtime + "/tinvale.js", &js, why) ||
        !read_whole(runtime + "/tinvale.wasm", &wasm, why) ||
        !read_whole(runtime + "/manifest.webmanifest", &manifest, why) || !read_whole(runtime + "/sw.js.in", &worker, why))
        return false;
    // Without a description the page is the demo album's, as the runtime has it.
    if (described) {
        set_page_title(&html, title);
        set_manifest_string(&manifest, "name", json_string(title));
        set_manifest_string(&manifest, "short_name", json_string(title));
        set_manifest_string(&manifest, "description", json_string(title + ", an interactive music album."));
    }
    site->emplace_back("index.html", html);
    site->emplace_back("tinvale.js", js);
    site->emplace_back("tinvale.wasm", wasm);
    site->emplace_back("manifest.webmanifest", manifest);
    // A described album's icons are its cover; the demo album keeps the program's own, small
    // enough that its first visit stays light.
    if (described)
        add_icons(album, site);
    else
        add_program_icons(site);

    // A file that gzip shrinks by an eighth or more also travels as NAME.gz, which the page
    // expands (the mask's bitmap above all); its line then names the packed copy and its size.
    std::string list;
    std::vector<std::pair<std::string, std::string>> packed_files;
    for (const DataFile& f : data) {
        list += f.name + " " + std::to_string(f.bytes.size());
        const bool taken = std::any_of(data.begin(), data.end(), [&](const DataFile& o) { return o.name == f.name + ".gz"; });
        std::string packed;
        if (!taken && gzip_bytes(f.bytes, &packed) && packed.size() * 8 <= f.bytes.size() * 7) {
            list += " " + f.name + ".gz " + std::to_string(packed.size());
            packed_files.emplace_back("data/" + f.name + ".gz", std::move(packed));
        }
        list += "\n";
    }
    site->emplace_back("data/files.txt", list);
    for (const DataFile& f : data) {
        site->emplace_back("data/" + f.name, f.bytes);
        for (auto& p : packed_files)
            if (p.first == "data/" + f.name + ".gz") site->emplace_back(p.first, p.second);
    }

    // The version: the MD5 of the site's files in their fixed order, then of data/files.txt and
    // of every file it lists, the hex digests one after another, hashed again; its first 16
    // digits. A changed file or another album gives another version, and so another cache.
    auto bytes_of = [&](const std::string& path) -> const std::string* {
        for (const auto& entry : *site)
            if (entry.first == path) return &entry.second;
        return nullptr;
    };
    std::string digests;
    for (const char* name : k_site_files)
        if (const std::string* b = bytes_of(name)) digests += md5_hex(*b);
    digests += md5_hex(list);
    for (const DataFile& f : data) digests += md5_hex(f.bytes);
    const std::string version = md5_hex(digests).substr(0, 16);
    std::string files = "\"./\"";
    for (const char* name : k_site_files) files += std::string(", \"") + name + "\"";
    std::string sw;
    if (!fill_worker(worker, version, files, &sw, why)) return false;
    site->emplace_back("sw.js", sw);
    return true;
}

// An existing DIR is replaced only when it is empty or a web app written before (its page, its
// program, its worker and its list of data); anything else is left alone.
bool replaceable_site(const std::string& dir) {
    std::error_code ec;
    if (fs::is_empty(dir, ec) && !ec) return true;
    const char* marks[] = {"index.html", "tinvale.wasm", "sw.js", "data/files.txt"};
    return has_files(dir, marks, 4);
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A fresh folder beside `target` under a name no other run uses (`target.part-PID-N`).
std::string make_temp_dir(const std::string& target, std::string* why) {
    static int counter = 0;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = target + ".part-" + std::to_string(pid) + "-" + std::to_string(counter++);
        std::error_code ec;
        if (fs::create_directory(temp, ec)) return temp;
        if (ec && ec != std::errc::file_exists) {
            *why = temp + ": " + ec.message();
            return std::string();
        }
    }
    *why = target + ": no free temporary name";
    return std::string();
}

int publish_web(const std::string& album, const std::string& dir_arg, const std::string& runtime,
                const std::vector<DataFile>& data) {
    std::string why;
    Site site;
    if (!build_site(album, runtime, data, &site, &why)) return fail(TARVIK_EXIT_USAGE, why);

    std::string dir = dir_arg;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const std::string temp = make_temp_dir(dir, &why);
    if (temp.empty()) return fail(k_exit_write, "cannot write " + why);
    std::error_code ec;
    fs::create_directory(temp + "/data", ec);
    for (const auto& [path, bytes] : site) {
        if (ec || !write_file(temp + "/" + path, bytes)) {
            const int error = errno;
            fs::remove_all(temp, ec);
            return fail(k_exit_write, "cannot write " + dir + "/" + path + ": " + std::strerror(error ? error : EIO));
        }
    }
    // Into place: an earlier site is moved aside first and removed once the new one stands.
    std::string old;
    if (fs::exists(dir, ec)) {
        old = make_temp_dir(dir + ".old", &why);
        if (!old.empty()) fs::remove(old, ec);
        if (old.empty() || (fs::rename(dir, old, ec), ec)) {
            const std::string reason = old.empty() ? why : ec.message();
            fs::remove_all(temp, ec);
            return fail(k_exit_write, "cannot replace " + dir + ": " + reason);
        }
    }
    fs::rename(temp, dir, ec);
    if (ec) {
        const std::string reason = ec.message();
        std::error_code ignored;
        if (!old.empty()) fs::rename(old, dir, ignored);
        fs::remove_all(temp, ignored);
        return fail(k_exit_write, "cannot write " + dir + ": " + reason);
    }
    if (!old.empty()) fs::remove_all(old, ec);
    std::fprintf(stderr, "tarvik publish: wrote the web app %s (%zu data files)\n", dir.c_str(), data.size());
    return 0;
}

// ---- The Windows zip ---------------------------------------------------------------------------

// The album's title as a folder name on Windows: the characters Windows refuses, control
// characters and bytes that are not UTF-8 become _, leading and trailing dots and spaces go, a device name gets a _ after
// it, and at most 100 bytes are kept (cut where a UTF-8 character starts).
std::string folder_name(const std::string& title) {
    std::string name;
    for (size_t i = 0; i < title.size();) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        // A UTF-8 sequence is kept whole (the zip flags its names as UTF-8); a stray byte is _.
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool whole = n > 0 && i + n <= title.size();
        for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(title[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            name += '_';
            ++i;
            continue;
        }
        if (n == 1) name += (c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c)) ? '_' : static_cast<char>(c);
        else name.append(title, i, n);
        i += n;
    }
    const size_t a = name.find_first_not_of(". ");
    name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(". ") - a + 1);
    if (name.size() > 100) {
        size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = trimmed(name.substr(0, cut));
    }
    if (name.empty()) return "Tinvale";
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const k_devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                            "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                            "LPT7", "LPT8", "LPT9"};
    for (const char* d : k_devices)
        if (stem == d) return name + "_";
    return name;
}

struct ZipEntry {
    std::string name;
    uint32_t crc = 0, packed = 0, size = 0, offset = 0;
    uint16_t method = 0;
    bool folder = false;
};

void put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v));
    s->push_back(static_cast<char>(v >> 8));
}
void put32(std::string* s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}


// A zip archive: local headers with the data, then the central directory. Names are UTF-8
// (flagged where they hold more than ASCII); every entry carries the same fixed time, so one
// album gives the same bytes on every run.
struct Zip {
    std::string bytes;
    std::vector<ZipEntry> entries;
};

constexpr uint16_t k_zip_time = 0, k_zip_date = (1 << 5) | 1;  // 1980-01-01 00:00, the earliest

uint16_t zip_flags(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ? 0x0800
                                                                                                               : 0;
}

bool zip_add(Zip* zip, const std::string& name, const std::string* data) {
    ZipEntry e;
    e.name = name;
    e.folder = data == nullptr;
    std::string packed;
    if (data != nullptr) {
        if (data->size() >= 0xFFFFFFFFu) return false;
        e.size = static_cast<uint32_t>(data->size());
        e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data->data()), static_cast<uInt>(data->size())));
        if (!deflate_raw(*data, Z_DEFAULT_COMPRESSION, 9, &packed)) return false;
        e.method = packed.size() < data->size() ? 8 : 0;
        if (e.method == 0) packed = *data;
        e.packed = static_cast<uint32_t>(packed.size());
    }
    if (zip->bytes.size() + packed.size() + name.size() + 30 >= 0xFFFFFFFFu) return false;
    e.offset = static_cast<uint32_t>(zip->bytes.size());
    std::string& b = zip->bytes;
    put32(&b, 0x04034b50);
    put16(&b, 20);  // version needed: deflate
    put16(&b, zip_flags(name));
    put16(&b, e.method);
    put16(&b, k_zip_time);
    put16(&b, k_zip_date);
    put32(&b, e.crc);
    put32(&b, e.packed);
    put32(&b, e.size);
    put16(&b, static_cast<uint32_t>(name.size()));
    put16(&b, 0);
    b += name;
    b += packed;
    zip->entries.push_back(e);
    return true;
}

void zip_finish(Zip* zip) {
    std::string& b = zip->bytes;
    const uint32_t start = static_cast<uint32_t>(b.size());
    for (const ZipEntry& e : zip->entries) {
        put32(&b, 0x02014b50);
        put16(&b, 20);  // made by: MS-DOS attributes, version 2.0
        put16(&b, 20);
        put16(&b, zip_flags(e.name));
        put16(&b, e.method);
        put16(&b, k_zip_time);
        put16(&b, k_zip_date);
        put32(&b, e.crc);
        put32(&b, e.packed);
        put32(&b, e.size);
        put16(&b, static_cast<uint32_t>(e.name.size()));
        put16(&b, 0);  // extra
        put16(&b, 0);  // comment
        put16(&b, 0);  // disk
        put16(&b, 0);  // internal attributes
        put32(&b, e.folder ? 0x10 : 0);  // the directory attribute
        put32(&b, e.offset);
        b += e.name;
    }
    const uint32_t size = static_cast<uint32_t>(b.size()) - start;
    put32(&b, 0x06054b50);
    put16(&b, 0);
    put16(&b, 0);
    put16(&b, static_cast<uint32_t>(zip->entries.size()));
    put16(&b, static_cast<uint32_t>(zip->entries.size()));
    put32(&b, size);
    put32(&b, start);
    put16(&b, 0);
}

std::string windows_readme(const std::string& title) {
    std::string text = title + "\r\n" + std::string(std::min<size_t>(title.size(), 72), '=') + "\r\n\r\n";
    text +=
        "An interactive music album. Start tinvale.exe in this folder (double-click it): it plays\r\n"
        "the album in data\\ beside it and writes log.txt here.\r\n"
        "\r\n"
        "Keys and mouse\r\n"
        "  left click on a song button   show that song's page\r\n"
        "  left click on the page        scroll the words\r\n"
        "  Page Up, Page Down, wheel     scroll the words\r\n"
        "  Alt+Enter or F11              fullscreen\r\n"
        "  Escape, or the close box      end the program\r\n"
        "\r\n"
        "tinvale.exe --help lists its options (--scale N for a larger window, --mute).\r\n";
    return text;
}

int publish_windows(const std::string& album, const std::string& zip_path, const std::string& exe,
                    const std::vector<DataFile>& data) {
    bool described = false;
    const std::string top = folder_name(album_title_of(album, &described)) + "/";
    std::string why, program, config;
    if (!read_whole(exe, &program, &why)) return fail(TARVIK_EXIT_USAGE, why);
    const bool has_config = file_kind((album + "/config.ini").c_str()) == FileKind::Regular;
    if (has_config && !read_whole(album + "/config.ini", &config, &why)) return fail(TARVIK_EXIT_USAGE, why);
    Zip zip;
    const std::string readme = windows_readme(album_title_of(album, &described));
    bool ok = zip_add(&zip, top, nullptr) && zip_add(&zip, top + "tinvale.exe", &program) &&
              zip_add(&zip, top + "README.txt", &readme) && (!has_config || zip_add(&zip, top + "config.ini", &config)) &&
              zip_add(&zip, top + "data/", nullptr);
    for (const DataFile& f : data) ok = ok && zip_add(&zip, top + "data/" + f.name, &f.bytes);
    if (!ok) return fail(k_exit_write, "cannot write " + zip_path + ": the album is too large for a zip");
    zip_finish(&zip);
    int error = 0;
    if (!file_write_whole(zip_path, zip.bytes, &error))
        return fail(k_exit_write, "cannot write " + zip_path + ": " + std::strerror(error));
    std::fprintf(stderr, "tarvik publish: wrote %s (folder %s, %zu bytes)\n", zip_path.c_str(), top.c_str(),
                 zip.bytes.size());
    return 0;
}

}  // namespace

int tarvik_publish(int argc, char** argv) {
    std::string album, web, windows;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(k_usage, stdout);
            return 0;
        }
        if (arg == "--web" || arg == "--windows") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage_error(arg + " needs a value");
            (arg == "--web" ? web : windows) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage_error("unknown option '" + arg + "'");
        } else if (album.empty() && !arg.empty()) {
            album = arg;
        } else {
            return usage_error("one album folder only");
        }
    }
    if (album.empty()) return usage_error("no album folder given");
    if (web.empty() && windows.empty()) return usage_error("nothing to publish: give --web DIR or --windows FILE.zip");
    if (file_kind((album + "/data").c_str()) != FileKind::Directory)
        return fail(TARVIK_EXIT_USAGE, album + " is not an album folder: it has no data/ folder");
    engine_state_dir_set(nullptr);  // the picture loader's memory list files: none

    // An output never goes into the album, nor replaces a folder holding it.
    const fs::path album_path = resolved(album);
    for (const std::string* out : {&web, &windows}) {
        if (out->empty()) continue;
        const fs::path p = resolved(*out);
        if (within(p, album_path))
            return fail(TARVIK_EXIT_USAGE, *out + " lies in the album " + album + ": give an output outside it");
        if (out == &web && within(album_path, p))
            return fail(TARVIK_EXIT_USAGE, *out + " holds the album " + album + ": give an output outside it");
    }
    if (!windows.empty() && file_kind(windows.c_str()) == FileKind::Directory)
        return fail(TARVIK_EXIT_USAGE, windows + " is a folder: give the zip file's name");

    std::string web_runtime, windows_exe;
    if (!web.empty()) {
        std::vector<std::string> looked;
        web_runtime = find_web_runtime(&looked);
        if (web_runtime.empty())
            return fail(TARVIK_EXIT_USAGE, "the web page's runtime is not here (looked in " + joined(looked) +
                                               "); build it with ./web in Tarvik's source tree, or install the tinvale package");
        const fs::path p = resolved(web);
        if (within(resolved(web_runtime), p))
            return fail(TARVIK_EXIT_USAGE, web + " holds the web page's runtime: give another folder");
        if (file_kind(web.c_str()) != FileKind::Missing &&
            (file_kind(web.c_str()) != FileKind::Directory || !replaceable_site(web)))
            return fail(TARVIK_EXIT_USAGE, web + " exists and is not a web app written before: give a new or empty folder");
    }
    if (!windows.empty()) {
        std::vector<std::string> looked;
        windows_exe = find_windows_runtime(&looked);
        if (windows_exe.empty())
            return fail(TARVIK_EXIT_USAGE, "the Windows program tinvale.exe is not here (looked for " + joined(looked) +
                                               "); build it with ./windows in Tarvik's source tree, or use the tarvik.exe of the Windows package");
    }

    std::vector<DataFile> data;
    std::string why;
    if (!read_data(album, &data, &why)) return fail(TARVIK_EXIT_USAGE, why);
    if (!web.empty()) {
        const int status = publish_web(album, web, web_runtime, data);
        if (status != 0) return status;
    }
    if (!windows.empty()) return publish_windows(album, windows, windows_exe, data);
    return 0;
}

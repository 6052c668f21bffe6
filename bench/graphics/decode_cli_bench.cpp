// decode_cli_bench.cpp -- whole-process CPU of `tarvik decode IN -o OUT.ppm` beside
// `djpeg -dct fast -nosmooth -ppm` (the peer's fast mode, the same output format) on 3-megapixel
// baseline pictures: user + system time and page faults of each child from wait4, the two
// commands taking turns so that a change of load on the machine meets both.
//
//     bench_decode_cli [--runs N] [--tarvik PATH] [--djpeg PATH]
//
// Prints per picture the median and the least CPU milliseconds of each command over N runs
// (40), the median page faults, and tarvik's CPU as a multiple of djpeg's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/graphics/photo.h"

namespace {

struct Usage {
    double cpu_ms = 0;
    long faults = 0;
};

// Runs argv with standard output and error discarded; exits the benchmark when it fails.
Usage run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_decode_cli: '%s' failed\n", args[0].c_str());
        std::exit(1);
    }
    Usage u;
    u.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    u.faults = ru.ru_minflt + ru.ru_majflt;
    return u;
}

struct Series {
    std::vector<double> cpu;
    std::vector<long> faults;
    double median() const {
        std::vector<double> v = cpu;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double least() const { return *std::min_element(cpu.begin(), cpu.end()); }
    long median_faults() const {
        std::vector<long> v = faults;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 40;
    std::string tarvik = TARVIK_TARVIK, djpeg = "djpeg";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--tarvik")
            tarvik = argv[i + 1];
        else if (a == "--djpeg")
            djpeg = argv[i + 1];
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_decode_cli.XXXXXX";
    std::vector<char> dir_buf(dir_pattern.begin(), dir_pattern.end());
    dir_buf.push_back('\0');
    if (!mkdtemp(dir_buf.data())) {
        std::perror("bench_decode_cli: mkdtemp");
        return 1;
    }
    const std::string dir = dir_buf.data();

    struct Case {
        const char* name;
        int quality;
        bool subsample;
    };
    const Case cases[] = {{"2048x1536 q75 4:2:0", 75, true}, {"2048x1536 q95 4:2:0", 95, true}, {"2048x1536 q75 4:4:4", 75, false}};
    std::printf("%d runs each, taking turns; CPU = user + system of the whole process\n\n", runs);
    std::printf("| picture | tarvik ms (median / least) | djpeg ms (median / least) | page faults tarvik / djpeg | tarvik / djpeg (median) |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Case& c : cases) {
        const std::string in = dir + "/in.jpg";
        const std::vector<uint8_t> jpeg = photo_jpeg(2048, 1536, c.quality, c.subsample);
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_decode_cli: cannot write %s\n", in.c_str());
            return 1;
        }
        const std::vector<std::string> ours = {tarvik, "decode", in, "-o", dir + "/tarvik.ppm"};
        const std::vector<std::string> peer = {djpeg, "-dct", "fast", "-nosmooth", "-ppm", "-outfile", dir + "/djpeg.ppm", in};
        run_child(ours);  // both once first, so that neither pays for a cold cache alone
        run_child(peer);
        Series a, b;
        for (int r = 0; r < runs; ++r) {
            const Usage ua = run_child(ours), ub = run_child(peer);
            a.cpu.push_back(ua.cpu_ms);
            a.faults.push_back(ua.faults);
            b.cpu.push_back(ub.cpu_ms);
            b.faults.push_back(ub.faults);
        }
        std::printf("| %s | %.1f / %.1f | %.1f / %.1f | %ld / %ld | %.2f |\n", c.name, a.median(), a.least(), b.median(),
                    b.least(), a.median_faults(), b.median_faults(), a.median() / b.median());
        std::fflush(stdout);
    }
    for (const char* name : {"/in.jpg", "/tarvik.ppm", "/djpeg.ppm"}) unlink((dir + name).c_str());
    rmdir(dir.c_str());
    return 0;
}

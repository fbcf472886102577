// replay.cpp — runs every file of the given corpus directories (or the given files) once
// through the fuzz entry point linked with it; a fault shows as a crash or sanitizer report.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool readfile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(argv[i]);
            continue;
        }
        DIR* d = opendir(argv[i]);
        if (d == nullptr) return 1;
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(std::string(argv[i]) + "/" + e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        files.insert(files.end(), names.begin(), names.end());
    }
    // Absolute names: an entry point may change its working directory.
    for (std::string& f : files) {
        char* full = realpath(f.c_str(), nullptr);
        if (full == nullptr) {
            fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 1;
        }
        f = full;
        free(full);
    }
    std::vector<uint8_t> data;
    for (const std::string& f : files) {
        if (!readfile(f, data)) {
            fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 1;
        }
        fprintf(stderr, "replay: %s (%zu bytes)\n", f.c_str(), data.size());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    fprintf(stderr, "replay: %zu inputs ran\n", files.size());
    return 0;
}

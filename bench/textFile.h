#pragma once
// The benchmark tools' output files: text appended to a buffer that goes to
// the file each time it passes 1 MiB.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

struct TextFile {
    std::FILE* file = nullptr;
    std::string text;

    explicit TextFile(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
        if (!file) {
            std::perror(path.c_str());
            std::exit(1);
        }
        text.reserve((1 << 20) + 256);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile() {
        flush();
        std::fclose(file);
    }
    void flush() {
        std::fwrite(text.data(), 1, text.size(), file);
        text.clear();
    }
    TextFile& operator<<(std::string_view s) {
        text += s;
        if (text.size() >= (1 << 20)) flush();
        return *this;
    }
    TextFile& operator<<(char c) { return *this << std::string_view(&c, 1); }
    TextFile& operator<<(long v) {
        char buf[32];
        return *this << std::string_view(buf, std::to_chars(buf, std::end(buf), v).ptr - buf);
    }
    TextFile& operator<<(int v) { return *this << static_cast<long>(v); }
    // Shortest text that reads back as v exactly.
    TextFile& operator<<(double v) {
        char buf[64];
        return *this << std::string_view(buf, std::to_chars(buf, std::end(buf), v).ptr - buf);
    }
};

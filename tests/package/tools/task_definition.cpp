// task_definition PROGRAM_PATH OUT_FILE: writes the boot task's definition
// for the program at PROGRAM_PATH (UTF-8) into OUT_FILE, as the helper hands
// it to Task Scheduler, for package_task_definition_test.py to parse. Exit
// 1 when the definition refuses the path, 2 on wrong arguments or bad UTF-8.
#include <cstdio>
#include <string>

#include "installer/task/boot_task.h"

namespace {

// Strict UTF-8 to UTF-16: false on a malformed, overlong or surrogate
// sequence, so a test never hands over something the shell did not mean.
bool Utf16Of(const std::string& in, std::u16string* out) {
    for (size_t i = 0; i < in.size();) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
        if (length == 0 || lead > 0xF4 || i + length > in.size()) return false;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        if (point >= 0x10000) {
            point -= 0x10000;
            *out += static_cast<char16_t>(0xD800 + (point >> 10));
            *out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            *out += static_cast<char16_t>(point);
        }
        i += length;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::u16string path;
    if (argc != 3 || !Utf16Of(argv[1], &path)) {
        std::fprintf(stderr, "usage: task_definition PROGRAM_PATH OUT_FILE (UTF-8)\n");
        return 2;
    }
    const std::string definition = boot_task::TaskDefinition(path);
    if (definition.empty()) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 2;
    const bool written =
        std::fwrite(definition.data(), 1, definition.size(), out) == definition.size();
    return std::fclose(out) == 0 && written ? 0 : 2;
}

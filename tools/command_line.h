// Command-line pieces the tools share: strict numbers, and mistakes told in one line that
// names the option, followed by a hint at --help.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tools {

class CommandLine {
public:
    // `usage` is the usage line without its "usage: " (the program's name and arguments).
    CommandLine(const char* program, const char* usage) : program_(program), usage_(usage) {}

    // A mistake in the arguments: the line, the usage line and the hint on standard error.
    // Returns 2, the exit status of a usage mistake.
    int mistake(const std::string& line) const {
        std::fprintf(stderr, "%s: %s\nusage: %s (%s --help describes the options)\n", program_, line.c_str(), usage_,
                     program_);
        return 2;
    }

    // The whole text as a number from min to max (base 0 also takes 0x and 0 prefixes).
    // False, with the mistake told, for anything else.
    bool number(const std::string& option, const std::string& text, long min, long max, long& out, int base = 10) const {
        if (text.empty()) {
            mistake(option + ": a number is missing");
            return false;
        }
        const char first = text[0];
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, base);
        if (!(first == '-' || first == '+' || (first >= '0' && first <= '9')) || *end != '\0') {
            mistake(option + ": not a number: " + text);
            return false;
        }
        if (errno == ERANGE || value < min || value > max) {
            const std::string range =
                max == LONG_MAX ? "at least " + std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
            mistake(option + ": out of range (" + range + "): " + text);
            return false;
        }
        out = value;
        return true;
    }

    // A comma-separated list of such numbers; the empty text is the empty list.
    bool numbers(const std::string& option, const std::string& text, long min, long max, std::vector<long>& out,
                 int base = 10) const {
        out.clear();
        if (text.empty()) return true;
        for (size_t start = 0;;) {
            const size_t comma = text.find(',', start);
            long v = 0;
            if (!number(option, text.substr(start, comma - start), min, max, v, base)) return false;
            out.push_back(v);
            if (comma == std::string::npos) return true;
            start = comma + 1;
        }
    }

    const char* program() const { return program_; }

private:
    const char* program_;
    const char* usage_;
};

}  // namespace tools

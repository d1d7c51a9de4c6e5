/*
 * Turns the command line into an Options and refuses combinations that make no sense. parseOptions
 * goes through the arguments once from left to right, storing values as it meets them, and checks
 * how they fit together only after the last one, so the order of options does not matter there.
 * Times go through parseTime and are printed back by timeText. framePath relies on the pattern
 * check made here, so a pattern must pass parseOptions before it is used to name frames.
 */
#include "options.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "video_export.h"

namespace remotevideo::replay {

namespace {

const char kUsageLine[] = "remotevideo-replay RECORDING [options]";
// The defaults and limits named in this text are typed by hand; change them together with the code
// that sets them.
const char kUsage[] =
    "usage: remotevideo-replay RECORDING [options]\n"
    "  RECORDING         the recorded file; - for standard input, which may be a pipe\n"
    "  --list            one line a record: index, time (with the index file), offset, size, encoding,\n"
    "                    rectangle, cursor mode, decoded, full frame\n"
    "  --png PATTERN     write frames as PNG files; a pattern with %d (or %05d and the like) takes the\n"
    "                    frame's index, without one only the last frame is written\n"
    "  --every N         with --png: every Nth frame (default 1)\n"
    "  --from A --to B   with --png or --video: only frames A to B, each a record number (from 0) or,\n"
    "                    with the index file, a time such as 1:30.5, 90.5s or 0:05\n"
    "  --at TIME         with --png: the picture on the screen at TIME, decoded from the full frame\n"
    "                    before it (needs the index file)\n"
    "  --last            with --png: only the last frame\n"
    "  --video FILE      an ordinary video: H.264 in .mp4 or .mov, VP9 in .webm or .mkv, each frame held\n"
    "                    for as long as it was on the screen\n"
    "  --fps N           the video's most frames per second (default 30), its frame rate without the\n"
    "                    index file; also how long the last frame is held. Small changes (together\n"
    "                    under 1 % of the screen) that follow each other make at most 5 frames a second\n"
    "  --quality N       the video's constant-quality setting, lower is better (default: H.264 20, VP9 30)\n"
    "  --raw FILE        the last frame buffer as the codec wrote it (row stride x height bytes)\n"
    "  --frames N        read only the first N records\n"
    "  --quiet           no progress line (shown only on a terminal)\n"
    "  --help            this text\n"
    "  --version         the program's version\n"
    "The index file is the recording's name with .idx added, which the library writes beside it.\n";

// A time as [[H:]M:]S[.fraction] or S[.fraction]s, in seconds; nullopt when it is none.
std::optional<double> parseTime(std::string text) {
    // Takes fields from the left, multiplying the sum by 60 before adding the next: 1:02:03 gives
    // 1, then 62, then 3723 seconds. One trailing s is dropped first, so 90.5s and 90.5 are the
    // same.
    if (!text.empty() && text.back() == 's') text.pop_back();
    if (text.empty()) return std::nullopt;
    double seconds = 0;
    size_t start = 0;
    for (int field = 0;; ++field) {
        const size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const bool lastField = colon == std::string::npos;
        // Every field is digits; only the seconds take a fraction.
        size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        // Each field must start with a digit and there are at most three, so an empty field as in
        // 1::2 or a fourth one is refused.
        if (digits == 0 || field > 2) return std::nullopt;
        // What follows the digits must be a point and at least one more digit, in the last field:
        // 90. and 1.5:00 are refused. This also keeps signs, exponents and hexadecimal forms from
        // reaching strtod.
        if (digits < part.size()) {
            if (!lastField || part[digits] != '.' || part.size() == digits + 1 ||
                part.find_first_not_of("0123456789", digits + 1) != std::string::npos) {
                return std::nullopt;
            }
        }
        const double value = std::strtod(part.c_str(), nullptr);
        // The first field has no such limit: 90:00 is ninety minutes, while 1:75 is no time.
        if (field > 0 && value >= 60) return std::nullopt;  // the minutes and seconds after a colon
        seconds = seconds * 60 + value;
        if (lastField) return seconds;
        start = colon + 1;
    }
}

}  // namespace

std::string timeText(double seconds) {
    // Rounding to milliseconds before splitting lets the carry run through: 59.9996 becomes 60000
    // ms and prints as 1:00.000, not 0:60.000.
    const long long millis = std::llround(seconds * 1000);
    const long long s = millis / 1000;
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, millis % 1000);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", s / 60, s % 60, millis % 1000);
    }
    return text;
}

namespace {

// A time for an option, or false with the mistake told.
bool timeOption(const tools::CommandLine& cl, const std::string& option, const std::string& text, double& out) {
    // On a mistake out keeps its value.
    const std::optional<double> t = parseTime(text);
    if (!t) {
        cl.mistake(option + ": not a time: " + text + " (a time is like 1:30.5, 90.5s or 0:05)");
        return false;
    }
    out = *t;
    return true;
}

// A record number, or a time when it has a colon, a point or an s.
bool recordOrTime(const tools::CommandLine& cl, const std::string& option, const std::string& text, long& record,
                  std::optional<double>& time) {
    // A bare 90 is record 90, while 90s is ninety seconds. Only one of record and time is written,
    // and a set time is how the caller knows which form was given.
    if (text.find_first_of(":.s") == std::string::npos) return cl.number(option, text, 0, LONG_MAX, record);
    double t = 0;
    if (!timeOption(cl, option, text, t)) return false;
    time = t;
    return true;
}

// The pattern takes one decimal conversion of the frame index, or none.
bool validPattern(const std::string& p, bool& numbered) {
    // framePath hands the pattern to snprintf as its format, so everything but a single % with
    // optional digits and a d must be refused here. f%05d.png passes; %s, %d-%d and 100%% do not.
    const size_t at = p.find('%');
    numbered = at != std::string::npos;
    if (!numbered) return true;
    size_t i = at + 1;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    return i < p.size() && p[i] == 'd' && p.find('%', i) == std::string::npos;
}

}  // namespace

// The pattern's one conversion, if any (validPattern), becomes %...ld: the index is a long.
std::string framePath(const std::string& pattern, long index) {
    const size_t at = pattern.find('%');
    if (at == std::string::npos) return pattern;
    std::string format = pattern;
    // Searching from the % passes over a d earlier in the name: video%05d.png becomes
    // video%05ld.png, and index 7 gives video00007.png. validPattern guarantees that only digits
    // stand between the % and its d.
    format.insert(format.find('d', at), 1, 'l');
    char path[4096];
    std::snprintf(path, sizeof path, format.c_str(), index);
    return path;
}

// Returns -1 when the run should go on, otherwise the program's exit status. --help and --version
// end the parse on the spot, so a mistake before them is told first and one after them is never
// seen. Of a repeated option that takes a value, the later one overwrites the earlier.
int parseOptions(int argc, char** argv, Options& o) {
    bool& numbered = o.numbered;
    const tools::CommandLine cl("remotevideo-replay", kUsageLine);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The option's value, or false with the mistake told.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return cl.mistake(a + " needs a value"), false;
            // Stepping i consumes the value, so the loop does not read it as an option, even when
            // it starts with a dash.
            out = argv[++i];
            return true;
        };
        std::string v;
        // The number is parsed only if there was a value, so a missing one gives a single message.
        auto number = [&](long min, long& out) { return value(v) && cl.number(a, v, min, LONG_MAX, out); };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("remotevideo-replay %s\n", RV_VERSION);
            return 0;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--png") {
            ok = value(o.png);
        } else if (a == "--raw") {
            ok = value(o.raw);
        } else if (a == "--every") {
            ok = number(1, o.every);
        } else if (a == "--from") {
            ok = value(v) && recordOrTime(cl, a, v, o.from, o.fromTime);
        } else if (a == "--to") {
            ok = value(v) && recordOrTime(cl, a, v, o.to, o.toTime);
        } else if (a == "--at") {
            double t = 0;
            ok = value(v) && timeOption(cl, a, v, t);
            o.at = t;
        } else if (a == "--video") {
            ok = value(o.video);
        } else if (a == "--fps") {
            ok = value(v) && cl.number(a, v, 1, 1000, o.fps);
        } else if (a == "--quality") {
            ok = value(v) && cl.number(a, v, 0, 63, o.quality);
        } else if (a == "--frames") {
            ok = number(0, o.limit);
        } else if (a == "--last") {
            o.last = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone dash does not get here: it is taken as the recording's name, meaning standard
            // input.
            return cl.mistake("unknown option " + a);
        } else if (!o.recording.empty()) {
            return cl.mistake("one recording at a time: " + o.recording + " and " + a);
        } else {
            o.recording = a;
        }
        // The helper that failed has already told the mistake, so only the status is left to
        // return.
        if (!ok) return 2;
    }
    if (o.recording.empty()) return cl.mistake("no recording named");
    // Also sets o.numbered through the reference. Without --png the empty pattern passes as
    // unnumbered.
    if (!validPattern(o.png, numbered)) return cl.mistake("--png takes one %d conversion at most: " + o.png);
    // A negative o.to stands for no end. Record numbers are compared only when neither limit is a
    // time, because a record and a time cannot be set against each other without the index.
    if (o.to >= 0 && o.from > o.to && !o.fromTime && !o.toTime) {
        return cl.mistake("--from " + std::to_string(o.from) + " is after --to " + std::to_string(o.to));
    }
    if (o.fromTime && o.toTime && *o.fromTime > *o.toTime) {
        return cl.mistake("--from " + timeText(*o.fromTime) + " is after --to " + timeText(*o.toTime));
    }
    if (o.at && o.png.empty()) return cl.mistake("--at needs --png FILE, the picture to write");
    // A --from of 0 sets no lower limit, so it does not clash with --at.
    if (o.at && (o.fromTime || o.toTime || o.from != 0 || o.to >= 0))
        return cl.mistake("--at goes with neither --from nor --to");
    if (o.at && !o.video.empty()) return cl.mistake("--at writes a picture, not a video");
    // Checked by name here, so that an unusable format is refused before the run starts.
    if (!o.video.empty() && !VideoExport::knownFormat(o.video)) {
        return cl.mistake("--video: no video format of this name: " + o.video + " (" + VideoExport::knownFormats() + ")");
    }
    // Negative, so that main can tell it from an exit status, 0 included.
    return -1;
}

}  // namespace remotevideo::replay

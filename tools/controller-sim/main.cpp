// controller-sim: a stand-in for the management controller, listening on the loopback addresses.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "command_line.h"
#include "controller_sim.h"
#include "picture.h"
#include "video/encodings.h"

namespace {

const char kUsageLine[] = "controller-sim [options]";
const char kUsage[] =
    "usage: controller-sim [options]\n"
    "  --port N             listen on port N (default 0: a free port, printed)\n"
    "  --listen ADDR        listen on this numeric address; repeat for several (default: 127.0.0.1\n"
    "                       and, where the machine has it, ::1)\n"
    "  --protocol-version TEXT  version text sent first (default \"RFB 003.008\\n\"; \\n is a newline;\n"
    "                       the older name --version TEXT still works)\n"
    "  --security LIST      offered security types, comma-separated (default 16; empty: none)\n"
    "  --user NAME          accepted user name (default: any)\n"
    "  --password-env VAR   accepted password, read from environment variable VAR (default: any)\n"
    "  --refuse REASON      refuse every login with this reason\n"
    "  --config-type N      viewer configuration value (default 2)\n"
    "  --config-bytes LIST  four viewer configuration bytes, comma-separated (default 1,0,0,0)\n"
    "  --size WxH[,WxH...]  screen size; with several, --resize-every cycles through them (default 1024x768)\n"
    "  --resize-every N     change to the next size after every N frames (default 0: never)\n"
    "  --cursor-mode N      cursor mode announced in updates (default 0; 1: cursor messages)\n"
    "  --scene-rate N       scene steps a second; incremental requests wait for a step (default 60; 0: none)\n"
    "  --encoding 87|88|89  video encoding of the updates (default 87)\n"
    "  --subsampling 444|420  chroma sub-sampling of encoding-87 frames (default 444)\n"
    "  --quality L,C        luma and chroma quality selectors, 0 to 11 (default 4,4; 88 takes L up to 7)\n"
    "  --depth 8|16         bits per pixel of encoding-89 frames (default 16)\n"
    "  --console-busy       encoding 89: answer every update request with the 1x1 rectangle\n"
    "                       that says another viewer holds the console\n"
    "  --background FILE    PNG picture for the desktop background\n"
    "  --input-log FILE     describe every input message received in FILE, a line each\n"
    "  --encipher-pointer   status replies ask for enciphered pointer events\n"
    "  --stall-after N      leave update requests unanswered after N frames\n"
    "  --merge-requests     answer the update requests that arrived together with one update\n"
    "  --record FILE        append every framebuffer update sent to FILE\n"
    "  --scene-dump FILE    write the picture of each frame sent to FILE (PNG; %d: the frame's number)\n"
    "  --help               this text\n"
    "  --version            the program's version\n";

// WxH[,WxH...], each side a whole number from 1 to 4096.
bool parseSizes(const std::string& list, sim::SimOptions& o) {
    // Emptied first, so a repeated --size replaces the earlier list instead of adding to it.
    o.resolutions.clear();
    std::stringstream in(list);
    std::string item;
    auto side = [](const std::string& t, unsigned long& v) {
        // Checked before the conversion because std::stoul throws on text without a number and
        // would accept a sign or trailing letters. Four digits are enough for 4096; "0640" passes
        // as 640, but "00640" is refused.
        if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::stoul(t);
        return v >= 1 && v <= 4096;
    };
    while (std::getline(in, item, ',')) {
        const size_t x = item.find('x');
        unsigned long w = 0;
        unsigned long h = 0;
        // The split is at the first 'x', so "640x480x2" leaves "480x2" as the height, which fails
        // the digit test.
        if (x == std::string::npos || !side(item.substr(0, x), w) || !side(item.substr(x + 1), h)) return false;
        o.resolutions.emplace_back(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    }
    // std::getline yields no last empty item for "640x480,", so the trailing comma is looked for
    // here. An empty list has left no resolutions, and the first test then keeps back() from being
    // called on an empty string.
    if (o.resolutions.empty() || list.back() == ',') return false;
    // The first size is the one a session starts with and the one the handshake announces.
    o.width = o.resolutions.front().first;
    o.height = o.resolutions.front().second;
    return true;
}

// Turns a backslash followed by 'n' into a newline and copies everything else, a lone backslash at
// the end included. The default version text typed on a command line has 13 characters and becomes
// the 12 that the handshake's field holds.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Reads the options into `o` and `port`. Returns -1 to go on, else the exit status.
int parse(int argc, char** argv, sim::SimOptions& o, long& port) {
    const tools::CommandLine cl("controller-sim", kUsageLine);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        // The option's value, or false with the mistake told.
        auto value = [&]() {
            // The comma operator drops the status that mistake() returns and yields false; the
            // caller then returns 2.
            if (i + 1 >= argc) return cl.mistake(a + " needs a value"), false;
            // Advancing `i` consumes the argument, whatever it looks like: in "--user --port" the
            // name becomes "--port".
            v = argv[++i];
            return true;
        };
        long n = 0;
        std::vector<long> list;
        // An int-sized number in range, straight into its field.
        auto intValue = [&](long min, long max, auto& field) {
            // The field is written only when a value was there and passed the range check, so a
            // mistake leaves the default in place. The callers' ranges must fit the field's type,
            // since the cast does not check.
            if (!value() || !cl.number(a, v, min, max, n)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
        // Options that take no value never touch this, so it has to start as true.
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version" && (i + 1 >= argc || argv[i + 1][0] == '-')) {
            // Reached when nothing follows --version or the next argument begins with a dash. A
            // version text that itself begins with a dash therefore needs --protocol-version.
            std::printf("controller-sim %s\n", RV_VERSION);
            return 0;
        } else if (a == "--listen") {
            if ((ok = value())) o.listen.push_back(v);
        } else if (a == "--port") {
            // The limit of 65535 is what lets main() narrow the port to 16 bits without loss.
            ok = value() && cl.number(a, v, 0, 65535, port);
        } else if (a == "--protocol-version" || a == "--version") {
            // --version with a text after it is the older name of --protocol-version.
            if ((ok = value())) o.versionText = unescape(v);
        } else if (a == "--security") {
            ok = value() && cl.numbers(a, v, 0, 255, list, 0);
            // Each number was limited to 0 to 255, so it fits the single byte it is sent as.
            if (ok) o.securityTypes.assign(list.begin(), list.end());
        } else if (a == "--user") {
            if ((ok = value())) o.user = v;
        } else if (a == "--password-env") {
            if (!value()) return 2;
            // Only the variable's name stands on the command line, which keeps the password itself
            // out of the process list. An unset variable is a mistake, because going on without a
            // password would accept any.
            const char* p = std::getenv(v.c_str());
            if (p == nullptr) {
                std::fprintf(stderr, "controller-sim: environment variable %s is not set\n", v.c_str());
                return 2;
            }
            o.password = p;
        } else if (a == "--refuse") {
            if ((ok = value())) {
                // A flag of its own, so that every login is refused whatever --user and
                // --password-env say.
                o.refuseAll = true;
                o.refuseReason = v;
            }
        } else if (a == "--config-type") {
            // Negative values are allowed: the handshake sends the number as 32 unsigned bits, so
            // -1 goes out as four bytes of 0xff.
            ok = value() && cl.number(a, v, INT32_MIN, INT32_MAX, n, 0);
            if (ok) o.viewerConfigType = static_cast<int32_t>(n);
        } else if (a == "--config-bytes") {
            ok = value() && cl.numbers(a, v, 0, 255, list, 0);
            // std::copy does not check the size of its target, so the count must be settled before
            // it runs.
            if (ok && list.size() != 4) return cl.mistake("--config-bytes needs four values: " + v);
            if (ok) std::copy(list.begin(), list.end(), o.viewerConfigBytes.begin());
        } else if (a == "--size") {
            if (!value()) return 2;
            if (!parseSizes(v, o)) return cl.mistake("--size needs WxH values from 1x1 to 4096x4096: " + v);
        } else if (a == "--resize-every") {
            ok = intValue(0, INT32_MAX, o.resizeEvery);
        } else if (a == "--cursor-mode") {
            ok = intValue(INT32_MIN, INT32_MAX, o.cursorMode);
        } else if (a == "--scene-rate") {
            ok = intValue(0, INT32_MAX, o.sceneRate);
        } else if (a == "--encoding") {
            // The encodings are numbered without a gap (asserted below): the range is the list.
            ok = intValue(remotevideo::encoding::kAst2100, remotevideo::encoding::kHermon, o.encoding);
        } else if (a == "--depth") {
            // The wide range lets any int through to the next line, whose message names the two
            // depths that are allowed.
            if (!intValue(INT32_MIN, INT32_MAX, o.hermonDepth)) return 2;
            if (o.hermonDepth != 8 && o.hermonDepth != 16) return cl.mistake("--depth is 8 or 16: " + v);
        } else if (a == "--console-busy") {
            o.consoleBusy = true;
        } else if (a == "--subsampling") {
            if (!value()) return 2;
            if (v != "444" && v != "420") return cl.mistake("--subsampling is 444 or 420: " + v);
            o.subsample420 = v == "420";
        } else if (a == "--quality") {
            ok = value() && cl.numbers(a, v, 0, 11, list);
            if (ok && list.size() != 2) return cl.mistake("--quality needs two selectors from 0 to 11: " + v);
            if (ok) {
                // The order is luma, then chroma: "4,7" gives luma 4 and chroma 7.
                o.lumaSelector = static_cast<int>(list[0]);
                o.chromaSelector = static_cast<int>(list[1]);
            }
        } else if (a == "--background") {
            if (!value()) return 2;
            // Said now, not left to a plain gradient on the viewer's screen.
            if (sim::loadPng(v).width == 0) return cl.mistake("--background: cannot read the PNG picture " + v);
            // Only the path is kept. Each live session loads the picture again, and once more
            // whenever it changes size, so the file has to stay readable while the simulator runs.
            o.background = v;
        } else if (a == "--input-log") {
            if ((ok = value())) o.inputLog = v;
        } else if (a == "--encipher-pointer") {
            o.encipherPointer = true;
        } else if (a == "--merge-requests") {
            o.mergeRequests = true;
        } else if (a == "--stall-after") {
            ok = intValue(0, INT32_MAX, o.stallAfter);
        } else if (a == "--record") {
            if ((ok = value())) o.record = v;
        } else if (a == "--scene-dump") {
            if ((ok = value())) o.sceneDump = v;
        } else {
            return cl.mistake("unknown option " + a);
        }
        if (!ok) return 2;
    }
    // Checked after the loop, so --console-busy may stand before or after --encoding.
    if (o.consoleBusy && o.encoding != remotevideo::encoding::kHermon)
        return cl.mistake("--console-busy needs --encoding 89");
    // Cannot be confused with an exit status, since main() leaves on any value of 0 or more.
    return -1;
}

}  // namespace

// The --encoding option checks only a range, so a gap between these numbers would let an encoding
// through that does not exist. This stops the build instead.
static_assert(remotevideo::encoding::kAstJpeg == remotevideo::encoding::kAst2100 + 1 &&
              remotevideo::encoding::kHermon == remotevideo::encoding::kAstJpeg + 1);

// Reads the options, starts the server on its own threads and then only waits for a signal to
// stop. The signals must be blocked before the server starts: a thread started earlier would keep
// them unblocked, and the default action would end the process without stop().
int main(int argc, char** argv) {
    sim::SimOptions o;
    long port = 0;
    // --help and --version return 0 and a mistake returns its own status; only -1 goes on to the
    // server.
    if (const int status = parse(argc, argv, o, port); status >= 0) return status;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the server threads inherit the mask

    sim::ControllerSim server(o);
    // With port 0 the system picks the port, so from here on `bound` is the number to report, not
    // `port`.
    int bound = server.start(static_cast<uint16_t>(port));
    if (bound < 0) {
        std::fprintf(stderr, "controller-sim: cannot listen on port %ld\n", port);
        return 1;
    }
    // The first address stays on the line that scripts read the port from.
    std::string where;
    for (const std::string& address : server.listening())
        where += (where.empty() ? "" : " ") + (address.find(':') != std::string::npos ? "[" + address + "]" : address) +
                 ":" + std::to_string(bound);
    std::printf("controller-sim: listening on %s\n", where.c_str());
    // Output to a pipe is buffered in blocks, so without this a script waiting for the port would
    // see nothing while the simulator runs.
    std::fflush(stdout);

    int sig = 0;
    // Takes a blocked signal as a plain return value, so the shutdown runs as ordinary code, free
    // of the limits on signal handlers. A signal that came during start-up is still pending and is
    // taken at once.
    sigwait(&stopSignals, &sig);
    // Closes the connections and waits for their threads, so recordings and input logs are closed
    // before the process ends.
    server.stop();
    return 0;
}

// controller-sim: a stand-in for the management controller, listening on the loopback addresses.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

#include "controller_sim.h"

namespace {

const char kUsage[] =
    "usage: controller-sim [options]\n"
    "  --port N             listen on port N (default 0: a free port, printed)\n"
    "  --listen ADDR        listen on this numeric address; repeat for several (default: 127.0.0.1\n"
    "                       and, where the machine has it, ::1)\n"
    "  --version TEXT       version text sent first (default \"RFB 003.008\\n\"; \\n is a newline)\n"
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
    "  --record FILE        append every framebuffer update sent to FILE\n"
    "  --scene-dump FILE    write the picture of each frame sent to FILE (PNG; %d: the frame's number)\n";

std::vector<long> numbers(const std::string& list) {
    std::vector<long> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(std::strtol(item.c_str(), nullptr, 0));
    }
    return out;
}

bool parseSizes(const std::string& list, sim::SimOptions& o) {
    o.resolutions.clear();
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        unsigned w = 0;
        unsigned h = 0;
        if (std::sscanf(item.c_str(), "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 4096 || h > 4096) return false;
        o.resolutions.emplace_back(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    }
    if (o.resolutions.empty()) return false;
    o.width = o.resolutions.front().first;
    o.height = o.resolutions.front().second;
    return true;
}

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

}  // namespace

int main(int argc, char** argv) {
    sim::SimOptions o;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "controller-sim: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen") {
            o.listen.push_back(value());
        } else if (a == "--port") {
            port = std::strtol(value().c_str(), nullptr, 10);
        } else if (a == "--version") {
            o.versionText = unescape(value());
        } else if (a == "--security") {
            o.securityTypes.clear();
            for (long t : numbers(value())) o.securityTypes.push_back(static_cast<uint8_t>(t));
        } else if (a == "--user") {
            o.user = value();
        } else if (a == "--password-env") {
            std::string var = value();
            const char* p = std::getenv(var.c_str());
            if (p == nullptr) {
                std::fprintf(stderr, "controller-sim: environment variable %s is not set\n", var.c_str());
                return 2;
            }
            o.password = p;
        } else if (a == "--refuse") {
            o.refuseAll = true;
            o.refuseReason = value();
        } else if (a == "--config-type") {
            o.viewerConfigType = static_cast<int32_t>(std::strtol(value().c_str(), nullptr, 0));
        } else if (a == "--config-bytes") {
            auto b = numbers(value());
            if (b.size() != 4) {
                std::fprintf(stderr, "controller-sim: --config-bytes needs four values\n");
                return 2;
            }
            for (size_t k = 0; k < 4; ++k) o.viewerConfigBytes[k] = static_cast<uint8_t>(b[k]);
        } else if (a == "--size") {
            if (!parseSizes(value(), o)) {
                std::fprintf(stderr, "controller-sim: --size needs WxH values from 1x1 to 4096x4096\n");
                return 2;
            }
        } else if (a == "--resize-every") {
            o.resizeEvery = static_cast<int>(std::strtol(value().c_str(), nullptr, 10));
        } else if (a == "--cursor-mode") {
            o.cursorMode = static_cast<int32_t>(std::strtol(value().c_str(), nullptr, 10));
        } else if (a == "--scene-rate") {
            o.sceneRate = static_cast<int>(std::strtol(value().c_str(), nullptr, 10));
        } else if (a == "--encoding") {
            const long e = std::strtol(value().c_str(), nullptr, 10);
            if (e < 87 || e > 89) {
                std::fprintf(stderr, "controller-sim: --encoding is 87, 88 or 89\n");
                return 2;
            }
            o.encoding = static_cast<uint32_t>(e);
        } else if (a == "--depth") {
            const long d = std::strtol(value().c_str(), nullptr, 10);
            if (d != 8 && d != 16) {
                std::fprintf(stderr, "controller-sim: --depth is 8 or 16\n");
                return 2;
            }
            o.hermonDepth = static_cast<int>(d);
        } else if (a == "--console-busy") {
            o.consoleBusy = true;
        } else if (a == "--subsampling") {
            std::string v = value();
            if (v != "444" && v != "420") {
                std::fprintf(stderr, "controller-sim: --subsampling is 444 or 420\n");
                return 2;
            }
            o.subsample420 = v == "420";
        } else if (a == "--quality") {
            auto q = numbers(value());
            if (q.size() != 2 || q[0] < 0 || q[0] > 11 || q[1] < 0 || q[1] > 11) {
                std::fprintf(stderr, "controller-sim: --quality needs two selectors from 0 to 11\n");
                return 2;
            }
            o.lumaSelector = static_cast<int>(q[0]);
            o.chromaSelector = static_cast<int>(q[1]);
        } else if (a == "--background") {
            o.background = value();
        } else if (a == "--input-log") {
            o.inputLog = value();
        } else if (a == "--encipher-pointer") {
            o.encipherPointer = true;
        } else if (a == "--stall-after") {
            o.stallAfter = static_cast<int>(std::strtol(value().c_str(), nullptr, 10));
        } else if (a == "--record") {
            o.record = value();
        } else if (a == "--scene-dump") {
            o.sceneDump = value();
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "controller-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (o.consoleBusy && o.encoding != 89) {
        std::fprintf(stderr, "controller-sim: --console-busy needs --encoding 89\n");
        return 2;
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "controller-sim: bad port\n");
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the server threads inherit the mask

    sim::ControllerSim server(o);
    int bound = server.start(static_cast<uint16_t>(port));
    if (bound < 0) {
        std::fprintf(stderr, "controller-sim: cannot listen on port %ld\n", port);
        return 1;
    }
    // The first address stays on the line that scripts read the port from.
    std::string where;
    for (const std::string& address : server.listening())
        where += (where.empty() ? "" : " ") + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(bound);
    std::printf("controller-sim: listening on %s\n", where.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}

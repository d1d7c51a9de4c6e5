#include "session/privilege.h"

#include "host/session.h"

namespace remotevideo {

bool RFBPrivilege::storeViewerConfig(int32_t type, const uint8_t* config) {
    Session& s = session();
    s.viewerConfigType = type;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || config[i] == 0;
        s.viewerConfigData[i] = ended ? 0 : config[i];
    }
    return true;
}

}  // namespace remotevideo

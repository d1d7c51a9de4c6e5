// A host that takes every callback and does nothing: test recorders override only the
// callbacks they look at.
#pragma once

#include <cstdint>

#include "base/host_events.h"

namespace testing_support {

class HostEventsStub : public remotevideo::HostEvents {
public:
    void addClipBounds(int32_t, int32_t, int32_t, int32_t) override {}
    void setViewerConfig(int32_t, const uint8_t*) override {}
    void privilegeCtrl(int32_t, int32_t, const uint8_t*) override {}
    void screenUILangConf(int32_t) override {}
    bool genKeyEvent(int32_t, int32_t) override { return true; }
};

}  // namespace testing_support

// Placeholder until the mouse lands.
#pragma once
namespace remotevideo {
class RFBProtocol;
class RMMouse {
public:
    virtual ~RMMouse() = default;
};
}  // namespace remotevideo

// Placeholder until the keyboard lands.
#pragma once
namespace remotevideo {
class RFBProtocol;
class RMKeyboard {
public:
    virtual ~RMKeyboard() = default;
};
}  // namespace remotevideo

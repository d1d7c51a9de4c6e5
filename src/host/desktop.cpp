#include "host/desktop.h"

#include "input/keyboard.h"
#include "input/mouse.h"
#include "screen/screen.h"
#include "session/privilege.h"

namespace remotevideo {

Desktop::Desktop() = default;
// The components go in the reverse order of their making.
Desktop::~Desktop() {
    privilege.reset();
    screen.reset();
    mouse.reset();
    keyboard.reset();
}

}  // namespace remotevideo

// The event key of the tests: the FIPS-197 example key with a vector of our own, put in
// the environment before any test runs (the library reads it at first use). The
// controller's real values are never in the tree.
#include <cstdlib>

namespace {

const bool kEventKeySet = [] {
    setenv("REMOTEVIDEO_EVENT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
    setenv("REMOTEVIDEO_EVENT_IV", "f0e1d2c3b4a5968778695a4b3c2d1e0f", 1);
    return true;
}();

}  // namespace

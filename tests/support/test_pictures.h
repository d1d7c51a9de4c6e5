// The test pictures of tests/data/pictures (RV_PICTURES_DIR), by file name. A picture that
// cannot be read fails the test that needs it: a test without its data has not passed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "picture.h"

namespace testing_support {

inline ::testing::AssertionResult loadTestPicture(const std::string& name, sim::Picture& picture) {
    const std::string path = std::string(RV_PICTURES_DIR) + "/" + name;
    picture = sim::loadPng(path);
    if (picture.width == 0) return ::testing::AssertionFailure() << "cannot read the test picture " << path;
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support

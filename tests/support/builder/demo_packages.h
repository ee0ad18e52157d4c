#pragma once
// The demo workspace's sample packages as the tests name them (see src/tools/packagekit).
#include "tools/packagekit/demo_packages.h"

namespace unitarc::test {

using packagekit::writeDemoPackages;

}  // namespace unitarc::test

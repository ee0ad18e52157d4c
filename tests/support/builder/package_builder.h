#pragma once
// The package builder as the tests name it: the host's demo workspace uses the same one,
// so it lives in src/tools/packagekit.
#include "tools/packagekit/package_builder.h"

namespace unitarc::test {

using packagekit::Category;
using packagekit::Encoding;
using packagekit::financeTemplates;
using packagekit::financialPair;
using packagekit::file;
using packagekit::folder;
using packagekit::Item;
using packagekit::Material;
using packagekit::PackageBuilder;
using packagekit::PackageOptions;
using packagekit::projectTemplate;
using packagekit::randomNodeId;

}  // namespace unitarc::test

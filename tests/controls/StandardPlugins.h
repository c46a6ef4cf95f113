#pragma once
// What the control tests share: the program folder's standard plug-ins, loaded once for the
// test program as the server loads them, and the page's own form class.

#include <gtest/gtest.h>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"

namespace kivra::controls::testing {

class StandardPlugins : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_GT(kivra::hosting::loadVclFolder(KIVRA_CONTROL_VCLS), 0) << KIVRA_CONTROL_VCLS; }
    void TearDown() override { kivra::hosting::releaseVclDlls(); }
};

inline ::testing::Environment* const standardPlugins = ::testing::AddGlobalTestEnvironment(new StandardPlugins);

// The page's own form class: the page names of its controls carry no prefix.
class TForm1 : public kivra::hosting::TForm {
public:
    using TForm::TForm;
};

}  // namespace kivra::controls::testing

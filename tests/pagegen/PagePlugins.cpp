/*
 * Registers the PagePlugins environment, so the echo plug-ins are loaded before any test runs.
 */
#include "PageFixtures.h"

namespace {

[[maybe_unused]] ::testing::Environment* const pagePlugins =
    ::testing::AddGlobalTestEnvironment(new kivra::pagegen::testing::PagePlugins);

}  // namespace

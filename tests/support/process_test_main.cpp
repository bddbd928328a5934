// The main() of every process test binary (zolt_process_test adds it): the
// binary re-enters itself inside the staged namespace, then runs its tests.
// The build passes the paths as definitions.
#include "support/process_sandbox.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const zolt::test::SandboxPaths paths{ZOLT_STAGE_SCRIPT, ZOLT_BUILD_DIR, ZOLT_TEST_HOST, ZOLT_ASOUND_SHIM,
                                         ZOLT_SANITIZER_RUNTIME};
    zolt::test::enterSandbox(argc, argv, paths, "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

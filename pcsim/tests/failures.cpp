// A failure of the simulated machine (a hang, a CPU fault, a key wait that never ends) fails the
// GoogleTest test that is running, with the message; pcsim itself knows nothing of GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

#include "pcsim/pc.h"

namespace {

void FailRunningTest(const std::string& message)
{
    if (testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "pcsim: " << message;
    else
        std::fprintf(stderr, "pcsim: %s\n", message.c_str());
}

[[maybe_unused]] const bool installed = (pcsim::SetFailureReporter(FailRunningTest), true);

}  // namespace

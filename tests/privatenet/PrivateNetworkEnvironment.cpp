// Linked into the test executables that bind the fixed ports (the receivers' ports on 127.0.0.N,
// the client link, OSC) or start the whole console: before the first test the process enters a
// network namespace of its own with only loopback up. A console or another test running on the
// machine then cannot hold those ports, and no connection leaves the machine. Each ctest test is
// a process of its own, so each gets its own network.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        const QString error = kelmora::test::enterPrivateNetwork();
        if (!error.isEmpty()) {
            // Without it the tests would reach whatever holds the ports: stop instead.
            std::fprintf(stderr, "No private network for the tests: %s\n", qPrintable(error));
            std::abort();
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

}  // namespace

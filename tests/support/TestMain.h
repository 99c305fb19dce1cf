#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Test classes of one executable register themselves here; the shared main
// runs each in turn (QTest::qExec) inside a temporary home.
int registerTest(const char* name, TestFactory factory);

} // namespace testsupport

// Place after a QtTest class definition in its .cpp file.
#define QUORINDEL_TEST(Class)                                                                      \
    static const int quorindel_test_registration_##Class =                                         \
        ::testsupport::registerTest(#Class, [] { return std::make_unique<Class>(); });

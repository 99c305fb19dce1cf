#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Test classes of one executable register themselves here; the shared main
// runs each in turn (QTest::qExec) inside a temporary home. A class
// registered `whenNamed` runs only when the program is asked for it by name
// (`tst_x ClassName`): one that a test starts in a process of its own. It
// must not skip itself from initTestCase instead: QtTest then runs no test
// of any class after it in the same process.
int registerTest(const char* name, TestFactory factory, bool whenNamed = false);

} // namespace testsupport

// Place after a QtTest class definition in its .cpp file.
#define QUORINDEL_TEST(Class)                                                                      \
    static const int quorindel_test_registration_##Class =                                         \
        ::testsupport::registerTest(#Class, [] { return std::make_unique<Class>(); });

// A class that runs only when named (see registerTest).
#define QUORINDEL_TEST_WHEN_NAMED(Class)                                                           \
    static const int quorindel_test_registration_##Class = ::testsupport::registerTest(           \
        #Class, [] { return std::make_unique<Class>(); }, true);

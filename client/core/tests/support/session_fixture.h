// A session of the test support (linked_session.h, upload_session.h) as a
// test fixture: made before each test, undone after it.
#ifndef LOFTRA_CORE_SESSION_FIXTURE_H
#define LOFTRA_CORE_SESSION_FIXTURE_H

#include <gtest/gtest.h>

template <typename Session>
class SessionFixture : public ::testing::Test, public Session {
protected:
    using Session::Session;

    void SetUp() override { ASSERT_TRUE(this->Prepare()); }
    void TearDown() override { this->Finish(); }
};

#endif  // LOFTRA_CORE_SESSION_FIXTURE_H

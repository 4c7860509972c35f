// The upload handler's test fixture: an upload session (upload_session.h)
// made for each test and undone after it.
#ifndef LOFTRA_CORE_UPLOAD_TEST_SUPPORT_H
#define LOFTRA_CORE_UPLOAD_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/upload_session.h"

namespace uploadtest {

class UploadFixture : public ::testing::Test, public UploadSession {
protected:
    void SetUp() override { ASSERT_TRUE(Prepare()); }
    void TearDown() override { Finish(); }

    // The server's copy of `path`; the server's log goes to stderr once the
    // test has failed.
    std::string Stored(const std::string& path)
    {
        if (::testing::Test::HasFailure())
            fprintf(stderr, "%s\n", server_->LogText().c_str());
        return UploadSession::Stored(path);
    }
};

}  // namespace uploadtest

#endif  // LOFTRA_CORE_UPLOAD_TEST_SUPPORT_H

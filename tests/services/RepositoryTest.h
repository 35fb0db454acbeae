// A throw-away data folder with the program's stores loaded from it, as a
// front end has them when it calls a use case.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "services/Repository.h"
#include "tests/support/TestDataDir.h"

class RepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(repo.Load()); }

    // A file of the data folder as it is on disk ("dest.conf").
    std::string StoreBytes(const std::string& name) const { return ReadFileBytes(dir.Folders().data + name); }

    TestDataDir dir;
    CPelsundRepository repo;
};

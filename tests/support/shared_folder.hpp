#pragma once

#include <gtest/gtest.h>

#include <filesystem>

// The read-only folder of reference scenes and real scans beside the project (HALVANE_SHARED_DIR,
// by default ../shared), or its subfolder `relative`; an empty path when that folder is absent.
std::filesystem::path sharedFolder(const std::filesystem::path& relative = {});

// True under CI=true, where a missing shared folder fails the tests that need it instead of
// skipping them.
bool sharedFolderRequired();

// Ends the current test when `folder` is empty: a skip on a developer's machine, a failure in CI.
#define SKIP_WITHOUT_SHARED_FOLDER(folder, what)                                                   \
    do                                                                                             \
    {                                                                                              \
        if ((folder).empty())                                                                      \
        {                                                                                          \
            if (sharedFolderRequired())                                                            \
                FAIL() << "no " << (what) << " under " << HALVANE_SHARED_DIR                       \
                       << ", which CI=true requires";                                              \
            GTEST_SKIP() << "no " << (what) << " under " << HALVANE_SHARED_DIR;                    \
        }                                                                                          \
    } while (false)

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The read-only folder of reference scenes and real scans: HALVANE_SHARED_DIR when given at
// configure time, else the nearest shared/ folder above the sources (beside a clone, or beside
// the main checkout for a worktree one level deeper); an empty path when there is none.
std::filesystem::path sharedRoot();

// The subfolder `relative` of sharedRoot(), or an empty path when it is absent.
std::filesystem::path sharedFolder(const std::filesystem::path& relative);

// Where the shared folder was looked for, for messages.
std::string sharedFolderSearched();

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
                FAIL() << "no " << (what) << " in " << sharedFolderSearched()                      \
                       << ", which CI=true requires";                                              \
            GTEST_SKIP() << "no " << (what) << " in " << sharedFolderSearched();                   \
        }                                                                                          \
    } while (false)

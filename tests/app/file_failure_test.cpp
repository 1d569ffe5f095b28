/*
 * Runs throwing work through guardFile and guardWork and checks what the caller gets in place of
 * the exception. guardFile fills in a report whose input path is set beforehand and raises a
 * separate out-of-memory flag, while guardWork returns status, message and flag together in a
 * FileFailure. A message starts with the file the error itself names, else with the path the
 * caller gave, else with the bare reason.
 */
#include "app/file_failure.hpp"

#include "io/errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

// Whatever a file's processing throws ends that file with a message naming it, not the run.
TEST(FileFailureTest, EveryErrorOfAFileIsReportedWithItsName)
{
    struct Case
    {
        const char* what;
        std::function<void()> work;
        std::string message;
    };
    const std::string path = "/d/a.xyzn";
    const Case cases[] = {
        {"input",
         [] {
             throw InputError{"/d/a.xyzn", 7, "bad line"};
         },
         "/d/a.xyzn:7: bad line"},
        {"output",
         [] {
             throw OutputError{"/d/a.obj", "write failed"};
         },
         "/d/a.obj: write failed"},
        {"input without a file",
         [] {
             throw InputError{"", 0, "the grid is too large"};
         },
         "/d/a.xyzn: the grid is too large"},
        {"settings",
         [] {
             throw ConfigError{"/d/tiles.json", "GridLength", "must be greater than 0"};
         },
         "/d/tiles.json: GridLength must be greater than 0"},
        {"runtime", [] { throw std::runtime_error("disk on fire"); }, "/d/a.xyzn: disk on fire"},
        {"out of range", [] { throw std::out_of_range("SmallList::at"); },
         "/d/a.xyzn: SmallList::at"},
        {"filesystem",
         []
         {
             throw std::filesystem::filesystem_error("cannot stat", "/d/a.xyzn",
                                                     std::make_error_code(std::errc::io_error));
         },
         "/d/a.xyzn: filesystem error: cannot stat"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InputReport report;
        report.input = path;
        bool outOfMemory = false;
        EXPECT_FALSE(guardFile(report, outOfMemory, c.work));
        // rfind from position 0 can match only at the start, so this is a prefix test: the
        // standard library chooses how a filesystem_error's text goes on.
        EXPECT_EQ(report.message.rfind(c.message, 0), 0u) << report.message;
        EXPECT_NE(report.status, InputStatus::Ok);
        EXPECT_FALSE(outOfMemory);
    }
    InputReport report;
    report.input = path;
    bool outOfMemory = false;
    EXPECT_TRUE(guardFile(report, outOfMemory, [] {}));
    EXPECT_EQ(report.status, InputStatus::Ok);
    EXPECT_EQ(report.message, "");
    // Reuses the report that just came back Ok, so Failed and the flag can come only from this
    // call.
    EXPECT_FALSE(guardFile(report, outOfMemory, [] { throw std::bad_alloc(); }));
    EXPECT_TRUE(outOfMemory);
    EXPECT_EQ(report.status, InputStatus::Failed);
    EXPECT_EQ(report.message, "/d/a.xyzn: out of memory; the run stops here");
}

// A command that concerns no one file (a tile command) gets the reason alone.
TEST(FileFailureTest, NoSubjectGivesTheReasonAlone)
{
    const FileFailure completed = guardWork("", [] {});
    EXPECT_EQ(completed.status, InputStatus::Ok);
    const FileFailure memory = guardWork("", [] { throw std::bad_alloc(); });
    EXPECT_TRUE(memory.outOfMemory);
    EXPECT_EQ(memory.message, "out of memory; the run stops here");
    const FileFailure input = guardWork("", [] { throw InputError{"t.json", 0, "has no tile 9"}; });
    // An InputError counts as Refused, whereas running out of memory gave Failed above.
    EXPECT_EQ(input.status, InputStatus::Refused);
    EXPECT_EQ(input.message, "t.json: has no tile 9");
}

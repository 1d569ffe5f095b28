/*
 * Checks that output names end in lower-case obj even for upper-case inputs.
 */
#include "app/file_job.hpp"

#include <gtest/gtest.h>

TEST(FileJobTest, OutputReplacesTheLastFourCharacters)
{
    EXPECT_EQ(outputPathFor("/data/area1.xyzn"), "/data/area1.obj");
    EXPECT_EQ(outputPathFor("SCAN.XYZN"), "SCAN.obj");
}

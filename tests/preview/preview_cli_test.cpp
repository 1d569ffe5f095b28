#include "decoded_picture.hpp"
#include "preview/preview.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Pixels of `box` that differ between the two pictures.
std::size_t differencesIn(const DecodedPicture& a, const DecodedPicture& b, const PixelBox& box)
{
    std::size_t count = 0;
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x)
        {
            const Pixel p = a.at(x, y);
            const Pixel q = b.at(x, y);
            count += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return count;
}

// The name's box of a picture holding nothing but `name`, as the library draws it.
DecodedPicture nameAlone(const std::string& name)
{
    return asDecoded(renderPreview(Mesh{}, name));
}

void expectCaptionOf(const DecodedPicture& picture, const std::string& name, bool meshed)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(picture.width, kPreviewWidth);
    ASSERT_EQ(picture.height, kPreviewHeight);
    EXPECT_GT(inkIn(picture, kPreviewNameBox), 100u);
    EXPECT_EQ(differencesIn(picture, nameAlone(name), kPreviewNameBox), 0u);
    for (const PixelBox& box : {kPreviewLegendBox, kPreviewScaleBarBox, kPreviewNorthArrowBox})
        EXPECT_EQ(inkIn(picture, box) > 50, meshed) << box.left << ", " << box.top;
}

} // namespace

// The tool's picture of one input, read back as a viewer would: its size, the input's name,
// the legend, the scale bar and the north arrow in their places; one labelled picture per input
// for a folder, a ground-only input's with its name alone.
TEST(PreviewCliTest, PicturesDecodeWithTheirCaption)
{
    TemporaryDirectory dir;
    writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.5"});
    std::ofstream(dir.path / "flat.xyzn") << kGroundScene;

    ProcessResult one = runHalvane({"box.xyzn", "-o", "box.obj", "--preview", "box.png"}, dir.path);
    ASSERT_EQ(one.exitStatus, 0) << one.standardError;
    expectCaptionOf(readPng(dir.path / "box.png"), "box.xyzn", true);

    ProcessResult folder = runHalvane({"./", "-d", "out", "--preview-dir", "pictures"}, dir.path);
    ASSERT_EQ(folder.exitStatus, 0) << folder.standardError;
    expectCaptionOf(readPng(dir.path / "pictures/box.png"), "box.xyzn", true);
    expectCaptionOf(readPng(dir.path / "pictures/flat.png"), "flat.xyzn", false);
}

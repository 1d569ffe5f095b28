#include "preview/preview.hpp"

#include "mesh/generated_mesh.hpp"
#include "preview/png_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{

struct Pixel
{
    int r = 0;
    int g = 0;
    int b = 0;
};

// The picture as a viewer sees it: written to a PNG file and decoded by stb_image.
struct DecodedPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Pixel at(int x, int y) const
    {
        const std::uint8_t* p = &pixels.at((static_cast<std::size_t>(y) * width + x) * 3);
        return {p[0], p[1], p[2]};
    }
};

DecodedPicture writeAndDecode(const Mesh& mesh)
{
    TemporaryDirectory dir;
    writePreview(dir.path / "preview.png", mesh);
    const std::string bytes = readFileBytes(dir.path / "preview.png");
    DecodedPicture picture;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &picture.width, &picture.height,
                              &channels, 3),
        stbi_image_free);
    if (!decoded)
        throw std::runtime_error("the PNG does not decode");
    picture.pixels.assign(decoded.get(), decoded.get() + picture.width * picture.height * 3);
    return picture;
}

Pixel pixelOf(const DecodedPicture& picture, const PreviewCamera& camera, const Vector3& point)
{
    const ScreenVertex s = projectPoint(camera, point);
    return picture.at(static_cast<int>(s.x), static_cast<int>(s.y));
}

bool isBackground(const Pixel& p)
{
    return packRgb(p.r, p.g, p.b) == kPreviewBackground;
}

// Yellow, the colour map's top: the box's roof is the highest surface of its scene.
bool isHighRoofColour(const Pixel& p)
{
    return p.r > 150 && p.g > 0.75 * p.r && p.b < 0.4 * p.r;
}

::testing::AssertionResult isGrey(const Pixel& p)
{
    if (p.r == p.g && p.g == p.b && p.r > 40 && p.r < 235)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The generator's box: [7.5, 17.5] x [6.5, 14.5] on a 24 x 20 ground at 0, roof at 6.
const std::vector<std::string> kBox = {"--scene", "box", "--seed", "1"};

} // namespace

TEST(PreviewTest, BoxSceneShowsRoofColourWallGreyAndBackground)
{
    const Mesh mesh = meshOfGeneratedScene(kBox);
    const DecodedPicture picture = writeAndDecode(mesh);
    ASSERT_EQ(picture.width, kPreviewWidth);
    ASSERT_EQ(picture.height, kPreviewHeight);
    const PreviewLayout layout = previewLayout(mesh);

    const Vector3 roofCentre{12.5, 10.5, 6.0};
    const Pixel topRoof = pixelOf(picture, layout.top, roofCentre);
    EXPECT_TRUE(isHighRoofColour(topRoof)) << topRoof.r << " " << topRoof.g << " " << topRoof.b;
    const Pixel seenRoof = pixelOf(picture, layout.perspective, roofCentre);
    EXPECT_TRUE(isHighRoofColour(seenRoof)) << seenRoof.r << " " << seenRoof.g << " " << seenRoof.b;

    // From the south-west the south and west walls face the camera.
    EXPECT_TRUE(isGrey(pixelOf(picture, layout.perspective, {12.5, 6.5, 3.0})));
    EXPECT_TRUE(isGrey(pixelOf(picture, layout.perspective, {7.5, 10.5, 3.0})));

    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kPreviewWidth - 1, kPreviewHeight - 1},
                               std::pair{0, kPreviewHeight - 1}})
        EXPECT_TRUE(isBackground(picture.at(x, y))) << x << ", " << y;
}

// The two views place the box where it stands: north up in the top view, its south-west corner
// nearest (lowest on the screen) in the perspective view.
TEST(PreviewTest, ViewsAreOrientedFromTheSouthWest)
{
    const PreviewLayout layout = previewLayout(meshOfGeneratedScene(kBox));
    const ScreenVertex north = projectPoint(layout.top, {12.5, 14.5, 6});
    const ScreenVertex south = projectPoint(layout.top, {12.5, 6.5, 6});
    const ScreenVertex east = projectPoint(layout.top, {17.5, 10.5, 6});
    const ScreenVertex west = projectPoint(layout.top, {7.5, 10.5, 6});
    EXPECT_LT(north.y, south.y);
    EXPECT_GT(east.x, west.x);
    EXPECT_GE(west.x, kPreviewWidth / 2);

    const ScreenVertex southWest = projectPoint(layout.perspective, {7.5, 6.5, 0});
    const ScreenVertex northEast = projectPoint(layout.perspective, {17.5, 14.5, 0});
    const ScreenVertex southEast = projectPoint(layout.perspective, {17.5, 6.5, 0});
    EXPECT_GT(southWest.y, northEast.y);
    EXPECT_GT(southWest.depth, northEast.depth);
    EXPECT_GT(southEast.x, southWest.x);
    EXPECT_LT(southEast.x, kPreviewWidth / 2);
}

// Nothing to draw: the picture is still written, background and frame only.
TEST(PreviewTest, EmptyMeshGivesABlankPicture)
{
    const DecodedPicture picture = writeAndDecode(Mesh{});
    std::size_t background = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            background += isBackground(picture.at(x, y));
    EXPECT_EQ(background, static_cast<std::size_t>(picture.width - 1) *
                              static_cast<std::size_t>(picture.height));
}

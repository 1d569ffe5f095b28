#include "preview/preview.hpp"

#include "decoded_picture.hpp"
#include "mesh/generated_mesh.hpp"
#include "preview/height_legend.hpp"
#include "preview/label_font.hpp"
#include "preview/scale_bar.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace
{

DecodedPicture writeAndDecode(const Mesh& mesh)
{
    TemporaryDirectory dir;
    writePreview(dir.path / "preview.png", mesh);
    return readPng(dir.path / "preview.png");
}

Pixel pixelOf(const DecodedPicture& picture, const PreviewCamera& camera, const Vector3& point)
{
    const ScreenVertex s = projectPoint(camera, point);
    return picture.at(static_cast<int>(s.x), static_cast<int>(s.y));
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

// The mesh with one small flat triangle added at `height` above the box's middle: a mast that
// reaches far above everything else but is too small to move the colours' percentile.
Mesh withMast(Mesh mesh, double height)
{
    const auto first = static_cast<std::int32_t>(mesh.vertexList.size());
    for (const Vector3& v :
         {Vector3{12.5, 10.5, height}, Vector3{12.7, 10.5, height}, Vector3{12.5, 10.7, height}})
        mesh.vertexList.push_back(v);
    mesh.triangleList.push_back(Triangle{{first, first + 1, first + 2}});
    mesh.triangleKindList.clear();
    return mesh;
}

// The picture `name` alone would leave in the name's box: drawn as the preview draws it.
DecodedPicture nameOnly(const std::string& name)
{
    RgbImage image{kPreviewWidth, kPreviewHeight, {}};
    image.pixels.resize(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight * 3);
    fillBox(image, {0, 0, kPreviewWidth, kPreviewHeight}, kPreviewBackground);
    drawLabel(image, kPreviewNameBox.left, kPreviewNameBox.top, name, 2, packRgb(30, 30, 30));
    return asDecoded(image);
}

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

// The length of the drawn run that starts at (x, y) and goes right.
int inkRun(const DecodedPicture& picture, int x, int y)
{
    int length = 0;
    while (x + length < picture.width && !isBackground(picture.at(x + length, y)))
        ++length;
    return length;
}

// Each channel of `p` strictly between those of `a` and `b`, which differ in every channel.
bool strictlyBetween(const Pixel& p, const Pixel& a, const Pixel& b)
{
    auto between = [](int v, int u, int w) { return v > std::min(u, w) && v < std::max(u, w); };
    return between(p.r, a.r, b.r) && between(p.g, a.g, b.g) && between(p.b, a.b, b.b);
}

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

// Nothing to draw: the picture is still written, background and frame only (the name, when
// given, is the caption's only piece then).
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

// A mast far above the roofs keeps the colours' top at the roofs, but the layout knows the
// highest vertex, and the legend says both: which percentile its top is, and the maximum.
TEST(PreviewTest, LegendTellsTheTrueMaximumPastTheClippedTop)
{
    const PreviewLayout layout = previewLayout(withMast(meshOfGeneratedScene(kBox), 30.0));
    EXPECT_NEAR(layout.heights.high, 6.0, 0.1);
    EXPECT_DOUBLE_EQ(layout.heights.highest, 30.0);
    const HeightLegendText text = heightLegendText(layout.heights);
    EXPECT_EQ(text.highest, "max 30.0 m");
    EXPECT_EQ(text.high.rfind("99th pct ", 0), 0u) << text.high;
    EXPECT_TRUE(text.clipsHigh);
}

// Under the views: the name exactly as the font draws it, the legend, a scale bar as long as
// the top view draws its length, and the north arrow; with no name, its box stays empty.
TEST(PreviewTest, CaptionHoldsNameLegendScaleBarAndNorthArrow)
{
    const Mesh mesh = meshOfGeneratedScene(kBox);
    const DecodedPicture picture = asDecoded(renderPreview(mesh, "box_01.xyzn"));
    ASSERT_EQ(picture.height, kPreviewHeight);
    EXPECT_GT(inkIn(picture, kPreviewNameBox), 100u);
    EXPECT_EQ(differencesIn(picture, nameOnly("box_01.xyzn"), kPreviewNameBox), 0u);
    EXPECT_GT(inkIn(picture, kPreviewLegendBox), 3000u);
    EXPECT_GT(inkIn(picture, kPreviewNorthArrowBox), 100u);

    const PreviewLayout layout = previewLayout(mesh);
    const ScaleBar bar = scaleBarFor(topViewWidth(layout));
    const int pixels = static_cast<int>(std::lround(topViewPixels(layout, bar.length)));
    EXPECT_EQ(inkRun(picture, kPreviewScaleBarBox.left,
                     kPreviewScaleBarBox.top + kPreviewScaleBarBox.height / 2),
              pixels);
    EXPECT_GT(pixels, (kPreviewViewSize - 32) / 8);
    EXPECT_LT(pixels, (kPreviewViewSize - 32) / 3);

    EXPECT_EQ(inkIn(asDecoded(renderPreview(mesh)), kPreviewNameBox), 0u);
}

// Supersampling: walking west from the roof's middle in the top view, the last pixel before the
// background blends the roof's colour with the background's instead of jumping between them.
TEST(PreviewTest, TopViewEdgeBlendsRoofAndBackground)
{
    const Mesh mesh = meshOfGeneratedScene(kBox);
    const DecodedPicture picture = asDecoded(renderPreview(mesh));
    const PreviewLayout layout = previewLayout(mesh);
    const ScreenVertex centre = projectPoint(layout.top, {12.5, 10.5, 6.0});
    const int y = static_cast<int>(centre.y);
    int x = static_cast<int>(centre.x);
    const Pixel roof = picture.at(x, y);
    ASSERT_TRUE(isHighRoofColour(roof));
    while (x > kPreviewViewSize && !isBackground(picture.at(x - 1, y)))
        --x;
    const Pixel outside = picture.at(x - 1, y);
    ASSERT_TRUE(isBackground(outside));
    const Pixel last = picture.at(x, y);
    EXPECT_TRUE(strictlyBetween(last, roof, outside)) << last.r << " " << last.g << " " << last.b;
}

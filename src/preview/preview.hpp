#pragma once

#include "cloud/vector3.hpp"
#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "mesh/mesh.hpp"
#include "preview/height_range.hpp"
#include "preview/rasteriser.hpp"
#include "preview/rgb_image.hpp"

#include <filesystem>
#include <string_view>

// The picture: two square views side by side, a perspective view from the south-west (left) and
// a view from above with north up (right), over a caption strip: the input's name and the
// height legend under the perspective view, a scale bar and a north arrow under the top view.
inline constexpr int kPreviewWidth = 1024;
inline constexpr int kPreviewViewSize = kPreviewWidth / 2;
inline constexpr int kPreviewHeight = kPreviewViewSize + 64;
inline constexpr double kPreviewElevationDegrees = 35.0;
// The views are drawn this many times larger in each direction and box-filtered down, so that
// edges blend into what lies behind them.
inline constexpr int kPreviewSupersampling = 3;

inline constexpr Rgb kPreviewBackground = packRgb(246, 246, 244);

// The pieces of the caption strip.
inline constexpr PixelBox kPreviewNameBox{16, kPreviewViewSize + 4, kPreviewViewSize - 32, 14};
inline constexpr PixelBox kPreviewLegendBox{16, kPreviewViewSize + 26, kPreviewViewSize - 32, 32};
inline constexpr PixelBox kPreviewScaleBarBox{kPreviewViewSize + 16, kPreviewViewSize + 26, 240,
                                              14};
inline constexpr PixelBox kPreviewNorthArrowBox{kPreviewWidth - 44, kPreviewViewSize + 4, 28, 56};

// How one view maps world points to pixels of the picture. The camera frame (right, up, forward)
// is orthonormal; a point's camera coordinates are its offset from `eye` along the three. A
// perspective view divides the first two by the third; then the view scales and shifts them so
// that the mesh's bounding box fits its drawing area.
struct PreviewCamera
{
    bool perspective = false;
    Vector3 eye;
    Vector3 right{1.0, 0.0, 0.0};
    Vector3 up{0.0, 1.0, 0.0};
    Vector3 forward{0.0, 0.0, -1.0};
    double scale = 1.0;   // pixels per unit of the (divided) camera coordinates
    double middleX = 0.0; // camera coordinates drawn at the area's centre
    double middleY = 0.0;
    double centreX = 0.0; // that centre, in pixels of the picture
    double centreY = 0.0;
};

// Both views of a mesh and the heights its colours span.
struct PreviewLayout
{
    PreviewCamera perspective; // drawn into the left half
    PreviewCamera top;         // drawn into the right half
    HeightRange heights;       // the ends of the colour map and the mesh's extremes
};

// Places the cameras so that the bounding box of the mesh's vertices fills each view with a
// margin. An empty mesh gets a unit box at the origin.
PreviewLayout previewLayout(const Mesh& mesh);

// Where `point` (world coordinates) is drawn by `camera`; depth as the rasteriser takes it.
ScreenVertex projectPoint(const PreviewCamera& camera, const Vector3& point);

// The pixels the top view takes for `length` input units.
double topViewPixels(const PreviewLayout& layout, double length);

// The input units across the top view's drawing area, in which the mesh is fitted.
double topViewWidth(const PreviewLayout& layout);

// Draws the preview of the mesh: surface triangles coloured by height (heightColour over
// heights.low .. heights.high) and walls grey, all flat-shaded by one fixed light from the
// south-west and supersampled, over kPreviewBackground; beneath, `name` (the input's file name;
// none when empty), the height legend, the scale bar and the north arrow. An empty mesh gives
// the background, the frame and the name only.
RgbImage renderPreview(const Mesh& mesh, std::string_view name = {});

// Writes renderPreview's picture as PNG through writeFileAtomically. Throws OutputError.
void writePreview(const std::filesystem::path& path, const Mesh& mesh, std::string_view name = {});

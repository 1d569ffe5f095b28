#pragma once

#include "cloud/vector3.hpp"
#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "mesh/mesh.hpp"
#include "preview/rasteriser.hpp"
#include "preview/rgb_image.hpp"

#include <filesystem>

// The picture: two square views side by side, a perspective view from the south-west (left) and
// a view from above with north up (right).
inline constexpr int kPreviewWidth = 1024;
inline constexpr int kPreviewHeight = kPreviewWidth / 2;
inline constexpr double kPreviewElevationDegrees = 35.0;

inline constexpr Rgb kPreviewBackground = packRgb(246, 246, 244);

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
    PreviewCamera top;         // drawn into the right half, beside the height legend
    // The ends of the colour map: the ground (1st percentile of the vertex heights) and the 99th
    // percentile of the surface triangles' centre heights; heights beyond take the end colours.
    double lowHeight = 0.0;
    double highHeight = 1.0;
};

// Places the cameras so that the bounding box of the mesh's vertices fills each view with a
// margin. An empty mesh gets a unit box at the origin.
PreviewLayout previewLayout(const Mesh& mesh);

// Where `point` (world coordinates) is drawn by `camera`; depth as the rasteriser takes it.
ScreenVertex projectPoint(const PreviewCamera& camera, const Vector3& point);

// Draws the preview of the mesh: surface triangles coloured by height (heightColour over
// lowHeight .. highHeight) and walls grey, all flat-shaded by one fixed light from the
// south-west, over kPreviewBackground, with the height legend in the top view's upper left
// corner. An empty mesh gives the background and the frame only.
RgbImage renderPreview(const Mesh& mesh);

// Writes renderPreview's picture as PNG through writeFileAtomically. Throws OutputError.
void writePreview(const std::filesystem::path& path, const Mesh& mesh);

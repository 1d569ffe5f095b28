// A QEF solution may leave its cell or sink below the ground; the bound brings it back.
#include "repair/vertex_bounds.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A one-layer cell over the unit square whose QEF holds the given planes (a x + b y + c z = d),
// packed as its upper-triangular factor when the planes are (in this order) already triangular.
QuadtreeCell cellWithFactor(const std::vector<float>& packed, const Vector3& solved)
{
    QuadtreeCell cell;
    cell.collapsible = true;
    cell.layerCount = 1;
    for (const float value : packed)
        cell.qef.push_back(value);
    cell.massPoint.push_back(Vector3{0.5, 0.5, 1.0});
    cell.vertices.push_back(solved);
    return cell;
}

} // namespace

// Each row: the factor, the solution as solveQef left it, and where the bound must put it.
TEST(VertexBoundsTest, KeepsTheVertexInItsSquareAndAboveTheGround)
{
    struct Case
    {
        const char* what;
        std::vector<float> packed; // rows of R: x y z | d, from the diagonal on
        Vector3 solved;
        Vector3 expected;
    };
    const double inset = 0.001;
    const std::vector<Case> cases = {
        {"inside and above: unchanged",
         {1, 0, 0, 0.25f, 1, 0, 0.75f, 1, 2, 0},
         {0.25, 0.75, 2},
         {0.25, 0.75, 2}},
        // x = 5 lies outside; the height follows the plane x + z = 6 at the border.
        {"outside in x: nearest x inside, height solved again",
         {1, 0, 1, 6, 1, 0, 0.5f, 0, 0, 0},
         {5, 0.5, 1},
         {1 - inset, 0.5, 5 + inset}},
        {"below the ground: raised to it",
         {1, 0, 0, 0.5f, 1, 0, 0.5f, 1, -1, 0},
         {0.5, 0.5, -1},
         {0.5, 0.5, 0}},
        // A few 1e-9 above would be written at the ground height beside a layer raised to it.
        {"on the ground within its tolerance: set to it",
         {1, 0, 0, 0.5f, 1, 0, 0.5f, 1, 0, 0},
         {0.5, 0.5, 2e-9},
         {0.5, 0.5, 0}},
        // Outside in y and below the ground once solved again at the border.
        {"outside and below",
         {1, 0, 0, 0.5f, 1, 1, -3, 1, -4, 0},
         {0.5, 1.5, -4},
         {0.5, 1 - inset, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuadtreeCell cell = cellWithFactor(c.packed, c.solved);
        boundCellVertices(cell, CellSquare{0, 0, 1, 1}, inset, Vector3{0, 0, 0}, 0.0, 0.15);
        EXPECT_NEAR(cell.vertices[0].x, c.expected.x, 1e-6);
        EXPECT_NEAR(cell.vertices[0].y, c.expected.y, 1e-6);
        EXPECT_NEAR(cell.vertices[0].z, c.expected.z, 1e-5);
        if (c.expected.z == 0.0)
        {
            EXPECT_EQ(cell.vertices[0].z, 0.0);
        }
    }
}

// All layers of a cell move together in x and y and each keeps its own height plane.
TEST(VertexBoundsTest, LayersShareTheBoundedPosition)
{
    // Unknowns (x, y, z0, z1): rows of R x + z1 = 4, y = 0.5, z0 = 2, z1 = 1; solved at x = 3.
    QuadtreeCell cell;
    cell.collapsible = true;
    cell.layerCount = 2;
    for (const float value :
         {1.f, 0.f, 0.f, 1.f, 4.f, 1.f, 0.f, 0.f, 0.5f, 1.f, 0.f, 2.f, 1.f, 1.f, 0.f})
        cell.qef.push_back(value);
    cell.massPoint.push_back(Vector3{0.5, 0.5, 2.0});
    cell.massPoint.push_back(Vector3{0.5, 0.5, 1.0});
    cell.vertices.push_back(Vector3{3, 0.5, 2});
    cell.vertices.push_back(Vector3{3, 0.5, 1});
    boundCellVertices(cell, CellSquare{0, 0, 1, 1}, 0.0, Vector3{0, 0, 0}, 0.0, 0.15);
    ASSERT_EQ(cell.vertices.size(), 2u);
    EXPECT_DOUBLE_EQ(cell.vertices[0].x, 1.0);
    EXPECT_DOUBLE_EQ(cell.vertices[1].x, 1.0);
    EXPECT_NEAR(cell.vertices[0].z, 2.0, 1e-5);
    // Rows 0 and 3 both hold z1 with x fixed at 1: x + z1 = 4 and z1 = 1; least squares gives
    // z1 = 2, between the two.
    EXPECT_NEAR(cell.vertices[1].z, 2.0, 1e-5);
}

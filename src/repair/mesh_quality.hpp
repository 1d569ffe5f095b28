#pragma once

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <span>
#include <vector>

// A vertex more than this below the ground height counts as below the ground.
inline constexpr double kBelowGroundMargin = 0.01;
// A face whose area is at most this (square input units) has no area.
inline constexpr double kZeroArea = 1e-12;
// A face whose normal's z is at most this share of its length (in size) stands upright, whatever
// its corners' horizontal places: a wall split at a point computed on its plane is one.
inline constexpr double kUprightNormal = 1e-9;
// Vertices this close count as one place for a client that merges by distance.
inline constexpr double kNearbyDistance = 1e-3;
// A raised point whose roof lies more than this below it stands on a lowered roof (or is a point of
// a tree or a chimney over one).
inline constexpr double kRoofReach = 0.5;

// What a client that merges vertices by position finds in a mesh (Open3D on reading, Blender's
// merge by distance, a solid validator): the edges, faces and crossings of mergedByPosition.
struct MergedDefects
{
    std::size_t vertexCount = 0;    // places that faces use
    std::size_t mergedVertices = 0; // vertices made one with an earlier one
    std::size_t collapsedFaces = 0; // faces with two corners at one place once merged
    // Edges of three or more faces; places where the faces around are not one fan joined by
    // edges (sheets that touch only there).
    std::size_t nonManifoldEdges = 0;
    std::size_t nonManifoldVertices = 0;
    // Edges of two faces that run them the same way, and the uses of an edge in one direction
    // beyond its first on any edge (of two faces or more): a client that orients by half-edges
    // finds the faces there disagree.
    std::size_t misorientedEdges = 0;
    std::size_t repeatedHalfEdges = 0;
    // Edges of one face that do not lie on the ground.
    std::size_t openEdges = 0;
    double openEdgeLength = 0.0;
    // Faces on the same three places as an earlier face (in any order).
    std::size_t duplicateFaces = 0;
    // Pairs of faces that pass through each other (trianglesCross), and the length of the
    // segments they have in common.
    std::size_t crossingPairs = 0;
    double crossingLength = 0.0;
    // Pairs of faces without a common place that meet (touching counts): what a self-intersection
    // test reports that skips the faces around each vertex and counts touching (Open3D's); and
    // those that do not meet but come closer than kNearFaces, which such a test may report once
    // it has rounded the coordinates to single precision.
    std::size_t touchingPairs = 0;
    std::size_t nearPairs = 0;
};

// What is wrong with a mesh of a 2.5D scene, and how close it stays to its points. Edges are
// found by vertex index (the meshes share a vertex between the faces around it); "open" is an
// edge of one face, "non-manifold" one of three or more.
struct MeshQuality
{
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    std::size_t surfaceCount = 0;
    std::size_t wallCount = 0;

    // Surface triangles (see triangleKinds) whose normal points down (and not upright, see
    // kUprightNormal), but for those labelled Base (the bottom of a terrain solid).
    std::size_t foldedFaces = 0;
    double foldedArea = 0.0;
    double largestFoldedArea = 0.0;

    std::size_t zeroAreaFaces = 0;

    // Vertices more than kBelowGroundMargin below the ground height; the lowest of them.
    std::size_t verticesBelowGround = 0;
    double deepestBelowGround = 0.0; // how far below, 0 when none
    Vector3 deepestVertex;

    // Edges of one face that do not lie on the ground (an end more than kBelowGroundMargin above
    // or below it): the seams and holes through which light passes.
    std::size_t openEdges = 0;
    double openEdgeLength = 0.0;
    double highestOpenEdge = 0.0; // height above the ground of the highest end, 0 when none

    std::size_t nonManifoldEdges = 0;
    // Edges of two faces that both run the edge in the same direction: the faces disagree on
    // which side is up.
    std::size_t misorientedEdges = 0;

    // The same mesh with its vertices merged by exact position, and within kNearbyDistance.
    MergedDefects merged;
    MergedDefects nearby;

    // Raised points (above the ground height) and the root mean square of their distance to the
    // nearest triangle; filled by measureRaisedDistance.
    std::size_t raisedPoints = 0;
    double raisedRms = 0.0;
    double raisedMax = 0.0;
    // Raised points over or under which no face lies that is not upright (the holes in roofs that
    // walls close down to the unmeshed ground), and those whose highest face over or under them
    // lies more than kRoofReach below them.
    std::size_t rooflessPoints = 0;
    std::size_t lowRoofPoints = 0;
};

// One defect of a mesh where it stands, for drawing.
enum class DefectKind : unsigned char
{
    Folded,
    ZeroArea,
    BelowGround,
    OpenEdge,
    NonManifold,
    Misoriented,
    // Found with the vertices merged by exact position.
    MergedNonManifold,
    NonManifoldVertex,
    MergedMisoriented,
    DuplicateFace,
    Crossing,
    Touching,
};

struct DefectSite
{
    DefectKind kind = DefectKind::Folded;
    Vector3 from; // the face's centre, the vertex, or the edge's first end (the first face's centre
                  // for a crossing)
    Vector3 to;   // the edge's other end (the second face's centre); `from` for a face or vertex
    std::size_t triangle = 0; // the face (Folded, ZeroArea), else unused
};

// Counts the defects of `mesh` whose ground lies at `groundHeight`, by vertex index and with the
// vertices merged by position. `sites`, when given, gets one entry per defect found (the merged
// ones for the merge by exact position).
MeshQuality measureMeshQuality(const Mesh& mesh, double groundHeight,
                               std::vector<DefectSite>* sites = nullptr);

// The defects of `mesh` with its vertices merged as mergedByPosition(mesh, distance) does.
MergedDefects measureMergedDefects(const Mesh& mesh, double groundHeight, double distance,
                                   std::vector<DefectSite>* sites = nullptr);

// Fills raisedPoints, raisedRms, raisedMax, rooflessPoints and lowRoofPoints of `quality`: the
// distance of every point of `points` whose z differs from `groundHeight` to the nearest triangle
// of `mesh` (infinite when the mesh has no triangle), and the faces over or under it.
void measureRaisedDistance(MeshQuality& quality, const Mesh& mesh, std::span<const Vector3> points,
                           double groundHeight);

// The distance from `p` to the triangle (a, b, c), which may be degenerate.
double pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b,
                             const Vector3& c);

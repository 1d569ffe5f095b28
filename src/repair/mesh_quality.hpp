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

// What is wrong with a mesh of a 2.5D scene, and how close it stays to its points. Edges are
// found by vertex index (the meshes share a vertex between the faces around it); "open" is an
// edge of one face, "non-manifold" one of three or more.
struct MeshQuality
{
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    std::size_t surfaceCount = 0;
    std::size_t wallCount = 0;

    // Surface triangles (see triangleKinds) whose normal points down.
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

    // Raised points (above the ground height) and the root mean square of their distance to the
    // nearest triangle; filled by measureRaisedDistance.
    std::size_t raisedPoints = 0;
    double raisedRms = 0.0;
    double raisedMax = 0.0;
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
};

struct DefectSite
{
    DefectKind kind = DefectKind::Folded;
    Vector3 from;             // the face's centre, the vertex, or the edge's first end
    Vector3 to;               // the edge's other end; equal to `from` for a face or a vertex
    std::size_t triangle = 0; // the face (Folded, ZeroArea), else unused
};

// Counts the defects of `mesh` whose ground lies at `groundHeight`. `sites`, when given, gets one
// entry per defect found.
MeshQuality measureMeshQuality(const Mesh& mesh, double groundHeight,
                               std::vector<DefectSite>* sites = nullptr);

// Fills raisedPoints, raisedRms and raisedMax of `quality`: the distance of every point of
// `points` whose z differs from `groundHeight` to the nearest triangle of `mesh` (infinite when
// the mesh has no triangle).
void measureRaisedDistance(MeshQuality& quality, const Mesh& mesh, std::span<const Vector3> points,
                           double groundHeight);

// The distance from `p` to the triangle (a, b, c), which may be degenerate.
double pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b,
                             const Vector3& c);

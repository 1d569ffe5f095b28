/*
 * Turns a city model into JSON text, either as one document with a shared vertex list or as a
 * stream of lines in which each building and the terrain carry their own vertices. Small append
 * helpers add to the end of a caller's string and leave the separators between siblings to the
 * caller. Surfaces are written through a numbering function, so the same code serves model-wide
 * vertex numbers and a feature's local ones. Both forms take building order and ids from seqOrder
 * and buildingId, so a building has the same id in either. Texts are built in parallel into
 * separate slots and joined in order, which keeps the output independent of thread timing.
 */
#include "city/cityjson_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unordered_map>

namespace
{

void appendInteger(std::int64_t value, std::string& out)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters. std::to_chars writes no
    // terminating null, so the text is appended by its end pointer.
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

// A figure with three decimals (millimetres for lengths in metres).
void appendFixed(double value, std::string& out)
{
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%.3f", value);
    out.append(text, static_cast<std::size_t>(length));
}

// A number as it stands: the shortest text that reads back as the same double.
void appendExact(double value, std::string& out)
{
    char text[48];
    // Used for the transform, where rounding to three decimals would shift every vertex that is
    // read back. A scale of 0.001 comes out as 0.001, and a scale of 0.0001 would not collapse to
    // 0.000 as it would in appendFixed.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

// A JSON string with the characters JSON requires escaped.
void appendString(const std::string& text, std::string& out)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            // An escape is six characters and a terminating null, seven in all. The unsigned cast
            // in the test above keeps bytes from 0x80 up out of this branch where char is signed,
            // so UTF-8 sequences pass through unchanged.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        else
            out += c;
    }
    out += '"';
}

const char* semanticName(SurfaceKind kind)
{
    switch (kind)
    {
    case SurfaceKind::Roof:
        return "RoofSurface";
    case SurfaceKind::Wall:
        return "WallSurface";
    case SurfaceKind::Ground:
        return "GroundSurface";
    // Terrain leaves the switch for the return below it, so the function has a result on every
    // path, and a switch without a default lets compilers warn when a new kind is not handled.
    case SurfaceKind::Terrain:
        break;
    }
    return "TINRelief";
}

void appendMetadata(const CityMetadata& metadata, std::span<const double, 6> extent,
                    std::string& out)
{
    out += "\"metadata\":{\"title\":";
    appendString(metadata.title, out);
    // An EPSG code of 0 stands for an unknown system, and the whole member is then left out rather
    // than written with a meaningless code.
    if (metadata.crs.epsg != 0)
    {
        out += ",\"referenceSystem\":\"https://www.opengis.net/def/crs/EPSG/0/";
        appendInteger(metadata.crs.epsg, out);
        out += '"';
    }
    out += ",\"geographicalExtent\":[";
    for (std::size_t i = 0; i < 6; ++i)
    {
        if (i > 0)
            out += ',';
        appendFixed(extent[i], out);
    }
    out += "],\"+halvaneSettings\":{";
    // Settings are written in the order of the vector, keys and values both as strings. Equal keys
    // are not merged, so the caller has to keep them distinct.
    for (std::size_t i = 0; i < metadata.settings.size(); ++i)
    {
        if (i > 0)
            out += ',';
        appendString(metadata.settings[i].first, out);
        out += ':';
        appendString(metadata.settings[i].second, out);
    }
    out += "}}";
}

void appendTransform(const CityModel& model, std::string& out)
{
    out += "\"transform\":{\"scale\":[";
    for (int i = 0; i < 3; ++i)
    {
        // The model has a single scale, while the transform wants one factor per axis, so the same
        // number is written three times.
        if (i > 0)
            out += ',';
        appendExact(model.scale, out);
    }
    out += "],\"translate\":[";
    appendExact(model.translate.x, out);
    out += ',';
    appendExact(model.translate.y, out);
    out += ',';
    appendExact(model.translate.z, out);
    out += "]}";
}

void appendAttributes(const CityBuilding& building, bool pointsCounted, std::string& out)
{
    const BuildingAttributes& attributes = building.attributes;
    const std::pair<const char*, double> figures[] = {
        {"roofHeightMax", attributes.roofHeightMax}, {"roofHeightMin", attributes.roofHeightMin},
        {"roofHeight70p", attributes.roofHeight70p}, {"groundHeight", attributes.groundHeight},
        {"footprintArea", attributes.footprintArea}, {"volume", attributes.volume}};
    out += "\"attributes\":{";
    for (const auto& [name, value] : figures)
    {
        out += '"';
        out += name;
        out += "\":";
        appendFixed(value, out);
        out += ',';
    }
    // Each figure leaves a comma behind it. Dropping the last one here lets the optional members
    // below bring their own leading comma, whichever of them are present.
    out.pop_back();
    // Without a count the member is omitted, so that the default 0 is not read as a building
    // without points.
    if (pointsCounted)
    {
        out += ",\"pointCount\":";
        appendInteger(static_cast<std::int64_t>(attributes.pointCount), out);
    }
    if (!building.solid)
    {
        out += ",\"solidDefect\":";
        appendString(building.defect, out);
    }
    out += '}';
}

// A surface's rings as JSON arrays of vertex numbers: the model's, or through `local` when given
// (a feature's own numbering).
template <typename Number>
void appendSurface(const CitySurface& surface, Number number, std::string& out)
{
    // The outer ring comes first and the holes after it, as they are stored. A triangle without
    // holes on vertices 4, 5 and 6 becomes [[4,5,6]].
    out += '[';
    for (std::size_t r = 0; r < surface.rings.size(); ++r)
    {
        if (r > 0)
            out += ',';
        out += '[';
        for (std::size_t i = 0; i < surface.rings[r].size(); ++i)
        {
            if (i > 0)
                out += ',';
            appendInteger(number(surface.rings[r][i]), out);
        }
        out += ']';
    }
    out += ']';
}

// The geometry of a building: a Solid or a MultiSurface with its semantics.
template <typename Number>
void appendBuildingGeometry(const CityBuilding& building, Number number, std::string& out)
{
    // A Solid nests one level deeper than a MultiSurface: its boundaries are a list of shells, and
    // here there is just one, the outer. The brackets opened here, those closing the boundaries
    // and those around the semantic values must all follow the same flag.
    out += building.solid ? "\"geometry\":[{\"type\":\"Solid\",\"lod\":\"2.2\",\"boundaries\":[["
                          : "\"geometry\":[{\"type\":\"MultiSurface\",\"lod\":\"2.2\","
                            "\"boundaries\":[";
    for (std::size_t s = 0; s < building.surfaces.size(); ++s)
    {
        if (s > 0)
            out += ',';
        appendSurface(building.surfaces[s], number, out);
    }
    out += building.solid ? "]]" : "]";
    // The semantic surfaces present, in the order of their first use.
    std::array<int, 4> slot = {-1, -1, -1, -1};
    // `slot` maps a kind to its position in `present`, or -1 while it is unseen. Its four entries
    // are indexed by the enum's value, so a new SurfaceKind needs a larger array. Surfaces roof,
    // roof, wall, ground give `present` roof, wall, ground and the values 0,0,1,2.
    std::vector<SurfaceKind> present;
    for (const CitySurface& surface : building.surfaces)
    {
        int& index = slot[static_cast<std::size_t>(surface.kind)];
        if (index < 0)
        {
            index = static_cast<int>(present.size());
            present.push_back(surface.kind);
        }
    }
    out += ",\"semantics\":{\"surfaces\":[";
    for (std::size_t k = 0; k < present.size(); ++k)
    {
        out += k > 0 ? ",{\"type\":\"" : "{\"type\":\"";
        out += semanticName(present[k]);
        out += "\"}";
    }
    out += building.solid ? "],\"values\":[[" : "],\"values\":[";
    // One value per surface, in the same order as the boundaries, since readers pair the two lists
    // by position.
    for (std::size_t s = 0; s < building.surfaces.size(); ++s)
    {
        if (s > 0)
            out += ',';
        appendInteger(slot[static_cast<std::size_t>(building.surfaces[s].kind)], out);
    }
    // Closes, in turn, the values, the semantics object, the geometry object and the geometry
    // array.
    out += building.solid ? "]]}}]" : "]}}]";
}

// Writes one member of a CityObjects object, the id as its key. `number` has to match the vertex
// list that the caller writes after it: the model's own, or that of the feature.
template <typename Number>
void appendBuilding(const CityModel& model, const CityBuilding& building, const std::string& id,
                    Number number, std::string& out)
{
    appendString(id, out);
    out += ":{\"type\":\"Building\",";
    appendAttributes(building, model.pointsCounted, out);
    out += ',';
    appendBuildingGeometry(building, number, out);
    out += '}';
}

void appendVertex(const std::array<std::int64_t, 3>& p, std::string& out)
{
    out += '[';
    appendInteger(p[0], out);
    out += ',';
    appendInteger(p[1], out);
    out += ',';
    appendInteger(p[2], out);
    out += ']';
}

} // namespace

std::string buildingId(std::size_t index)
{
    return "building_" + std::to_string(index + 1);
}

// The bounds are found on the integers and turned into world coordinates once at the end. With a
// translation of 100, a scale of 0.001 and integers from 0 to 2500 on an axis, that axis spans 100
// to 102.5.
std::array<double, 6> cityExtent(const CityModel& model)
{
    std::array<double, 6> extent = {0, 0, 0, 0, 0, 0};
    if (model.vertices.empty())
        return extent;
    std::array<std::int64_t, 3> low = model.vertices.front();
    std::array<std::int64_t, 3> high = low;
    for (const std::array<std::int64_t, 3>& p : model.vertices)
        for (std::size_t axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], p[axis]);
            high[axis] = std::max(high[axis], p[axis]);
        }
    const double origin[3] = {model.translate.x, model.translate.y, model.translate.z};
    for (std::size_t axis = 0; axis < 3; ++axis)
    {
        extent[axis] = origin[axis] + model.scale * static_cast<double>(low[axis]);
        extent[axis + 3] = origin[axis] + model.scale * static_cast<double>(high[axis]);
    }
    return extent;
}

namespace
{

// The terrain's TINRelief city object under the id "terrain", each vertex written as `indexOf`
// numbers it.
template <typename IndexOf>
void appendTerrain(const CityModel& model, IndexOf indexOf, std::string& out)
{
    out += "\"terrain\":{\"type\":\"TINRelief\",\"geometry\":[{\"type\":\"CompositeSurface\","
           "\"lod\":\"1\",\"boundaries\":[";
    for (std::size_t s = 0; s < model.terrain.size(); ++s)
    {
        if (s > 0)
            out += ',';
        appendSurface(model.terrain[s], indexOf, out);
    }
    out += "]}]}";
}

// A feature's own vertices: those its surfaces use, numbered in the order they first appear.
struct FeatureVertices
{
    std::unordered_map<std::int32_t, std::int32_t> local; // model vertex -> feature vertex
    std::vector<std::int32_t> order;                      // feature vertex -> model vertex
};

// The size of `order` is read before the insertion, so it is the next free number, and only a
// vertex not met before is appended. Indices 7, 3, 7, 9 give 7 the number 0, 3 the number 1 and 9
// the number 2, with `order` 7, 3, 9. The two members stay inverse to each other.
FeatureVertices featureVertices(std::span<const CitySurface> surfaces)
{
    FeatureVertices own;
    for (const CitySurface& surface : surfaces)
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (const std::int32_t v : ring)
                if (own.local.emplace(v, static_cast<std::int32_t>(own.order.size())).second)
                    own.order.push_back(v);
    return own;
}

// Ends a feature's city objects and appends its vertices.
void closeFeature(const CityModel& model, const FeatureVertices& own, std::string& out)
{
    // `own` must be the same numbering the surfaces were written with, or their indices would
    // point at other vertices. The newline ends the feature's line; nothing before it may contain
    // one.
    out += "},\"vertices\":[";
    for (std::size_t k = 0; k < own.order.size(); ++k)
    {
        if (k > 0)
            out += ',';
        appendVertex(model.vertices[static_cast<std::size_t>(own.order[k])], out);
    }
    out += "]}\n";
}

} // namespace

std::string formatCityJson(const CityModel& model, const CityMetadata& metadata)
{
    std::string out;
    // A rough guess that spares reallocations; the string still grows when the text is longer.
    out.reserve(64 * model.vertices.size() + 4096);
    const std::array<double, 6> extent = cityExtent(model);
    out += "{\"type\":\"CityJSON\",\"version\":\"2.0\",";
    appendTransform(model, out);
    out += ',';
    appendMetadata(metadata, extent, out);
    out += ",\"CityObjects\":{";
    // The document has one vertex list in model order, so indices are written unchanged.
    auto same = [](std::int32_t v) { return static_cast<std::int64_t>(v); };
    const std::vector<std::size_t> order = seqOrder(model);
    // The buildings' texts on the threads, then in their order.
    std::vector<std::string> texts(order.size());
    // Each index writes only its own element of `texts`, which was sized beforehand, and the model
    // is only read, so no lock is needed.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t k = range.begin(); k < range.end(); ++k)
                              appendBuilding(model, model.buildings[order[k]], buildingId(k), same,
                                             texts[k]);
                      });
    for (std::size_t k = 0; k < order.size(); ++k)
    {
        out += k > 0 ? ",\n" : "\n";
        out += texts[k];
    }
    if (!model.terrain.empty())
    {
        // The comma belongs here only when a building precedes the terrain.
        out += model.buildings.empty() ? "\n" : ",\n";
        appendTerrain(model, same, out);
    }
    out += "},\n\"vertices\":[";
    // The vertices in blocks on the threads, then in their order.
    constexpr std::size_t kVertexBlock = 8192;
    const std::size_t count = model.vertices.size();
    // Rounds up, so 8193 vertices make two blocks and none make no block.
    std::vector<std::string> blocks((count + kVertexBlock - 1) / kVertexBlock);
    tbb::parallel_for(std::size_t{0}, blocks.size(),
                      [&](std::size_t b)
                      {
                          const std::size_t end = std::min(count, (b + 1) * kVertexBlock);
                          for (std::size_t v = b * kVertexBlock; v < end; ++v)
                          {
                              // The test is on the vertex number in the model, not within the
                              // block: block 1 starts with the comma before vertex 8192, so the
                              // blocks join without separators.
                              if (v > 0)
                                  blocks[b] += ',';
                              appendVertex(model.vertices[v], blocks[b]);
                          }
                      });
    for (const std::string& block : blocks)
        out += block;
    out += "]}\n";
    return out;
}

std::string formatCityJsonSeqHeader(const CityModel& model, const CityMetadata& metadata,
                                    std::span<const double, 6> extent)
{
    // The features hold integer vertices only, so this line's transform is what places them; it
    // has to come from the same model.
    std::string out = "{\"type\":\"CityJSON\",\"version\":\"2.0\",";
    appendTransform(model, out);
    out += ',';
    appendMetadata(metadata, extent, out);
    out += ",\"CityObjects\":{},\"vertices\":[]}\n";
    return out;
}

// `index` counts in model.buildings, not in seqOrder, so the caller supplies the id that goes with
// the rank. The lookup with at() finds every vertex, because `own` was gathered from the same
// surfaces.
std::string formatCityJsonFeature(const CityModel& model, std::size_t index, const std::string& id)
{
    const CityBuilding& building = model.buildings[index];
    const FeatureVertices own = featureVertices(building.surfaces);
    std::string out = "{\"type\":\"CityJSONFeature\",\"id\":";
    appendString(id, out);
    out += ",\"CityObjects\":{";
    appendBuilding(
        model, building, id, [&](std::int32_t v) { return std::int64_t{own.local.at(v)}; }, out);
    closeFeature(model, own, out);
    return out;
}

// Does not test for an empty terrain; writeCityJsonSeq calls it only when there are triangles.
std::string formatCityJsonTerrainFeature(const CityModel& model)
{
    const FeatureVertices own = featureVertices(model.terrain);
    std::string out = "{\"type\":\"CityJSONFeature\",\"id\":\"terrain\",\"CityObjects\":{";
    appendTerrain(
        model, [&](std::int32_t v) { return std::int64_t{own.local.at(v)}; }, out);
    closeFeature(model, own, out);
    return out;
}

void writeCityJson(const std::filesystem::path& path, const CityModel& model,
                   const CityMetadata& metadata)
{
    writeFileAtomically(path, {formatCityJson(model, metadata)});
}

std::vector<std::size_t> seqOrder(const CityModel& model)
{
    std::vector<std::size_t> order(model.buildings.size());
    for (std::size_t b = 0; b < order.size(); ++b)
        order[b] = b;
    // Arrays compare element by element, so corner (0, 5, 0) comes before (1, 0, 0). std::sort is
    // not stable, and the index as tie-breaker gives buildings with equal corners a fixed order.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b)
              {
                  const CityBuilding& first = model.buildings[a];
                  const CityBuilding& second = model.buildings[b];
                  if (first.lowestCorner != second.lowestCorner)
                      return first.lowestCorner < second.lowestCorner;
                  return a < b;
              });
    return order;
}

void writeCityJsonSeq(const std::filesystem::path& path, const CityModel& model,
                      const CityMetadata& metadata)
{
    const std::array<double, 6> extent = cityExtent(model);
    std::string text = formatCityJsonSeqHeader(model, metadata, extent);
    const std::vector<std::size_t> order = seqOrder(model);
    std::vector<std::string> features(order.size());
    // `k` is the rank and order[k] the building at that rank; naming by rank gives the ids that
    // formatCityJson uses.
    tbb::parallel_for(std::size_t{0}, order.size(),
                      [&](std::size_t k)
                      { features[k] = formatCityJsonFeature(model, order[k], buildingId(k)); });
    for (const std::string& feature : features)
        text += feature;
    if (!model.terrain.empty())
        text += formatCityJsonTerrainFeature(model);
    // The complete text is assembled in memory before the file is touched, so a failure while
    // formatting leaves the path alone.
    writeFileAtomically(path, {text});
}

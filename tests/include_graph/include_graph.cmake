# Checks the include graph of src/: every folder stands on a floor and includes only its own files
# and those of lower floors (no arrow up, no loop between folders), the record headers include
# only record headers (no arrow from a record up to a stage), no stage header includes another
# stage's header, and no two file pairs (a header and its .cpp) include each other, directly or
# through others.
# Usage: cmake -DSOURCE_DIR=<src> -P include_graph.cmake
cmake_minimum_required(VERSION 3.20)

# The floors, lowest first. A folder may include its own files and those of any lower floor; two
# folders on one floor know nothing of each other.
set(floors
    "io progress"
    "parallel"
    "cloud"
    "preparation sampling mesh"
    "formats quadtree"
    "polygons preview"
    "repair"
    "city"
    "app"
    "tiles"
    "cli")

# Records: the data the driver passes between the stages and what their fields need.
set(records
    cloud/vector3.hpp cloud/grid_index.hpp cloud/grid_frame.hpp cloud/meshing_options.hpp
    cloud/grid_bins.hpp cloud/point_cloud.hpp cloud/binned_cloud.hpp progress/progress.hpp
    cloud/grid_anchor.hpp cloud/grid_region.hpp cloud/coordinate_system.hpp cloud/terrain_grid.hpp
    formats/mesh_georeference.hpp
    sampling/hermite_sample.hpp sampling/sample_field.hpp
    quadtree/small_list.hpp quadtree/quadtree_cell.hpp quadtree/level_pyramid.hpp
    polygons/corner_layers.hpp polygons/leaf_mesh_data.hpp polygons/polygon_walk.hpp
    mesh/mesh.hpp)
# Stages: what the driver calls, one header each.
set(stages
    cloud/bin_points.hpp sampling/surface_samples.hpp sampling/boundary_samples.hpp
    quadtree/quadtree.hpp quadtree/finest_level.hpp quadtree/coarser_levels.hpp
    polygons/polygon_generator.hpp polygons/triangles.hpp)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
set(failures "")

set(floor 0)
foreach(names IN LISTS floors)
    separate_arguments(names)
    foreach(name IN LISTS names)
        set(floor_${name} ${floor})
    endforeach()
    math(EXPR floor "${floor} + 1")
endforeach()

# The project headers `file` includes.
function(includes_of file out)
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^#include \"")
    set(found "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
        if(EXISTS "${SOURCE_DIR}/${header}")
            list(APPEND found "${header}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The file pair a file belongs to: its path without the extension.
function(pair_of file out)
    string(REGEX REPLACE "\\.(hpp|cpp)$" "" pair "${file}")
    set(${out} "${pair}" PARENT_SCOPE)
endfunction()

foreach(record IN LISTS records)
    if(NOT EXISTS "${SOURCE_DIR}/${record}")
        list(APPEND failures "record header ${record} does not exist")
        continue()
    endif()
    includes_of(${record} headers)
    foreach(header IN LISTS headers)
        if(NOT header IN_LIST records)
            list(APPEND failures "record ${record} includes ${header}, which is no record")
        endif()
    endforeach()
endforeach()

foreach(stage IN LISTS stages)
    if(NOT EXISTS "${SOURCE_DIR}/${stage}")
        list(APPEND failures "stage header ${stage} does not exist")
        continue()
    endif()
    includes_of(${stage} headers)
    foreach(header IN LISTS headers)
        if(header IN_LIST stages)
            list(APPEND failures "stage header ${stage} includes the stage header ${header}")
        endif()
    endforeach()
endforeach()

# Folder floors: every include points to the same folder or to a lower floor.
foreach(file IN LISTS files)
    string(REGEX REPLACE "/.*" "" folder "${file}")
    if(NOT DEFINED floor_${folder})
        list(APPEND failures "folder ${folder}/ (of ${file}) stands on no floor; add it to the floors")
        continue()
    endif()
    includes_of(${file} headers)
    foreach(header IN LISTS headers)
        string(REGEX REPLACE "/.*" "" target "${header}")
        if(target STREQUAL folder)
            continue()
        endif()
        if(NOT DEFINED floor_${target})
            continue() # reported for the folder's own files
        endif()
        if(NOT floor_${target} LESS floor_${folder})
            list(APPEND failures "${file} includes ${header}: ${folder}/ (floor ${floor_${folder}}) may include only lower floors, and ${target}/ is on floor ${floor_${target}}")
        endif()
    endforeach()
endforeach()

# The graph between file pairs, then a depth-first search for a cycle.
set(pairs "")
foreach(file IN LISTS files)
    pair_of(${file} from)
    list(APPEND pairs ${from})
    includes_of(${file} headers)
    foreach(header IN LISTS headers)
        pair_of(${header} to)
        if(NOT to STREQUAL from)
            string(MAKE_C_IDENTIFIER "${from}" key)
            list(APPEND edges_${key} ${to})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES pairs)

set(done "")
function(visit pair path)
    string(MAKE_C_IDENTIFIER "${pair}" key)
    foreach(next IN LISTS edges_${key})
        if(next IN_LIST path)
            list(JOIN path " -> " shown)
            set(cycles "${cycles};${shown} -> ${next}" PARENT_SCOPE)
            continue()
        endif()
        if(next IN_LIST done)
            continue()
        endif()
        set(inner "${path}")
        list(APPEND inner ${next})
        visit(${next} "${inner}")
        set(done "${done}" PARENT_SCOPE)
        set(cycles "${cycles}" PARENT_SCOPE)
    endforeach()
    list(APPEND done ${pair})
    set(done "${done}" PARENT_SCOPE)
endfunction()

set(cycles "")
foreach(pair IN LISTS pairs)
    if(NOT pair IN_LIST done)
        visit(${pair} "${pair}")
    endif()
endforeach()
foreach(cycle IN LISTS cycles)
    if(cycle)
        list(APPEND failures "include cycle between file pairs: ${cycle}")
    endif()
endforeach()

if(failures)
    foreach(failure IN LISTS failures)
        message(NOTICE "${failure}")
    endforeach()
    list(LENGTH failures count)
    message(FATAL_ERROR "${count} faults in the include graph")
endif()
list(LENGTH files count)
message(STATUS "include graph of ${count} files: every arrow down the floors, records below stages, no cycle")

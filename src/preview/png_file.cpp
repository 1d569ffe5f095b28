#include "preview/png_file.hpp"

#include "io/atomic_file.hpp"
#include "io/errors.hpp"

// The encoder is compiled here, its functions kept local to this file so that they cannot meet
// another copy of the library linked into the program.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace
{

void appendChunk(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

} // namespace

std::string encodePng(const RgbImage& image)
{
    // Flat-shaded regions compress best unfiltered, and skipping the per-row search of the best
    // filter halves the time.
    stbi_write_force_png_filter = 0;
    std::string bytes;
    stbi_write_png_to_func(appendChunk, &bytes, image.width, image.height, 3, image.pixels.data(),
                           image.width * 3);
    return bytes;
}

void writePng(const std::filesystem::path& path, const RgbImage& image)
{
    const std::string bytes = encodePng(image);
    if (bytes.empty())
        throw OutputError{path.string(), "the picture could not be encoded"};
    writeFileAtomically(path, {bytes});
}
